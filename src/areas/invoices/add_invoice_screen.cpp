/*
 * Shows a form of text fields and posts what was typed to the server as one new invoice. The Save
 * button starts a coroutine that checks the amount locally, sends the record and then waits for
 * the answer. Success runs the caller's callback and finishes the page with true; a failure shows
 * a toast and leaves the form as typed, ready for another try. The back button finishes the page
 * with false, without the callback. A flag held across the wait keeps a second press from sending
 * a second invoice.
 */
#include "add_invoice_screen.h"

#include "core/money.h"
#include "net/api_service.h"
#include "ui/app_bar.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

AddInvoiceScreen::AddInvoiceScreen(ApiService &api, std::function<void()> onSaved, QWidget *parent)
    : Page(QStringLiteral("Add Invoice"), parent), m_api(api), m_onSaved(std::move(onSaved))
{
    setObjectName(QStringLiteral("addInvoiceScreen"));
    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    auto *form = new QWidget(this);
    auto *fl = new QVBoxLayout(form);
    fl->setContentsMargins(16, 16, 16, 16);
    auto field = [&](const QString &label, const char *name) {
        auto *caption = new QLabel(label, form);
        fl->addWidget(caption);
        auto *e = new QLineEdit(form);
        e->setObjectName(QLatin1String(name));
        // The buddy ties the caption to its field, so assistive tools can name the field.
        caption->setBuddy(e);
        fl->addWidget(e);
        return e;
    };
    m_number = field(QStringLiteral("Invoice Number"), "invoiceNumberField");
    setFirstFocus(m_number);
    m_amount = field(QStringLiteral("Amount"), "amountField");
    m_student = field(QStringLiteral("Student ID"), "studentField");
    m_issued = field(QStringLiteral("Issued Date (YYYY-MM-DD)"), "issuedDateField");
    m_due = field(QStringLiteral("Due Date (YYYY-MM-DD)"), "dueDateField");
    auto *save = new QPushButton(QStringLiteral("Save"), form);
    save->setObjectName(QStringLiteral("saveButton"));
    connect(save, &QPushButton::clicked, this, [this] { saveInvoice(); });
    fl->addWidget(save);
    fl->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    layout->addWidget(form, 1);
}

QCoro::Task<void> AddInvoiceScreen::saveInvoice()
{
    QPointer self(this);
    if (m_saving)
        co_return; // one create per press
    // Checked before m_saving is set, so a refused amount leaves the form free to be saved again.
    if (Money::hasFractionOfCent(m_amount->text())) {
        showToast(Money::decimalPlacesError(QStringLiteral("Amount")), ToastKind::Error);
        co_return;
    }
    // Set before the wait below: the event loop runs during it and can deliver another press.
    m_saving = true;
    QJsonObject record;
    record.insert(QLatin1String("invoice_number"), m_number->text());
    record.insert(QLatin1String("amount"), m_amount->text());
    record.insert(QLatin1String("student"), m_student->text());
    record.insert(QLatin1String("issued_date"), m_issued->text());
    record.insert(QLatin1String("due_date"), m_due->text());
    // An invoice is settled by the receipts the server holds against it, never by a switch.
    record.insert(QLatin1String("paid"), QStringLiteral("false"));
    const ApiResult<QJsonObject> saved = co_await m_api.postPlainInvoice(record);
    if (!self)
        co_return;
    // Members are touched only once `self` has proved the page still exists. The flag is cleared
    // for every outcome, otherwise a failed save would block the next one.
    m_saving = false;
    if (saved) {
        if (m_onSaved)
            m_onSaved();
        finish(true);
        co_return;
    }
    if (saved.status == 0) { // no answer at all
        showToast(QStringLiteral("Could not reach the server: ") + saved.error, ToastKind::Error);
        co_return;
    }
    // A refusal is final and says why (a day in the closed books, a missing student).
    const QString detail = saved.answer.toObject().value(QLatin1String("detail")).toString();
    // An answer that is no object, or has no text under "detail", gives an empty string here, and
    // the toast then falls back to the HTTP status.
    showToast(QStringLiteral("Invoice not saved: ") +
                  (detail.isEmpty() ? QStringLiteral("the server answered %1").arg(saved.status)
                                    : detail),
              ToastKind::Error);
}

} // namespace korvane
