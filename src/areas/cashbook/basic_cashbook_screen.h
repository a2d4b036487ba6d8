#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QJsonArray>

class QListView;

namespace korvane {

class ApiService;
class PlainCashbookModel;
class CashbookClient;
class SyncManager;

// The plain list of cashbook entries behind the "/cashbook" route, with a "+" that opens the
// transaction entry page.
class BasicCashbookScreen : public Page {
    Q_OBJECT
public:
    BasicCashbookScreen(ApiService &api, CashbookClient &client, SyncManager *queue,
                        QWidget *parent = nullptr);

    // GET "cashbook/" at the server's root; only a 200 list replaces the rows shown.
    QCoro::Task<void> loadEntries();
    void addTransaction();
    const QJsonArray &entries() const { return m_entries; }
    PlainCashbookModel *model() const { return m_model; }

protected:
    void beginLoading() override;

private:
    void rebuild();

    ApiService &m_api;
    CashbookClient &m_client;
    SyncManager *m_queue;
    QJsonArray m_entries;
    PlainCashbookModel *m_model;
    QListView *m_list;
};

} // namespace korvane
