#pragma once

#include "core/funds.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>

#include <optional>

class QLabel;
class QListView;
class QStackedWidget;
class QTabBar;

namespace korvane {

class ApiService;
class ReceiptCardDelegate;
class ReceiptListModel;
class OfflineFirstSyncService;
class ReceiptClient;
class SyncManager;

// Every receipt the school issued, newest first, with the payments still waiting in the
// pending-sync queue; tabs by fund show each receipt's share of that fund. The server's receipts
// are read a page at a time as the list is scrolled; a tab is asked of the server unless the
// whole list is already on hand.
class ReceiptsListScreen : public Page {
    Q_OBJECT
public:
    // `background` (may be null) gives the page its "Sync now" bar.
    ReceiptsListScreen(ApiService &api, ReceiptClient *receipts, SyncManager *syncManager,
                       OfflineFirstSyncService *background = nullptr, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    // 0 All, 1 SSF, 2 SDC, 3 GPF.
    void setTab(int index);
    // The receipts of the tab read so far.
    QList<QJsonObject> filteredReceipts() const;
    void showReceiptDetail(const QJsonObject &receipt);
    void openAddReceipt();
    bool isLoading() const { return m_loading; }
    const QList<QJsonObject> &receipts() const;
    ReceiptListModel *model() const { return m_model; }
    static constexpr int pageSize = 100;
    // What the list stands on when it is not the server's answer; empty when it is.
    QString sourceNote() const;

protected:
    void beginLoading() override;

private:
    void render();
    void showListing(const QList<QJsonObject> &rows, const QString &next);

    ApiService &m_api;
    ReceiptClient *m_receiptClient;
    SyncManager *m_sync;
    ReceiptListModel *m_model;
    ReceiptCardDelegate *m_delegate;
    // The whole list (every fund) when the server gave it unpaged or the local copy stands in:
    // the tabs then narrow it here without asking again.
    std::optional<QList<QJsonObject>> m_whole;
    quint64 m_loadGeneration = 0;
    QLabel *m_sourceNote;
    QString m_listingNote; // what the note says of the listing itself
    std::optional<Fund> m_fund;
    bool m_loading = false;
    QTabBar *m_tabs;
    QStackedWidget *m_body;
    QListView *m_list;
    QLabel *m_emptyText;
};

} // namespace korvane
