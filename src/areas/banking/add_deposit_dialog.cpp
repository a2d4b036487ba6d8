/*
 * Takes in a bank deposit and sends it to the server. loadBanks() fills the bank list and has to
 * finish before saving is possible; saveDeposit() then checks the entries, builds the body with
 * payload(), adds a reference and sends it, through the queue if there is one and directly
 * otherwise. The dialog closes on success and stays open with its entries on failure.
 * m_loadingBanks and m_saving together decide whether Save is on, and both coroutines check that
 * the dialog still exists before touching it after a wait.
 */
#include "areas/banking/add_deposit_dialog.h"

#include "core/currency.h"

#include "core/deposits.h"
#include "core/json_util.h"
#include "net/api_service.h"
#include "store/sync_manager.h"
#include "ui/form_combo_box.h"
#include "ui/plain_label.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Made hidden and without text; setError() brings it up. The colour is %2 and the size %1 because
// arg() fills the lower number first.
QLabel *errorLine(QWidget *parent, const QString &name)
{
    QLabel *l = plainLabel(
        QString(), parent,
        QStringLiteral("color:%2;font-size:%1px;").arg(type::caption.px).arg(tone::negative.css()),
        name);
    l->hide();
    return l;
}

// An empty text hides the line, so one call both reports a mistake and takes back an earlier one.
void setError(QLabel *line, const QString &text)
{
    line->setText(text);
    line->setVisible(!text.isEmpty());
}

QLabel *caption(const QString &text, QWidget *parent)
{
    return plainLabel(text, parent, QStringLiteral("font-weight:600;"));
}

} // namespace

AddDepositDialog::AddDepositDialog(ApiService &api, QWidget *parent, SyncManager *queue)
    : QDialog(parent), m_api(api), m_queue(queue)
{
    setObjectName(QStringLiteral("addDepositDialog"));
    setWindowTitle(QStringLiteral("New Bank Deposit"));
    // Four fifths of the parent window's width, but no less than 360: a window of 1200 gives 960,
    // one of 400 would give 320 and gets 360.
    if (parent)
        setMinimumWidth(std::max(360, int(parent->window()->width() * 0.8)));

    auto *layout = new QVBoxLayout(this);
    auto *heading =
        plainLabel(windowTitle(), this,
                   QStringLiteral("font-size:%1px;font-weight:700;").arg(type::figure.px));
    layout->addWidget(heading);

    m_stack = new QStackedWidget(this);
    // Added first, so it is page 0 of the stack and the form below is page 1; loadBanks() switches
    // by these numbers.
    auto *loading = new QWidget(m_stack);
    auto *ll = new QVBoxLayout(loading);
    auto *spinner = new Spinner(AppThemes::lightTheme().primary, 32, loading);
    spinner->setObjectName(QStringLiteral("banksSpinner"));
    ll->addWidget(spinner, 0, Qt::AlignCenter);
    m_stack->addWidget(loading);

    auto *form = new QWidget(m_stack);
    auto *fv = new QVBoxLayout(form);
    fv->setContentsMargins(0, 0, 0, 0);
    fv->setSpacing(4);
    fv->addWidget(caption(QStringLiteral("Bank *"), form));
    m_bank = new FormComboBox(form);
    m_bank->setObjectName(QStringLiteral("bankField"));
    fv->addWidget(m_bank);
    m_bankError = errorLine(form, QStringLiteral("bankError"));
    fv->addWidget(m_bankError);

    fv->addSpacing(6);
    fv->addWidget(caption(QStringLiteral("Deposit Date"), form));
    // Taken from the service's clock and used both as the first value and as the latest date
    // allowed, so a deposit cannot be dated ahead. It is read once, when the dialog is made.
    const QDate today = m_api.clock().now().date();
    m_date = new QDateEdit(today, form);
    m_date->setObjectName(QStringLiteral("dateField"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("dd MMMM yyyy"));
    m_date->setMinimumDate(QDate(2020, 1, 1));
    m_date->setMaximumDate(today);
    fv->addWidget(m_date);

    fv->addSpacing(6);
    fv->addWidget(caption(QStringLiteral("Amount"), form));
    auto *amountRow = new QHBoxLayout;
    // The slip is in its bank's currency.
    m_currencyLabel = plainLabel(QStringLiteral("$ "), form);
    m_currencyLabel->setObjectName(QStringLiteral("depositCurrency"));
    amountRow->addWidget(m_currencyLabel);
    m_amount = new QLineEdit(form);
    m_amount->setObjectName(QStringLiteral("amountField"));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amountRow->addWidget(m_amount, 1);
    fv->addLayout(amountRow);
    m_amountError = errorLine(form, QStringLiteral("amountError"));
    fv->addWidget(m_amountError);

    fv->addSpacing(6);
    fv->addWidget(caption(QStringLiteral("Reference / Slip Number"), form));
    m_reference = new QLineEdit(form);
    m_reference->setObjectName(QStringLiteral("referenceField"));
    m_reference->setPlaceholderText(QStringLiteral("e.g., SLIP-2026-001"));
    fv->addWidget(m_reference);

    fv->addSpacing(6);
    fv->addWidget(caption(QStringLiteral("Notes (optional)"), form));
    m_notes = new QPlainTextEdit(form);
    m_notes->setObjectName(QStringLiteral("notesField"));
    m_notes->setPlaceholderText(QStringLiteral("Additional information..."));
    // Room for three lines of text plus 16 for the frame and margins: a line spacing of 17 gives
    // 67.
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 16);
    fv->addWidget(m_notes);
    m_stack->addWidget(form);
    layout->addWidget(m_stack, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("dialogButton:Cancel"));
    m_saveSpinner = new Spinner(AppThemes::lightTheme().primary, 16, this);
    m_saveSpinner->hide();
    m_save = new QPushButton(QStringLiteral("Save"), this);
    m_save->setObjectName(QStringLiteral("dialogButton:Save"));
    m_save->setProperty("primary", true);
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_saveSpinner);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A bank entry carries its id under the default data role and its currency code under the next
    // one. A code that cannot be read, or none, is shown as "$ ", just as payload() sends USD for
    // an empty code.
    connect(m_bank, &QComboBox::currentIndexChanged, this, [this] {
        const auto code = CurrencyCode::fromWire(m_bank->currentData(Qt::UserRole + 1).toString());
        m_currencyLabel->setText(!code || code->isUsd() ? QStringLiteral("$ ")
                                                        : displayName(*code) + u' ');
    });
    connect(m_save, &QPushButton::clicked, this, [this] { saveDeposit(); });
    // Off until loadBanks() has run to its end.
    m_save->setEnabled(false);
}

// A failed read is reported and then handled like an empty list, so the form still opens, with "No
// banks available" in place of a choice.
QCoro::Task<void> AddDepositDialog::loadBanks()
{
    QPointer<AddDepositDialog> self(this);
    m_loadingBanks = true;
    m_stack->setCurrentIndex(0);
    const ApiResult<QJsonArray> read = co_await m_api.getBanks();
    if (!self)
        co_return;
    if (!read)
        emit message(QStringLiteral("Error loading banks: ") +
                         QString(read.error).remove(QStringLiteral("Exception: ")),
                     ToastKind::Error);
    const QJsonArray banks = orEmpty(read);
    m_banks = banks;
    m_loadingBanks = false;
    // Empties the box first, so a second load does not list the banks twice.
    m_bank->clear();
    for (const QJsonValue &v : banks) {
        const QJsonObject b = v.toObject();
        const QString name = jsonText(b.value(QLatin1String("name")));
        const auto currency = CurrencyCode::fromWire(b.value(QLatin1String("currency")));
        const QString shown = name.isEmpty() ? QStringLiteral("Unknown Bank") : name;
        m_bank->addItem(currency && !currency->isUsd()
                            ? QStringLiteral("%1 (%2)").arg(shown, displayName(*currency))
                            : shown,
                        jsonText(b.value(QLatin1String("id"))));
        // count() - 1 is the entry just added. A currency that could not be read is stored as an
        // empty code.
        m_bank->setItemData(m_bank->count() - 1, currency ? currency->code : QString(),
                            Qt::UserRole + 1);
    }
    if (m_bank->count() == 0) {
        // The empty id matters: saveDeposit() takes it as "no bank selected" and refuses to send.
        m_bank->addItem(QStringLiteral("No banks available"), QString());
        m_bank->setEnabled(false);
    } else {
        m_bank->setEnabled(true);
        m_bank->setCurrentIndex(0);
    }
    m_stack->setCurrentIndex(1);
    // Save comes on even without banks; pressing it then tells the user that a bank is needed.
    m_save->setEnabled(!m_saving);
}

// Reads the form as it stands and checks nothing. An amount that does not parse becomes a plain
// Money(), so saveDeposit() looks at the amount before it calls this.
QJsonObject AddDepositDialog::payload() const
{
    const QString id = m_bank->currentData().toString();
    bool isInt = false;
    const qint64 asInt = id.toLongLong(&isInt);
    const std::optional<Money> amount = Money::parse(m_amount->text().trimmed());
    // The list keeps ids as text, and one that reads as a whole number goes out as a number: "12"
    // is sent as 12, "b-12" stays text.
    return QJsonObject{
        {QStringLiteral("bank"), isInt ? QJsonValue(asInt) : QJsonValue(id)},
        {QStringLiteral("deposit_date"), m_date->date().toString(QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("amount"), depositAmountField(amount.value_or(Money()))},
        {QStringLiteral("currency"), m_bank->currentData(Qt::UserRole + 1).toString().isEmpty()
                                         ? QStringLiteral("USD")
                                         : m_bank->currentData(Qt::UserRole + 1).toString()},
        {QStringLiteral("reference"), m_reference->text().trimmed()},
        {QStringLiteral("notes"), m_notes->toPlainText().trimmed()},
    };
}

// Cancel is off during the send as well, since the request is already out and pressing it would
// not take the deposit back.
void AddDepositDialog::setSaving(bool saving)
{
    m_saving = saving;
    m_save->setEnabled(!saving && !m_loadingBanks);
    m_cancel->setEnabled(!saving);
    m_saveSpinner->setVisible(saving);
}

QCoro::Task<void> AddDepositDialog::saveDeposit()
{
    QPointer<AddDepositDialog> self(this);
    if (m_saving || m_loadingBanks)
        co_return;
    const QString bankId = m_bank->currentData().toString();
    const QString amountError = depositAmountError(m_amount->text());
    // Both lines are set before either check returns, so a user who left out bank and amount sees
    // both mistakes at once.
    setError(m_bankError, bankId.isEmpty() ? QStringLiteral("Please select a bank") : QString());
    setError(m_amountError, amountError);
    if (!amountError.isEmpty())
        co_return;
    if (bankId.isEmpty()) {
        emit message(QStringLiteral("Please select a bank"), ToastKind::Error);
        co_return;
    }
    // One reference per deposit as typed: sending it again after a lost answer finds the
    // deposit already made instead of making a second one.
    QJsonObject body = payload();
    // Compared before client_ref is put in; with it inside, the new body would never equal the
    // last one. An amount of 50 sent twice keeps its reference, while changing it to 55 makes a
    // new one.
    if (body != m_lastSent || m_clientRef.isEmpty()) {
        m_lastSent = body;
        m_clientRef = QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    body.insert(QStringLiteral("client_ref"), m_clientRef);
    setSaving(true);
    // Kept in the queue while its first send is on its way, so a program that dies meanwhile
    // sends it at its next start under the same reference.
    QPointer<SyncManager> queue = m_queue;
    // A result below 0 means the queue does not hold the deposit, or there is no queue; it is then
    // sent directly, with the same body and reference. The QPointer is a local copy because it is
    // used after the wait, when the dialog or the queue may be gone.
    const qint64 kept =
        queue ? queue->addItem(QLatin1String(SyncManager::depositKind), body, m_clientRef) : -1;
    ApiResult<QJsonObject> created;
    if (kept >= 0)
        created = co_await queue->sendNow(kept);
    else
        created = co_await m_api.createBankDeposit(body);
    // No deposit waits offline: the list could not show it waiting, and the clerk would enter
    // it again. The dialog stays with the same reference for another try.
    if (kept >= 0 && queue && queue->holds(kept))
        queue->removeItemsByIds({kept});
    // Tested only after the queue has been tidied, which uses locals alone: a deposit that failed
    // has to leave the queue even if the dialog was closed in the meantime.
    if (!self)
        co_return;
    setSaving(false);
    if (!created) {
        emit message(QStringLiteral("Failed to create deposit: ") +
                         QString(created.error).remove(QStringLiteral("Exception: ")),
                     ToastKind::Error);
        // m_lastSent and m_clientRef stay as they are, which is what lets an unchanged second try
        // go out under the same reference.
        co_return;
    }
    accept();
}

} // namespace korvane
