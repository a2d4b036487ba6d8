#pragma once

#include "areas/dashboards/dashboard_reads.h"
#include "core/clerk_figures.h"
#include "core/outstanding.h"
#include "ui/page.h"
#include "ui/page_read.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace korvane {

class ApiService;
class OfflineFirstSyncService;
class ReceiptClient;
class SyncManager;

// The clerk's landing page, built around taking payments: a large "New Receipt", the day's
// collections per fee type, the outstanding total and the ten newest receipts, with a side
// drawer to the other receipting pages. Every figure is computed here from the server's lists.
class ClerkDashboard : public Page {
    Q_OBJECT
public:
    // Without a receipt client (pages built alone) the page makes its own over `api`. With the
    // background sync the page shows what waits to be sent, with "Sync now", and its figures
    // follow each sync.
    ClerkDashboard(ApiService &api, ReceiptClient *receipts = nullptr,
                   SyncManager *syncManager = nullptr,
                   OfflineFirstSyncService *background = nullptr, QWidget *parent = nullptr);
    ~ClerkDashboard() override;

    QCoro::Task<void> refresh();
    QCoro::Task<void> loadRecentReceipts();
    QCoro::Task<void> loadActualOutstanding();
    QCoro::Task<void> calculateTodayCollections();
    QCoro::Task<bool> logout();

    void openNewReceipt();
    void openReceiptsList();
    void openReceiptDetail(const QJsonObject &receipt);
    void openReceiptBooks();
    void openOutstanding();
    void openStudents();
    // Opens the student register already searching for `search`.
    void openStudents(const QString &search);
    void openUploadSlip();
    void openCloseDay();
    // The other areas' pages come from the route table: "Receipts", "Master Receipt Books",
    // "Outstanding", "Students", "Upload Slip" and "Close my day", the new receipt (told how to
    // say it was saved) and a receipt's own page. A page without its factory is not opened.
    using PageFactory = std::function<Page *()>;
    using NewReceiptFactory = std::function<Page *(std::function<void()> onSaved)>;
    using ReceiptPageFactory = std::function<Page *(const QJsonObject &receipt)>;
    void setPageFactory(const QString &name, PageFactory factory);
    void setNewReceiptFactory(NewReceiptFactory factory);
    void setReceiptPageFactory(ReceiptPageFactory factory);

    // What the pages it opens share with it.
    ApiService &api() const { return m_api; }
    ReceiptClient &receiptClient();
    SyncManager *syncManager() const { return m_sync; }
    OfflineFirstSyncService *backgroundSync() const { return m_background; }
    void setDrawerOpen(bool open);
    bool isDrawerOpen() const;

    bool isLoading() const { return m_summaryPending; }
    bool isLoadingRecent() const { return m_recentLoading; }
    const QList<QJsonObject> &recent() const { return m_recent; }
    const TodayCollections &collections() const { return m_collections; }
    const OutstandingBalances &outstanding() const { return m_outstanding.balances; }
    // Whether the last read of any figure failed (the figures then say so).
    bool isOffline() const { return m_recentFailed || m_collectionsFailed || m_outstanding.failed; }

    void returnedTo(bool result) override;

protected:
    // The figures themselves are first read when the page is first shown.
    void beginLoading() override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QCoro::Task<void> loadSummary();
    // Reloads the figures once for any number of calls in one turn of the event loop (a sync
    // run from the bar ends in both of its signals); under another page, on the return to it.
    // Without the summary's spinner: the clerk may be typing in the quick search.
    void refreshSoon();
    void reloadFigures();
    bool isShown();
    // Pushes the page of the factory `name` over this one; null when it is not on top or has none.
    Page *openFromFactory(const QString &name);

    QWidget *buildHeader();
    QWidget *buildDrawer();
    QWidget *buildContent(QWidget *parent);
    void placeOverlays();
    void layoutTiles();
    void renderCollections();
    void renderOutstanding();
    void renderRecent();
    void renderOfflineBanner();
    void noteServerRead();

    ApiService &m_api;
    ReceiptClient *m_receipts;
    std::unique_ptr<ReceiptClient> m_ownReceipts;
    SyncManager *m_sync;
    OfflineFirstSyncService *m_background;

    bool m_started = false;
    bool m_staleWhileHidden = false;
    QTimer *m_refreshSoon = nullptr;
    bool m_summaryPending = true;
    PageRead m_summaryRead{this};

    QList<QJsonObject> m_recent;
    bool m_recentLoading = false;
    bool m_recentKnown = false;
    bool m_recentFailed = false;
    PageRead m_recentRead{this};

    TodayCollections m_collections;
    bool m_collectionsKnown = false;
    bool m_collectionsFailed = false;
    PageRead m_collectionsRead{this};

    OutstandingRead m_outstanding{this};

    QDateTime m_lastServerRead;
    QHash<QString, PageFactory> m_factories;
    NewReceiptFactory m_newReceiptFactory;
    ReceiptPageFactory m_receiptPageFactory;

    QStackedWidget *m_main = nullptr;
    QPointer<QWidget> m_focusInColumn;
    QLineEdit *m_search = nullptr;
    QFrame *m_offlineBanner = nullptr;
    QLabel *m_offlineText = nullptr;
    QGridLayout *m_collectionGrid = nullptr;
    QList<QWidget *> m_collectionTiles;
    QLabel *m_uncountedNote = nullptr;
    QLabel *m_foreignCollections = nullptr;
    QLabel *m_outstandingValue = nullptr;
    QLabel *m_outstandingNote = nullptr;
    QStackedWidget *m_recentStack = nullptr;
    QLabel *m_recentEmpty = nullptr;
    QVBoxLayout *m_recentRows = nullptr;
    QGridLayout *m_moreGrid = nullptr;
    QList<QWidget *> m_moreTiles;
    QPushButton *m_fab = nullptr;
    QWidget *m_backdrop = nullptr;
    QWidget *m_drawer = nullptr;
    int m_tileColumns = 0;
};

} // namespace korvane
