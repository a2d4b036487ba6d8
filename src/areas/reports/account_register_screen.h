#pragma once

#include "core/account_statements.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QDate>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableView;

namespace korvane {

class ApiService;
class RegisterModel;

// An account of the general ledger, any of them (cash on hand, a bank, a student, an expense
// category), with its entries between two days and the balance after each, as the server keeps
// them: the opening balance above, the closing one below. The list is a model shown by one
// view, however many entries the period has.
class AccountRegisterScreen : public Page {
    Q_OBJECT
public:
    explicit AccountRegisterScreen(ApiService &api, QWidget *parent = nullptr);
    ~AccountRegisterScreen() override;

    QCoro::Task<void> loadAccounts();
    QCoro::Task<void> loadRegister();
    // Chooses the account at `index` of the list (reloads).
    void chooseAccount(int index);
    void setPeriod(const QDate &start, const QDate &end);
    QCoro::Task<void> pickStart();
    QCoro::Task<void> pickEnd();

    const QList<LedgerAccount> &accounts() const { return m_accounts; }
    const std::optional<AccountRegister> &shownRegister() const { return m_register; }
    QString failure() const { return m_failure; }
    bool isLoading() const { return m_loading; }
    QTableView *table() const { return m_table; }

protected:
    void beginLoading() override { loadAccounts(); }

private:
    void render();

    ApiService &m_api;
    QList<LedgerAccount> m_accounts;
    int m_chosen = -1;
    QDate m_start;
    QDate m_end;
    std::optional<AccountRegister> m_register;
    QString m_failure;
    bool m_loading = false;
    quint64 m_generation = 0;

    QComboBox *m_accountBox;
    QPushButton *m_startButton;
    QPushButton *m_endButton;
    QStackedWidget *m_body;
    QLabel *m_failureText;
    QLabel *m_opening;
    QLabel *m_closing;
    QTableView *m_table;
    RegisterModel *m_model;
};

} // namespace korvane
