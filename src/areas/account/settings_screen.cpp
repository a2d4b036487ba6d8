/*
 * Shows the user's settings in a scrolling form, writes them back, and sends waiting work with a
 * short report. load() has to succeed before save() does anything, since m_loaded opens it; m_busy
 * is shared by save() and manualSync(), so a run of one shuts out the other. Both get their report
 * from syncAndReport(), which compares what waited before with what waits after. The network calls
 * are coroutines on a widget that may be closed meanwhile, so a QPointer to the screen is tested
 * after each co_await before a member is touched.
 */
#include "areas/account/settings_screen.h"

#include "core/json_util.h"
#include "core/roles.h"
#include "core/sync_report.h"
#include "net/api_service.h"
#include "store/offline_first_sync_service.h"
#include "store/sync_manager.h"
#include "ui/app_bar.h"
#include "ui/glyphs.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace korvane {

namespace {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(tone::line.css()));
    return line;
}

// The comparison adds 1 or 0 per item, so an entry of another type, or with no type at all, leaves
// the count as it is.
int queuedReceipts(const QJsonArray &items)
{
    int n = 0;
    for (const QJsonValue &v : items)
        n += v.toObject().value(QLatin1String("type")).toString() == QLatin1String("receipt");
    return n;
}

} // namespace

SettingsScreen::SettingsScreen(ApiService &api, SyncManager *queue, OfflineFirstSyncService *sync,
                               QWidget *parent)
    : Page(QStringLiteral("Settings & Sync"), parent), m_api(api), m_queue(queue), m_sync(sync)
{
    setObjectName(QStringLiteral("settingsScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *column = new QWidget(scroll);
    column->setObjectName(QStringLiteral("settingsColumn"));
    column->setMaximumWidth(720);
    // The host takes the full width of the scroll area while the column inside it stops at 720, so
    // on a wide window the form stays centred at the top.
    auto *host = new QWidget(scroll);
    auto *hostRow = new QHBoxLayout(host);
    hostRow->addWidget(column);
    hostRow->setAlignment(column, Qt::AlignTop | Qt::AlignHCenter);
    scroll->setWidget(host);
    layout->addWidget(scroll, 1);

    auto *form = new QVBoxLayout(column);
    form->setContentsMargins(24, 20, 24, 24);
    form->setSpacing(8);
    // Appends a caption and its box at the point of the call, so the order of the calls below is
    // the order on screen.
    const auto field = [&](const QString &label, const char *name) {
        form->addWidget(plainLabel(
            label, column, QStringLiteral("color: %1; font-weight: 600;").arg(tone::body.css())));
        auto *edit = new QLineEdit(column);
        edit->setObjectName(QLatin1String(name));
        edit->setMinimumHeight(40);
        form->addWidget(edit);
        return edit;
    };
    m_schoolName = field(QStringLiteral("School Name"), "settingsSchoolName");
    m_logoUrl = field(QStringLiteral("Logo URL"), "settingsLogoUrl");
    m_termDates = field(QStringLiteral("Term Dates"), "settingsTermDates");
    form->addSpacing(8);
    form->addWidget(divider(column));
    form->addSpacing(8);
    m_bankName = field(QStringLiteral("Bank Name"), "settingsBankName");
    m_accountNumber = field(QStringLiteral("Account Number"), "settingsAccountNumber");
    form->addSpacing(8);
    form->addWidget(divider(column));
    form->addSpacing(8);
    m_autoSync = new QCheckBox(QStringLiteral("Enable Auto Sync"), column);
    m_autoSync->setObjectName(QStringLiteral("settingsAutoSync"));
    form->addWidget(m_autoSync);
    form->addSpacing(12);

    m_save = new QPushButton(QStringLiteral("Save Settings"), column);
    m_save->setObjectName(QStringLiteral("saveSettingsButton"));
    m_save->setProperty("primary", true);
    m_save->setMinimumHeight(44);
    m_save->setEnabled(false); // until the settings are read: a save must not blank them
    form->addWidget(m_save);
    m_syncButton = new QPushButton(QStringLiteral("Manual Sync"), column);
    m_syncButton->setObjectName(QStringLiteral("manualSyncButton"));
    m_syncButton->setProperty("primary", true);
    m_syncButton->setMinimumHeight(44);
    form->addWidget(m_syncButton);
    auto *test = new QPushButton(glyphIcon(Glyph::Warning, tone::brand, 18),
                                 QStringLiteral("Test Offline/Online Functionality"), column);
    test->setObjectName(QStringLiteral("offlineTestButton"));
    test->setProperty("secondary", true);
    test->setMinimumHeight(44);
    form->addWidget(test);
    form->addSpacing(8);

    auto *statusRow = new QHBoxLayout;
    m_status = wrappedLabel(QString(), column);
    m_status->setObjectName(QStringLiteral("settingsStatus"));
    statusRow->addWidget(m_status, 1);
    m_retry = new QPushButton(QStringLiteral("Retry"), column);
    m_retry->setObjectName(QStringLiteral("settingsRetry"));
    m_retry->hide();
    statusRow->addWidget(m_retry);
    form->addLayout(statusRow);
    form->addStretch(1);
    setStatus(QString());

    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_syncButton, &QPushButton::clicked, this, [this] { manualSync(); });
    connect(m_retry, &QPushButton::clicked, this, [this] { load(); });
    connect(test, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = navigator())
            nav->pushNamed(QString::fromLatin1(routes::offlineTest));
    });
}

QString SettingsScreen::statusText() const
{
    return m_status->text();
}

// arg() fills the lowest-numbered marker first, so the size goes to %1 although the colour's %2
// stands earlier in the text; swapping the two arg() calls would swap the values.
void SettingsScreen::setStatus(const QString &text, bool problem)
{
    m_status->setText(text);
    m_status->setStyleSheet(QStringLiteral("color: %2; font-size: %1px;")
                                .arg(type::body.px)
                                .arg(problem ? tone::negative.css() : tone::info.css()));
}

// Ending a run does not simply switch Save back on: a manual sync may finish before the settings
// were ever read, and Save must then stay off.
void SettingsScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_save->setEnabled(!busy && m_loaded);
    m_syncButton->setEnabled(!busy);
}

// A missing or null key gives an empty box. The keys have to match those in settingsRecord(), or a
// value would be read under one name and saved under another.
void SettingsScreen::fill(const QJsonObject &settings)
{
    const auto textOf = [&settings](const char *key) {
        const QJsonValue v = settings.value(QLatin1String(key));
        return v.isUndefined() || v.isNull() ? QString() : jsonText(v);
    };
    m_schoolName->setText(textOf("school_name"));
    m_logoUrl->setText(textOf("logo_url"));
    m_termDates->setText(textOf("term_dates"));
    m_bankName->setText(textOf("bank_name"));
    m_accountNumber->setText(textOf("account_number"));
    // Ticked for a JSON true and nothing else: a missing key, a 1 or the text "true" leaves the
    // box clear.
    const QJsonValue autoSync = settings.value(QLatin1String("auto_sync"));
    m_autoSync->setChecked(autoSync.isBool() && autoSync.toBool());
}

// Texts go out untrimmed, and the switch goes as a JSON bool, the one form that fill() accepts for
// it.
QJsonObject SettingsScreen::settingsRecord() const
{
    return QJsonObject{
        {QStringLiteral("school_name"), m_schoolName->text()},
        {QStringLiteral("logo_url"), m_logoUrl->text()},
        {QStringLiteral("term_dates"), m_termDates->text()},
        {QStringLiteral("bank_name"), m_bankName->text()},
        {QStringLiteral("account_number"), m_accountNumber->text()},
        {QStringLiteral("auto_sync"), m_autoSync->isChecked()},
    };
}

// Runs apart from m_busy, so a manual sync can be under way while the settings are read. "Retry"
// comes here again after a failure.
QCoro::Task<void> SettingsScreen::load()
{
    QPointer<SettingsScreen> self(this);
    m_retry->hide();
    const ApiResult<QJsonObject> settings = co_await m_api.getMySettings();
    if (!self)
        co_return;
    if (!settings) {
        // The fields stay empty and Save stays off: saving them would blank the real values.
        setStatus(QStringLiteral("Could not load settings: ") + settings.error, true);
        m_retry->show();
        co_return;
    }
    fill(*settings);
    // Nothing sets this back to false, so one good read opens Save for the life of the screen.
    m_loaded = true;
    // A sync still running keeps Save off; its setBusy(false) then turns Save on, as m_loaded is
    // now set.
    if (!m_busy)
        m_save->setEnabled(true);
    // Clears the message of an earlier failed load and leaves alone a sync report that was written
    // while this read was on its way.
    if (m_status->text().startsWith(QLatin1String("Could not load")))
        setStatus(QString());
}

QCoro::Task<void> SettingsScreen::save()
{
    // Save is greyed out in these cases too, but the method is public and can be called without
    // the button.
    if (m_busy || !m_loaded)
        co_return;
    QPointer<SettingsScreen> self(this);
    setBusy(true);
    const ApiResult<QJsonObject> saved = co_await m_api.saveMySettings(settingsRecord());
    if (!self)
        co_return;
    if (!saved) {
        setStatus(QStringLiteral("Failed to save settings: ") + saved.error, true);
        setBusy(false);
        co_return;
    }
    const QString done = QStringLiteral("Settings saved successfully");
    // Shown before the sync starts, so the user knows the settings are stored even if the sync
    // takes long or fails. The screen stays busy until both are done.
    setStatus(done);
    if (m_autoSync->isChecked()) {
        const QString report = co_await syncAndReport();
        if (!self)
            co_return;
        // The opening words of the report are the sign of failure here and in manualSync(), so a
        // change to "Sync failed" in the report text has to be made in both places.
        setStatus(done + QStringLiteral(". ") + report,
                  report.startsWith(QLatin1String("Sync failed")));
    }
    setBusy(false);
}

QCoro::Task<void> SettingsScreen::manualSync()
{
    if (m_busy)
        co_return;
    QPointer<SettingsScreen> self(this);
    setBusy(true);
    setStatus(QStringLiteral("Syncing..."));
    const QString report = co_await syncAndReport();
    if (!self)
        co_return;
    setStatus(report, report.startsWith(QLatin1String("Sync failed")));
    setBusy(false);
}

QCoro::Task<QString> SettingsScreen::syncAndReport()
{
    // Worded to begin with "Sync failed", which makes the callers show it as a problem.
    if (!m_queue)
        co_return QStringLiteral("Sync failed: the queue of waiting work is not open");
    QPointer<SettingsScreen> self(this);
    // Locals live in the coroutine's frame, so the lambda below can hold them by reference across
    // the co_awaits.
    SyncManager *queue = m_queue;
    OfflineFirstSyncService *sync = m_sync;
    // Payments kept locally, less the receipts in the queue, which tallySync() gets separately as
    // queue items. With 5 payments waiting and 2 receipts queued it gives 3; with 1 and 2 it gives
    // 0, not -1. Without a sync service it is 0.
    const auto localWaiting = [&] {
        return sync ? qMax(0, sync->waitingPayments() - queuedReceipts(queue->getAllItems())) : 0;
    };
    // Both figures must be taken before the first send, or work that goes out during syncNow()
    // would be missing from the report.
    const QJsonArray before = queue->getAllItems();
    const int localBefore = localWaiting();

    // Payments kept on this machine go through the background sync, which also sends the
    // queue when it can; the queue is then sent (again) so that its outcome is known here.
    if (sync)
        co_await sync->syncNow();
    // The empty text is never shown: the callers find the screen gone as well and stop.
    if (!self)
        co_return QString();
    // A first answer for the case that the queue is empty and no flush follows; when there is a
    // flush, its own outcome replaces this one.
    bool reached = !sync || m_api.isOnline();
    QString stopReason;
    if (!queue->getAllItems().isEmpty()) {
        const SyncManager::FlushOutcome flushed = co_await queue->flushPending();
        if (!self)
            co_return QString();
        reached = flushed.ok;
        stopReason = flushed.error;
    }
    const QJsonArray after = queue->getAllItems();
    const int localAfter = localWaiting();
    // With nothing waiting before or after there is nothing the server's absence kept back.
    if (before.isEmpty() && after.isEmpty() && localBefore == 0 && localAfter == 0)
        reached = true;
    // Reached when the flush failed without giving a reason, or when no flush ran. Example:
    // offline, queue empty, 2 local payments before and after; isOnline() is false, the check
    // above does not apply, and this text becomes the reason.
    if (!reached && stopReason.isEmpty())
        stopReason = QStringLiteral("the server could not be reached");
    co_return syncReportText(
        tallySync(before, after, localBefore, localAfter, reached, stopReason));
}

} // namespace korvane
