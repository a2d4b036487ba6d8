/*
 * Takes an expense from the form to the cashbook, and asks about and carries out deletions.
 * askNewExpense() first fetches the categories, banks, currencies and the day's rates, then opens
 * the dialog, which works from that data alone and sends no requests. validationError() is the one
 * gate: it decides whether the dialog may close with a result and whether expense() returns
 * anything. saveNewExpense() then builds the record and sends it. Saving and deleting both report
 * through an ExpenseOutcome, which carries the text and kind of message to show. Objects that may
 * vanish during a wait are held by QPointer.
 */
#include "areas/cashbook/expense_dialogs.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "core/cashbook.h"
#include "core/entry_dates.h"
#include "core/json_util.h"
#include "core/receipt_rules.h"
#include "core/tender_rules.h"
#include "net/api_service.h"
#include "net/auth_service.h"
#include "net/exchange_rate_client.h"
#include "store/cashbook_client.h"
#include "ui/alert_dialog.h"
#include "ui/form_combo_box.h"
#include "ui/glyphs.h"

#include <QComboBox>
#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace korvane {

// The currency box and the rate note are made only when a currency besides the dollar is accepted.
// Code that uses m_currency or m_rate therefore has to test them for null.
AddExpenseDialog::AddExpenseDialog(QWidget *parent, const QJsonArray &categories,
                                   const QJsonArray &banks, ExpenseCurrencies currencies)
    : FormDialog(QStringLiteral("Add Expense"), parent), m_currencies(std::move(currencies))
{
    setObjectName(QStringLiteral("addExpenseDialog"));
    m_fund = new FormComboBox(this);
    m_fund->setObjectName(QStringLiteral("fundField"));
    // The enum value is stored as item data; expense() reads it back as a position in allFunds.
    for (Fund f : allFunds)
        m_fund->addItem(fundCode(f) + QStringLiteral(" - ") + fundName(f), int(f));
    addField(QStringLiteral("Fund *"), m_fund);

    // No category is taken for granted: the book is read by category.
    m_category = new FormComboBox(this);
    m_category->setObjectName(QStringLiteral("categoryField"));
    for (const QJsonValue &v : categories) {
        const QJsonObject c = v.toObject();
        const QString name = jsonText(c.value(QLatin1String("name"))).trimmed();
        if (!name.isEmpty())
            m_category->addItem(name, jsonText(c.value(QLatin1String("id"))));
    }
    m_category->setPlaceholderText(QStringLiteral("Choose a category"));
    // Adding the first item selected it, so the choice is cleared after filling. validationError()
    // takes a negative index as "nothing chosen".
    m_category->setCurrentIndex(-1);
    addField(QStringLiteral("Category *"), m_category);

    const auto field = [this](const char *name, const char *hint) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setPlaceholderText(QLatin1String(hint));
        return e;
    };
    m_description = field("descriptionField", "e.g., Office Supplies");
    addField(QStringLiteral("Description *"), m_description);
    m_amount = field("amountField", "0.00");
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    addField(QStringLiteral("Amount *"), m_amount);
    // US dollars come first and so are the starting choice.
    if (!m_currencies.accepted.isEmpty()) {
        m_currency = new FormComboBox(this);
        m_currency->setObjectName(QStringLiteral("currencyField"));
        m_currency->addItem(currencyLongName(CurrencyCode::usd()), CurrencyCode::usd().code);
        for (const CurrencyCode &c : m_currencies.accepted)
            m_currency->addItem(QStringLiteral("%1 (%2)").arg(currencyLongName(c), c.code), c.code);
        addField(QStringLiteral("Currency *"), m_currency);
        m_rate = addNote(QString());
        m_rate->setObjectName(QStringLiteral("expenseRate"));
        m_rate->setWordWrap(true);
        // The note shows the converted amount as well as the rate, so it follows both fields.
        connect(m_currency, &QComboBox::currentIndexChanged, this, &AddExpenseDialog::showRate);
        connect(m_amount, &QLineEdit::textChanged, this, &AddExpenseDialog::showRate);
    }

    m_method = new FormComboBox(this);
    m_method->setObjectName(QStringLiteral("methodField"));
    for (const QString &m : paymentMethods())
        m_method->addItem(paymentMethodLabel(m), m);
    addField(QStringLiteral("Payment Method *"), m_method);
    m_bank = new FormComboBox(this);
    m_bank->setObjectName(QStringLiteral("bankField"));
    for (const QJsonValue &v : banks) {
        const QJsonObject b = v.toObject();
        QString name = jsonText(b.value(QLatin1String("name")));
        if (name.isEmpty())
            name = QStringLiteral("Unknown Bank");
        m_bank->addItem(name, jsonText(b.value(QLatin1String("id"))));
        // The bank's currency: money paid through it is in that currency.
        m_bank->setItemData(m_bank->count() - 1, jsonText(b.value(QLatin1String("currency"))),
                            Qt::UserRole + 1);
    }
    m_bank->setPlaceholderText(QStringLiteral("Select a bank"));
    // As with the category, no bank is preselected; the user has to name one.
    m_bank->setCurrentIndex(-1);
    addField(QStringLiteral("Paid from (bank) *"), m_bank);
    // The caption FormDialog put beside the bank field goes with it.
    for (QLabel *l : findChildren<QLabel *>())
        if (l->buddy() == m_bank || l->text().startsWith(QLatin1String("Paid from")))
            m_bankCaption = l;

    m_payee = field("payeeField", "e.g., ABC Suppliers");
    addField(QStringLiteral("Payee"), m_payee);
    m_reference = field("referenceField", "e.g., INV-2026-001");
    addField(QStringLiteral("Reference Number"), m_reference);
    addButtons(QStringLiteral("Add Expense"));

    connect(m_method, &QComboBox::currentIndexChanged, this, &AddExpenseDialog::onMethodChanged);
    // Setting up the fields sent no signal to these slots, so both are run once by hand to match
    // the starting choices.
    onMethodChanged();
    showRate();
    // The dialog closes only when every check passes; otherwise the first problem is shown and the
    // entries stay.
    connect(this, &FormDialog::saveRequested, this, [this] {
        const QString error = validationError();
        if (error.isEmpty())
            accept();
        else
            showError(error);
    });
}

void AddExpenseDialog::onMethodChanged()
{
    // Cash leaves no account to name; without a list of banks none can be asked.
    const bool ask =
        m_method->currentData().toString() != paymentmethods::cash && m_bank->count() > 0;
    // Hiding the box does not clear its choice. A bank picked before switching to cash is still
    // selected, which is why validationError() and expense() ask whether the box is visible before
    // reading it.
    m_bank->setVisible(ask);
    if (m_bankCaption)
        m_bankCaption->setVisible(ask);
}

// Falls back to US dollars both when there is no currency box and when the stored code cannot be
// parsed.
CurrencyCode AddExpenseDialog::currency() const
{
    if (!m_currency)
        return CurrencyCode::usd();
    return CurrencyCode::parse(m_currency->currentData().toString()).value_or(CurrencyCode::usd());
}

// An empty result has two meanings: dollars need no rate, while for another currency none is
// recorded for the day. Callers have to look at the currency to tell them apart.
std::optional<RecordedRate> AddExpenseDialog::rate() const
{
    const CurrencyCode c = currency();
    return c.isUsd() ? std::nullopt : m_currencies.rates.value(c.code);
}

// Rebuilds the note under the currency field. It is hidden for dollars; otherwise it gives the
// rate notice and, once the amount can be read, a line with the conversion.
void AddExpenseDialog::showRate()
{
    if (!m_rate)
        return;
    const CurrencyCode c = currency();
    m_rate->setVisible(!c.isUsd());
    if (c.isUsd())
        return;
    const QDate today = m_currencies.day.isValid() ? m_currencies.day : QDate::currentDate();
    const TenderForm form{c, rate(), {}, TenderSide::Foreign};
    QString text = tenderRateNotice(form, today);
    // While the amount is empty or half typed this yields nothing, and the note keeps to the rate
    // notice alone.
    const auto amount = parsePositiveAmount(m_amount->text());
    if (form.rate && amount) {
        const CurrencyAmount paid{c, amount->cents()};
        try {
            text += QStringLiteral("\n") +
                    tenderLine(paid, form.rate->rate, toBase(paid, form.rate->rate));
        } catch (const std::overflow_error &) {
            // An amount no drawer holds: the amount's own check says so on saving.
        }
    }
    // Text and style are set before the height is measured, because heightForWidth() depends on
    // both. A missing rate turns the note to the negative colour.
    m_rate->setText(text);
    m_rate->setStyleSheet(
        QStringLiteral("color: %1; %2")
            .arg((form.rate ? tone::subtle : tone::negative).css(), type::small.css()));
    // The note grows by a line as the amount is typed: the dialog grows with it.
    m_rate->setMinimumHeight(m_rate->heightForWidth(m_amount->width()));
    adjustSize();
}

// Returns the first problem found, or an empty string when the form can be saved. It uses
// isVisibleTo(this) and not isVisible(), because expense() runs from the finished signal, when the
// dialog is already hidden: isVisible() would then be false for the bank box, and its checks would
// be skipped.
QString AddExpenseDialog::validationError() const
{
    if (m_category->currentIndex() < 0)
        return QStringLiteral("Please choose a category");
    if (m_description->text().trimmed().isEmpty())
        return QStringLiteral("Please enter a description");
    if (const QString amount = expenseAmountError(m_amount->text()); !amount.isEmpty())
        return amount;
    if (m_bank->isVisibleTo(this) && m_bank->currentIndex() < 0)
        return QStringLiteral("Please select the bank it was paid from");
    // Never a guessed rate: without the day's, only dollars can be paid out.
    if (const CurrencyCode c = currency(); !c.isUsd() && !rate())
        return QStringLiteral("No rate of %1 is recorded for this day: pay in US dollars, or "
                              "ask the bursar to record the rate")
            .arg(displayName(c));
    // The bank's currency must equal the one paid in. A bank held in euros with dollars chosen is
    // refused, with the advice to choose a dollar bank or pay in euros. A bank whose currency
    // cannot be read counts as a dollar bank.
    if (m_bank->isVisibleTo(this) && m_bank->currentIndex() >= 0) {
        const CurrencyCode held =
            CurrencyCode::parse(m_bank->currentData(Qt::UserRole + 1).toString())
                .value_or(CurrencyCode::usd());
        if (held != currency())
            return QStringLiteral("%1 keeps %2: choose a bank of %3, or pay in %2")
                .arg(m_bank->currentText(), displayName(held), displayName(currency()));
    }
    return {};
}

// Validates again, so a form with a problem gives nothing instead of a partly filled expense.
std::optional<NewExpense> AddExpenseDialog::expense() const
{
    if (!validationError().isEmpty())
        return std::nullopt;
    NewExpense e;
    // The clamp keeps the index within the first three entries; a stored 1 picks allFunds[1]. This
    // requires the enum's values to follow the order of the array.
    e.booking.fund = allFunds[size_t(std::clamp(m_fund->currentData().toInt(), 0, 2))];
    e.booking.categoryId = m_category->currentData().toString();
    e.booking.categoryName = m_category->currentText();
    e.booking.paymentMethod = m_method->currentData().toString();
    // A hidden box may still hold an earlier choice, so the bank is taken only when it was really
    // asked for.
    if (m_bank->isVisibleTo(this) && m_bank->currentIndex() >= 0)
        e.booking.bankId = m_bank->currentData().toString();
    e.description = m_description->text();
    e.payee = m_payee->text();
    e.reference = m_reference->text();
    // Dereferenced without a test: expenseAmountError() must refuse every text that
    // parsePositiveAmount() cannot read, so the two have to stay in step.
    e.amount = *parsePositiveAmount(m_amount->text());
    e.currency = currency();
    e.rate = rate();
    return e;
}

// Gathers what the form needs, shows it and returns the expense, or nothing when it is cancelled
// or the parent goes away. The parent is checked after each request, as it may be closed while an
// answer is pending.
QCoro::Task<std::optional<NewExpense>> askNewExpense(QWidget *parent, ApiService &api, QDate day)
{
    QPointer<QWidget> guard(parent);
    QJsonArray categories = orEmpty(co_await api.getExpenseCategories());
    if (!guard)
        co_return std::nullopt;
    // The category is required, so an empty list would make the form impossible to save; the
    // built-in categories step in.
    if (categories.isEmpty())
        categories = ApiService::builtInExpenseCategories();
    // Banks have no such fallback. With an empty list the dialog hides the bank field and does not
    // ask for one.
    const QJsonArray banks = orEmpty(co_await api.getBanks());
    if (!guard)
        co_return std::nullopt;
    ExpenseCurrencies currencies;
    // The rates are looked up for the day of the expense, which need not be today.
    currencies.day = day.isValid() ? day : api.clock().now().date();
    ExchangeRateClient rates(api);
    const AcceptedCurrencies accepted = co_await rates.acceptedCurrencies();
    if (!guard)
        co_return std::nullopt;
    // A currency without a rate for the day is still offered. Its empty rate is stored, and the
    // dialog then explains the lack and refuses to save in that currency.
    for (const CurrencyCode &c : accepted.accepted) {
        const RateInForce inForce = co_await rates.rateInForce(c, currencies.day);
        if (!guard)
            co_return std::nullopt;
        currencies.accepted.append(c);
        currencies.rates.insert(c.code, inForce.rate);
    }
    QPointer<AddExpenseDialog> dialog =
        new AddExpenseDialog(parent, categories, banks, std::move(currencies));
    // Deleted on closing, the dialog would take the await's connection with it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // Read before the dialog goes: it is deleted once the answer is taken.
    auto taken = std::make_shared<std::optional<NewExpense>>();
    // Connected before the await's own connection, so it runs first.
    QObject::connect(dialog, &QDialog::finished, dialog, [d = dialog.data(), taken](int result) {
        // Any other result leaves the shared value empty, and that is what the caller receives.
        // The value is shared because both this handler and the waiting coroutine hold it.
        if (result == QDialog::Accepted)
            *taken = d->expense();
    });
    // open() returns at once, so the event loop keeps running and the coroutine waits for finished
    // instead.
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog is a child of parent and may already have been deleted along with it.
    if (dialog)
        dialog->deleteLater();
    co_return *taken;
}

// True only when Delete was pressed; any other answer counts as no. Nothing is deleted here.
QCoro::Task<bool> askDeleteExpense(QWidget *parent, QString description, Money amount)
{
    QPointer<AlertDialog> confirm = new AlertDialog(
        QStringLiteral("Delete Expense?"), {QStringLiteral("Cancel"), QStringLiteral("Delete")},
        parent, std::pair{Glyph::Warning, QColor(tone::cautionMid)});
    confirm->setObjectName(QStringLiteral("deleteExpenseDialog"));
    confirm->addText(QStringLiteral("Are you sure you want to delete this expense?"));
    confirm->addText(QStringLiteral("Description: ") + description);
    confirm->addText(QStringLiteral("Amount: ") + amount.display(),
                     QStringLiteral("font-weight:600"));
    confirm->addText(QStringLiteral("This action cannot be undone."),
                     QStringLiteral("color:%1").arg(tone::negativeBright.css()));
    // The button is found by its object name, which contains its caption. Should that caption
    // change, this lookup and the comparison at the end must change with it.
    if (auto *b = confirm->findChild<QPushButton *>(QStringLiteral("dialogButton:Delete")))
        b->setStyleSheet(
            QStringLiteral("color:%1;font-weight:600").arg(tone::negativeBright.css()));
    const QString pressed = co_await confirm->ask();
    if (confirm)
        confirm->deleteLater();
    co_return pressed == QStringLiteral("Delete");
}

// Checks the date, builds the record and sends it. The date check comes first, so an unacceptable
// day is reported without any request. The expense is taken by value, as it is still needed after
// the waits.
QCoro::Task<ExpenseOutcome> saveNewExpense(ApiService &api, NewExpense expense, QDate day)
{
    // The service may be destroyed at shutdown while a call is pending, so it is tested after each
    // wait before being used again.
    QPointer<ApiService> self(&api);
    if (const QString problem = recordDateProblem(QStringLiteral("The expense's date"), day,
                                                  DatedRecord::Entry, api.clock().now().date());
        !problem.isEmpty())
        co_return ExpenseOutcome{false, false, problem, ToastKind::Error};
    const std::optional<QString> school = co_await api.auth().getSchoolId();
    if (!self)
        co_return ExpenseOutcome{false, false, QStringLiteral("Shut down"), ToastKind::Error};
    // Who entered it travels with it, should it wait here for the next user's session.
    const std::optional<QString> taker = co_await api.auth().getUsername();
    if (!self)
        co_return ExpenseOutcome{false, false, QStringLiteral("Shut down"), ToastKind::Error};
    QJsonObject record = newExpenseRecord(
        expense.booking,
        composeExpenseDescription(expense.description, expense.payee, expense.reference),
        expense.amount, day, api.clock().nowMs(), school.value_or(QString()));
    // Without a known user name the field is left out altogether, not sent empty.
    if (taker && !taker->isEmpty())
        record.insert(QStringLiteral("taken_by"), *taker);
    // The rate goes into the record with the amount in the currency paid, and is absent when the
    // expense carries none.
    setExpenseCurrency(record, expense.amountInCurrency(),
                       expense.rate ? std::optional(expense.rate->rate) : std::nullopt);
    const ApiResult<QJsonObject> saved = co_await api.createExpense(record);
    if (!self)
        co_return ExpenseOutcome{false, false, QStringLiteral("Shut down"), ToastKind::Error};
    // Kept here or taken by the server, the dashboards' and books' cached answers are old now.
    if (saved.ok())
        api.clearExpenseCaches();
    const QString code = fundCode(expense.booking.fund);
    // The message names the amount in the currency it was paid in, so an expense in euros is not
    // shown as its dollar value.
    const QString shown =
        expense.currency.isUsd() ? expense.amount.display() : expense.amountInCurrency().display();
    if (saved.ok()) {
        // This flag in the answer marks a record kept on this computer for now. It still counts as
        // done, but the second field of the outcome is set and the message is a warning.
        if (saved->value(QLatin1String("offline_created")).toBool())
            co_return ExpenseOutcome{true, true,
                                     QStringLiteral("✓ ") + code +
                                         QStringLiteral(" expense saved offline: ") + shown,
                                     ToastKind::Warning};
        co_return ExpenseOutcome{
            true, false, QStringLiteral("✓ ") + code + QStringLiteral(" expense added: ") + shown,
            ToastKind::Success};
    }
    co_return ExpenseOutcome{false, false,
                             expenseSaveFailureText(saved.status, saved.answer, saved.error),
                             ToastKind::Error};
}

// The result has three cases. An error means nothing was deleted; true means the deletion is
// complete; false means it was made here and the server has still to be told. So false is a
// success with a warning, and r.ok() has to be tested before the value is read.
QCoro::Task<ExpenseOutcome> deleteExpenseById(CashbookClient &client, QString id)
{
    const ApiResult<bool> r = co_await client.deleteExpense(id);
    if (r.ok()) {
        if (*r)
            co_return ExpenseOutcome{true, false, QStringLiteral("✓ Expense deleted successfully"),
                                     ToastKind::Success};
        co_return ExpenseOutcome{
            true, true,
            QStringLiteral("✓ Expense deleted on this computer; the server will be told when it "
                           "can be reached"),
            ToastKind::Warning};
    }
    co_return ExpenseOutcome{false, false, expenseDeleteFailureText(r.status, r.answer, r.error),
                             ToastKind::Error};
}

} // namespace korvane
