#pragma once

#include "core/deposits.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QList>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace korvane {

class ApiService;
class DepositListModel;
class SyncManager;

// The bank deposits of a date range with their matching state, five figures over the deposits
// shown, filters by bank and state, and the way to record a new deposit or open one to match
// its receipts.
class BankDepositsScreen : public Page {
    Q_OBJECT
public:
    // `queue` keeps a new deposit while its first send is on its way; may be null.
    explicit BankDepositsScreen(ApiService &api, SyncManager *queue = nullptr,
                                QWidget *parent = nullptr);

    QCoro::Task<void> loadDeposits();
    // Filters by bank display and state ("ALL" for any); no reload.
    void setBankFilter(const QString &bank);
    void setStatusFilter(const QString &state);
    // A new range reloads.
    void setRange(const QDate &from, const QDate &to);
    QCoro::Task<void> selectDateRange();
    // Opens the add dialog; a created deposit reloads the list.
    QCoro::Task<void> showAddDepositDialog();
    void viewDepositDetail(const QJsonObject &deposit);

    const QList<QJsonObject> &filteredDeposits() const { return m_filtered; }
    DepositListModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    const DepositStatistics &statistics() const { return m_stats; }
    QDate rangeStart() const { return m_from; }
    QDate rangeEnd() const { return m_to; }
    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return m_failed; }

protected:
    void beginLoading() override;

private:
    void applyFilters();
    void fillBankFilter();
    void render();

    ApiService &m_api;
    SyncManager *m_queue;
    QList<QJsonObject> m_all;
    QList<QJsonObject> m_filtered;
    DepositStatistics m_stats;
    QDate m_from;
    QDate m_to;
    QString m_bank = QStringLiteral("ALL");
    QString m_state = QStringLiteral("ALL");
    bool m_loading = false;
    bool m_failed = false;
    QString m_error;
    quint64 m_generation = 0;

    QPushButton *m_rangeButton;
    QComboBox *m_bankFilter;
    QComboBox *m_statusFilter;
    QLabel *m_statCount;
    QLabel *m_statAmount;
    QLabel *m_statMatched;
    QLabel *m_statUnmatched;
    QLabel *m_statVariance;
    QStackedWidget *m_body;
    QLabel *m_errorText;
    DepositListModel *m_model;
    QListView *m_list;
    QPushButton *m_newDeposit;
};

} // namespace korvane
