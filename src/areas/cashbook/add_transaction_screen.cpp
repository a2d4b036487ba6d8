#include "areas/cashbook/add_transaction_screen.h"

#include "core/cashbook.h"
#include "core/clock.h"
#include "core/local_ids.h"
#include "net/api_service.h"
#include "net/auth_service.h"
#include "store/cashbook_client.h"
#include "store/sync_manager.h"
#include "ui/app_bar.h"
#include "ui/form_combo_box.h"
#include "ui/plain_label.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

AddTransactionScreen::AddTransactionScreen(CashbookClient &client, SyncManager *queue,
                                           std::function<void()> onSaved, QWidget *parent)
    : Page(QStringLiteral("Add Transaction"), parent), m_client(client), m_queue(queue),
      m_onSaved(std::move(onSaved))
{
    setObjectName(QStringLiteral("addTransactionScreen"));
    auto *bar = new AppBar(title(), this);
    auto *form = new QWidget(this);
    auto *fl = new QFormLayout(form);
    fl->setContentsMargins(24, 24, 24, 24);
    fl->setSpacing(12);
    const auto field = [form](const char *name) {
        auto *e = new QLineEdit(form);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    m_description = field("descriptionField");
    setFirstFocus(m_description);
    m_amount = field("amountField");
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // The server keeps this field's text as the entry's manual number.
    m_balanceAfter = field("balanceAfterField");
    m_type = new FormComboBox(form);
    m_type->setObjectName(QStringLiteral("typeField"));
    m_type->addItems(
        {QStringLiteral("INCOME"), QStringLiteral("EXPENSE"), QStringLiteral("BANK_CHARGE")});
    fl->addRow(QStringLiteral("Description"), m_description);
    fl->addRow(QStringLiteral("Amount"), m_amount);
    fl->addRow(QStringLiteral("Balance After"), m_balanceAfter);
    fl->addRow(QStringLiteral("Transaction Type"), m_type);
    m_save = new QPushButton(QStringLiteral("Save"), form);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setProperty("primary", true);
    fl->addRow(m_save);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(form);
    layout->addStretch();
    connect(m_save, &QPushButton::clicked, this, [this] { saveTransaction(); });
}

QCoro::Task<void> AddTransactionScreen::saveTransaction()
{
    const auto amount = parsePositiveAmount(m_amount->text());
    if (!amount) {
        showToast(expenseAmountError(m_amount->text()), ToastKind::Error);
        co_return;
    }
    QPointer<AddTransactionScreen> self(this);
    QString type = m_type->currentText();
    if (type.isEmpty())
        type = QStringLiteral("INCOME");
    QJsonObject entry = newTransactionEntry(type, m_description->text(), *amount,
                                            m_balanceAfter->text(), m_client.clock().now());
    // One reference for the entry on every attempt, so a send whose answer was lost and the
    // queue's later one make one entry.
    entry.insert(QStringLiteral("client_ref"), newClientReference());
    m_save->setEnabled(false);
    // Who entered it travels with it, should it wait here for the next user's session.
    const std::optional<QString> taker = co_await m_client.api().auth().getUsername();
    if (!self)
        co_return;
    if (taker && !taker->isEmpty())
        entry.insert(QStringLiteral("taken_by"), *taker);
    // Kept in the queue before its first send, so a program that dies while the send is on its
    // way still has the entry at its next start; the queue lets go of it once answered.
    const qint64 kept =
        m_queue ? m_queue->queuePending(QJsonObject{
                      {QStringLiteral("temp_id"), entry.value(QLatin1String("client_ref"))},
                      {QStringLiteral("data"), entry}})
                : -1;
    QPointer<SyncManager> queue(m_queue);
    // Apart, not in one conditional expression: GCC 12 mishandles a co_await inside one.
    ApiResult<QJsonObject> sent;
    if (kept >= 0)
        sent = co_await m_queue->sendNow(kept);
    else
        sent = co_await m_client.createEntry(entry);
    if (!self)
        co_return;
    m_save->setEnabled(true);
    if (!sent.ok() && kept >= 0 && queue && queue->holds(kept)) {
        showToast(QStringLiteral("Saved offline — queued for sync"), ToastKind::Warning);
        finish(false);
        co_return;
    }
    if (sent.ok()) {
        if (m_onSaved)
            m_onSaved();
        showToast(QStringLiteral("Transaction saved"), ToastKind::Success);
        finish(true);
        co_return;
    }
    if (!sent.unreachable) {
        showToast(QStringLiteral("Transaction refused: ") + sent.error, ToastKind::Error);
        co_return;
    }
    const qint64 queued =
        m_queue && kept < 0
            ? m_queue->queuePending(
                  QJsonObject{{QStringLiteral("temp_id"), entry.value(QLatin1String("client_ref"))},
                              {QStringLiteral("data"), entry}})
            : -1;
    if (queued < 0) {
        showToast(QStringLiteral("Not saved: the server cannot be reached and the entry could "
                                 "not be queued (") +
                      sent.error + QLatin1Char(')'),
                  ToastKind::Error);
        co_return;
    }
    showToast(QStringLiteral("Saved offline — queued for sync"), ToastKind::Warning);
    finish(false);
}

} // namespace korvane
