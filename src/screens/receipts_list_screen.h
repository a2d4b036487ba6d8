#pragma once

#include "app/page.h"
#include "core/funds.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>

#include <optional>

class QLabel;
class QListWidget;
class QStackedWidget;
class QTabBar;

namespace korvane {

class ApiService;
class OfflineFirstSyncService;
class ReceiptClient;
class SyncManager;

// Every receipt the school issued, newest first, with the payments still waiting in the
// pending-sync queue; tabs by fund show each receipt's share of that fund.
class ReceiptsListScreen : public Page {
    Q_OBJECT
public:
    // `background` (may be null) gives the page its "Sync now" bar.
    ReceiptsListScreen(ApiService &api, ReceiptClient *receipts, SyncManager *syncManager,
                       OfflineFirstSyncService *background = nullptr, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    // 0 All, 1 SSF, 2 SDC, 3 GPF.
    void setTab(int index);
    QList<QJsonObject> filteredReceipts() const;
    void showReceiptDetail(const QJsonObject &receipt);
    void openAddReceipt();
    bool isLoading() const { return m_loading; }
    const QList<QJsonObject> &receipts() const { return m_receipts; }
    // What the list stands on when it is not the server's answer; empty when it is.
    QString sourceNote() const;

protected:
    void beginLoading() override;

private:
    void render();

    ApiService &m_api;
    ReceiptClient *m_receiptClient;
    SyncManager *m_sync;
    QList<QJsonObject> m_receipts;
    QLabel *m_sourceNote;
    std::optional<Fund> m_fund;
    bool m_loading = false;
    QTabBar *m_tabs;
    QStackedWidget *m_body;
    QListWidget *m_list;
    QLabel *m_emptyText;
};

} // namespace korvane
