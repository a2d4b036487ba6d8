/*
 * Asks for a new expense or for consent to delete one, and carries out either through the
 * services. The asking and the doing are separate: askNewExpense yields the values typed and
 * askDeleteExpense a yes or no, while saveNewExpense and deleteExpenseById do the work and neither
 * opens a dialog. Both report through ExpenseOutcome, whose first flag tells whether it was done,
 * the second whether the server has yet to hear of it, followed by the text and the kind of toast.
 */
#include "screens/expense_dialogs.h"
#include "theme_colors.h"

#include "core/cashbook.h"
#include "core/entry_dates.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/cashbook_client.h"
#include "widgets/alert_dialog.h"
#include "widgets/form_combo_box.h"
#include "widgets/glyphs.h"

#include <QComboBox>
#include <QCoroSignal>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace korvane {

AddExpenseDialog::AddExpenseDialog(QWidget *parent)
    : FormDialog(QStringLiteral("Add Expense"), parent)
{
    setObjectName(QStringLiteral("addExpenseDialog"));
    m_fund = new FormComboBox(this);
    m_fund->setObjectName(QStringLiteral("fundField"));
    // The fund travels as the item's data, which expense() reads back, so the label can change
    // freely.
    for (Fund f : allFunds)
        m_fund->addItem(fundCode(f) + QStringLiteral(" - ") + fundName(f), int(f));
    addField(QStringLiteral("Fund *"), m_fund);

    const auto field = [this](const char *name, const char *hint) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setPlaceholderText(QLatin1String(hint));
        return e;
    };
    m_description = field("descriptionField", "e.g., Office Supplies");
    addField(QStringLiteral("Description *"), m_description);
    m_amount = field("amountField", "0.00");
    // Only a hint to on-screen keyboards; other text can still be typed, and validationError is
    // what refuses it.
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    addField(QStringLiteral("Amount *"), m_amount);
    m_payee = field("payeeField", "e.g., ABC Suppliers");
    addField(QStringLiteral("Payee"), m_payee);
    m_reference = field("referenceField", "e.g., INV-2026-001");
    addField(QStringLiteral("Reference Number"), m_reference);
    addButtons(QStringLiteral("Add Expense"));

    // The dialog closes as accepted only when the fields pass. Otherwise it stays open with the
    // error shown and the typed text in place.
    connect(this, &FormDialog::saveRequested, this, [this] {
        const QString error = validationError();
        if (error.isEmpty())
            accept();
        else
            showError(error);
    });
}

QString AddExpenseDialog::validationError() const
{
    // The description is checked first, so with both fields wrong the user is told of the
    // description. Spaces alone count as empty.
    if (m_description->text().trimmed().isEmpty())
        return QStringLiteral("Please enter a description");
    return expenseAmountError(m_amount->text());
}

std::optional<NewExpense> AddExpenseDialog::expense() const
{
    // Checked again here, so that calling this on a half-filled form gives nothing instead of
    // reaching the dereference of the amount below.
    if (!validationError().isEmpty())
        return std::nullopt;
    NewExpense e;
    // The fund's number serves as its index in allFunds, so the enum and the array must keep the
    // same order. Without a selection toInt gives 0, the first fund; the clamp keeps the index
    // within 0 to 2.
    e.fund = allFunds[size_t(std::clamp(m_fund->currentData().toInt(), 0, 2))];
    e.description = m_description->text();
    e.payee = m_payee->text();
    e.reference = m_reference->text();
    // Dereferenced without a check: whatever expenseAmountError accepts, parsePositiveAmount must
    // be able to parse.
    e.amount = *parsePositiveAmount(m_amount->text());
    return e;
}

QCoro::Task<std::optional<NewExpense>> askNewExpense(QWidget *parent)
{
    QPointer<AddExpenseDialog> dialog = new AddExpenseDialog(parent);
    // Deleted on closing, the dialog would take the await's connection with it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // Read before the dialog goes: it is deleted once the answer is taken.
    auto taken = std::make_shared<std::optional<NewExpense>>();
    // Connected before the await's own connection, so it runs first.
    QObject::connect(dialog, &QDialog::finished, dialog, [d = dialog.data(), taken](int result) {
        // Any other way of closing leaves the answer empty, which the caller sees as cancelled.
        if (result == QDialog::Accepted)
            *taken = d->expense();
    });
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog belongs to its parent and may have gone with it during the wait; the QPointer is
    // null then. Deletion is deferred because this code may be running from within the dialog's
    // own finished signal.
    if (dialog)
        dialog->deleteLater();
    co_return *taken;
}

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
    // Finds the button by object name, which ends in the label given above. If the two stop
    // matching, only the red styling is lost.
    if (auto *b = confirm->findChild<QPushButton *>(QStringLiteral("dialogButton:Delete")))
        b->setStyleSheet(
            QStringLiteral("color:%1;font-weight:600").arg(tone::negativeBright.css()));
    const QString pressed = co_await confirm->ask();
    if (confirm)
        confirm->deleteLater();
    // Any answer but the Delete label counts as no, so a renamed button must be renamed here as
    // well.
    co_return pressed == QStringLiteral("Delete");
}

QCoro::Task<ExpenseOutcome> saveNewExpense(ApiService &api, NewExpense expense, QDate day)
{
    // The reference does not keep the service alive while this coroutine is suspended. The pointer
    // turns null if the service is destroyed, and is tested after a wait before api is used again.
    QPointer<ApiService> self(&api);
    // A day that fails the check ends here, before anything is sent or kept.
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
    // An unknown school goes into the record as empty text; it does not stop the save.
    QJsonObject record = newExpenseRecord(
        expense.fund,
        composeExpenseDescription(expense.description, expense.payee, expense.reference),
        expense.amount, day, api.clock().nowMs(), school.value_or(QString()));
    if (taker && !taker->isEmpty())
        record.insert(QStringLiteral("taken_by"), *taker);
    // Nothing below uses api, so self needs no test after this last wait.
    const ApiResult<QJsonObject> saved = co_await api.createExpense(record);
    const QString code = fundCode(expense.fund);
    if (saved.ok()) {
        // Success covers two cases: a record marked offline_created was kept on this computer, and
        // gets a warning toast in place of the plain success.
        if (saved->value(QLatin1String("offline_created")).toBool())
            co_return ExpenseOutcome{true, true,
                                     QStringLiteral("✓ ") + code +
                                         QStringLiteral(" expense saved offline: ") +
                                         expense.amount.display(),
                                     ToastKind::Warning};
        co_return ExpenseOutcome{true, false,
                                 QStringLiteral("✓ ") + code + QStringLiteral(" expense added: ") +
                                     expense.amount.display(),
                                 ToastKind::Success};
    }
    co_return ExpenseOutcome{false, false,
                             expenseSaveFailureText(saved.status, saved.answer, saved.error),
                             ToastKind::Error};
}

QCoro::Task<ExpenseOutcome> deleteExpenseById(CashbookClient &client, QString id)
{
    const ApiResult<bool> r = co_await client.deleteExpense(id);
    // ok() tells whether the deletion was taken at all, the value inside whether the server
    // already knows. A false value is therefore still a success, with the server to be told later.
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
