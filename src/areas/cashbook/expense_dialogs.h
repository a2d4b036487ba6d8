#pragma once

#include "core/cashbook.h"
#include "core/exchange_rate.h"
#include "core/funds.h"
#include "core/money.h"
#include "ui/form_dialog.h"
#include "ui/toast.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace korvane {

class ApiService;
class CashbookClient;

// What the add dialog yields once its fields are valid.
struct NewExpense {
    ExpenseBooking booking;
    QString description;
    QString payee;
    QString reference;
    Money amount; // in `currency`
    CurrencyCode currency = CurrencyCode::usd();
    std::optional<RecordedRate> rate; // the rate in force, where the currency is foreign

    CurrencyAmount amountInCurrency() const { return {currency, amount.cents()}; }
};

// What the dialog offers beyond dollars: the school's accepted currencies and the rate in
// force of each on the expense's day (none known: that currency cannot be chosen).
struct ExpenseCurrencies {
    QList<CurrencyCode> accepted;
    QHash<QString, std::optional<RecordedRate>> rates;
    QDate day;
};

// "Add Expense": fund, category, description, amount, payment method (and the bank paid from),
// payee and reference number, shared by the cashbook and the expense book; where the school
// accepts other currencies, the currency paid in ("currencyField"), with the day's rate and the
// dollar value beside the amount ("expenseRate"). "Add Expense" checks the fields and closes
// only when they are valid. Tests find the fields as "fundField", "categoryField",
// "descriptionField", "amountField", "methodField", "bankField", "payeeField",
// "referenceField", the error line as "dialogError" and the buttons as "dialogButton:<text>".
// `banks` empty means they could not be read: a bank is then not asked.
class AddExpenseDialog : public FormDialog {
    Q_OBJECT
public:
    AddExpenseDialog(QWidget *parent, const QJsonArray &categories, const QJsonArray &banks,
                     ExpenseCurrencies currencies = {});

    // The message for the current fields, empty when they are valid.
    QString validationError() const;
    // The expense of the current fields; nothing while they are not valid.
    std::optional<NewExpense> expense() const;

private:
    void onMethodChanged();
    void showRate();
    CurrencyCode currency() const;
    std::optional<RecordedRate> rate() const;

    QComboBox *m_fund;
    QComboBox *m_category;
    QComboBox *m_method;
    QComboBox *m_bank;
    QComboBox *m_currency = nullptr;
    QLabel *m_rate = nullptr;
    ExpenseCurrencies m_currencies;
    QLabel *m_bankCaption = nullptr;
    QLineEdit *m_description;
    QLineEdit *m_amount;
    QLineEdit *m_payee;
    QLineEdit *m_reference;
};

// Reads the school's expense categories (the built-in ones when there are none or they
// cannot be read), banks, accepted currencies and their rates in force on `day` (today when
// not given), then opens the add dialog; the expense when the user added one, nothing when
// cancelled.
QCoro::Task<std::optional<NewExpense>> askNewExpense(QWidget *parent, ApiService &api,
                                                     QDate day = {});

// "Delete Expense?" with the description and the amount; true when the user pressed Delete.
QCoro::Task<bool> askDeleteExpense(QWidget *parent, QString description, Money amount);

// What a save or a deletion came to, worded for the page's message.
struct ExpenseOutcome {
    bool ok = false;
    bool keptOffline = false; // kept on this machine until the server can be reached
    QString message;
    ToastKind kind = ToastKind::Success;
};

// Sends the expense dated `day`. The server's refusal is final and told as such; only when the
// server cannot be reached is the expense kept on this machine (said so, in orange).
QCoro::Task<ExpenseOutcome> saveNewExpense(ApiService &api, NewExpense expense, QDate day);

// Deletes an expense, telling a refusal, an expense already gone (404, its local copy
// removed too) and a deletion kept for later apart.
QCoro::Task<ExpenseOutcome> deleteExpenseById(CashbookClient &client, QString id);

} // namespace korvane
