#pragma once

#include "areas/receipts/receipt_book_client.h"
#include "core/clock.h"
#include "core/receipt_books.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;

namespace korvane {

class ApiService;
class OfflineFirstSyncService;
class SyncManager;

// One fund's books: loads the receipts, narrows them to the period, and cuts them into books.
class ReceiptBookSeriesTab : public QWidget {
    Q_OBJECT
public:
    ReceiptBookSeriesTab(ApiService &api, SyncManager *sync, Fund fund, Clock clock,
                         QWidget *parent = nullptr);

    QCoro::Task<void> loadReceipts();
    void setPeriod(BookPeriod period);
    const QList<ReceiptBook> &books() const { return m_books; }
    bool isLoading() const { return m_loading; }
    bool hasLoaded() const { return m_loaded; }
    Fund fund() const { return m_fund; }
    // What the books stand on when not the server's answer ("Offline copy from …"), or why
    // they are not shown; empty when they are the server's.
    const QString &sourceNote() const { return m_sourceNote; }
    bool unavailable() const { return m_unavailable; }

signals:
    void bookOpened(const korvane::ReceiptBook &book);

private:
    void render();
    QWidget *bookCard(const ReceiptBook &book, QWidget *parent);

    // Cuts the books here from every receipt on hand: the server could not sum them.
    QCoro::Task<void> cutFromListing();

    ApiService &m_api;
    ReceiptBookClient m_bookClient;
    SyncManager *m_sync;
    Fund m_fund;
    Clock m_clock;
    QList<ReceiptBook> m_books;
    bool m_loading = true;
    bool m_loaded = false;
    bool m_unavailable = false;
    QString m_sourceNote;
    QLabel *m_unavailableText;
    BookPeriod m_period = BookPeriod::All;
    QStackedWidget *m_stack;
    QWidget *m_content;
    QVBoxLayout *m_contentLayout;
};

// The receipts of each fund as numbered books of 500, the way paper books are filed.
class MasterReceiptBooksScreen : public Page {
    Q_OBJECT
public:
    // `background` (may be null): after each of its syncs the loaded tabs read again, so a
    // payment it sent no longer shows as waiting.
    MasterReceiptBooksScreen(ApiService &api, SyncManager *sync, Clock clock = {},
                             OfflineFirstSyncService *background = nullptr,
                             QWidget *parent = nullptr);
    ReceiptBookSeriesTab *tab(Fund fund) const;
    // Opens the book's details, reading its receipts first when the server cut it.
    QCoro::Task<void> openBookDetails(ReceiptBook book);
    bool isOpeningBook() const { return m_opening; }

protected:
    void beginLoading() override;

private:
    void loadTab(int index);
    void reloadLoadedTabs();

    ApiService &m_api;
    ReceiptBookClient m_bookClient;
    bool m_opening = false;
    OfflineFirstSyncService *m_background;
    QTabWidget *m_tabs;
    QList<ReceiptBookSeriesTab *> m_fundTabs;
};

} // namespace korvane
