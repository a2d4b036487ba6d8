#pragma once

#include "core/outstanding.h"
#include "ui/page.h"

#include <QCoroTask>

class QLabel;
class QListView;
class QStackedWidget;

namespace korvane {

class ApiService;
class OutstandingListModel;

// The students who still owe fees, the largest debt first, each with what was invoiced and
// paid, and the school's total; under "In credit", those the school holds money for, apart from
// the total. The server computes the balances; the page filters, sorts and
// sums them by the one rule in core/outstanding.h. A report that cannot be read is said to be
// so, with a retry, never shown as nobody owing.
class OutstandingScreen : public Page {
    Q_OBJECT
public:
    explicit OutstandingScreen(ApiService &api, QWidget *parent = nullptr);
    ~OutstandingScreen() override;

    QCoro::Task<void> loadOutstanding();

    const OutstandingBalances &balances() const { return m_balances; }
    bool isLoading() const { return m_loading; }
    // Whether the last read failed (the page then shows why and "Retry").
    bool loadFailed() const { return m_failed; }
    QListView *list() const { return m_list; }

protected:
    void beginLoading() override { loadOutstanding(); }

private:
    void render();

    ApiService &m_api;
    OutstandingBalances m_balances;
    bool m_loading = false;
    bool m_failed = false;
    QString m_error;
    quint64 m_generation = 0;

    QStackedWidget *m_body;
    QListView *m_list;
    OutstandingListModel *m_model;
    QLabel *m_errorReason;
    QLabel *m_total;
    QLabel *m_count;
    QLabel *m_unreadable;
};

} // namespace korvane
