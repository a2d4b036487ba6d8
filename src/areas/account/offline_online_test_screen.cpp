/*
 * Shows whether the program is online, runs the diagnostics, a connectivity check or a forced sync
 * on request, and draws the findings as cards. The three actions are coroutines started by button
 * clicks. A diagnostics run stores its findings in m_results, and the result cards are thrown away
 * and rebuilt from there. m_busy keeps a diagnostics run and a forced sync from overlapping, and
 * together with the online state it decides which buttons can be pressed. The page may be
 * destroyed while an action waits, so a guarded pointer is tested before members are used again.
 */
#include "areas/account/offline_online_test_screen.h"

#include "core/diagnostics_report.h"
#include "core/log.h"
#include "core/version.h"
#include "core/waiting_work.h"

#include "core/json_util.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "store/offline_first_sync_service.h"
#include "store/offline_online_diagnostic.h"
#include "ui/app_bar.h"
#include "ui/glyphs.h"
#include "ui/icons.h"
#include "ui/plain_label.h"
#include "ui/set_aside_list.h"
#include "ui/spinner.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace korvane {

namespace {

// A key missing from the findings reads as undefined and is treated like an explicit null: both
// give the caller's fallback. The storage counts pass "0", the error lines an empty text, and the
// yes/no rows keep "false".
QString valueText(const QJsonValue &v, const QString &absent = QStringLiteral("false"))
{
    if (v.isUndefined() || v.isNull())
        return absent;
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return jsonText(v);
}

// Empties a layout whose items are widgets. The widgets of a nested layout would stay behind as
// children of the host, so only widgets should be added directly to m_resultsLayout.
void clearLayout(QVBoxLayout *layout)
{
    // Taking the first item moves the rest down, and takeAt returns null once the layout is empty,
    // which ends the loop.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deletion waits for the event loop, because a rebuild can be set off by a signal from
            // inside one of these widgets. Until then the widget is still a child of the host, so
            // it is hidden at once to keep it from showing among the new cards.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the item to the caller, and the item does not own its widget, so the two
        // are released separately.
        delete item;
    }
}

// One "label ... value" row of a results card.
QWidget *resultRow(const QString &label, const QString &value, QWidget *parent,
                   const QString &valueColour = tone::ink.css(), const QString &objectName = {})
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    // The label takes the spare width, which pushes the value to the right edge of the card.
    h->addWidget(plainLabel(label, row, QStringLiteral("color: %1;").arg(tone::body.css())), 1);
    QLabel *v =
        plainLabel(value, row, QStringLiteral("color: %1; font-weight: 600;").arg(valueColour));
    // The name goes on the value label, not on the row, so a lookup by name leads straight to the
    // shown text.
    if (!objectName.isEmpty())
        v->setObjectName(objectName);
    h->addWidget(v);
    return row;
}

} // namespace

// Builds the page from top to bottom and fills in the parts that depend on state last. sync may be
// null: the report then says nothing of waiting work and the card of refused items is left out.
OfflineOnlineTestScreen::OfflineOnlineTestScreen(ApiService &api, OfflineFirstSyncService *sync,
                                                 QWidget *parent)
    : Page(QStringLiteral("Offline/Online Test"), parent), m_api(api), m_sync(sync)
{
    setObjectName(QStringLiteral("offlineOnlineTestScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the scroll area, so the cards stretch with the window and
    // only the height scrolls when the findings grow long.
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("offlineTestContent"));
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    // 1. Whether the program believes it is online.
    m_onlineCard = new QFrame(content);
    m_onlineCard->setObjectName(QStringLiteral("onlineStatusCard"));
    auto *oc = new QHBoxLayout(m_onlineCard);
    oc->setContentsMargins(16, 14, 16, 14);
    oc->setSpacing(14);
    // Icon, title and text start out empty; renderOnline fills them at the end of the constructor
    // and again whenever the online state changes.
    m_onlineIcon = new QLabel(m_onlineCard);
    oc->addWidget(m_onlineIcon);
    auto *ot = new QVBoxLayout;
    m_onlineTitle = plainLabel(QString(), m_onlineCard, {}, QStringLiteral("onlineStatusTitle"));
    m_onlineText = plainLabel(QString(), m_onlineCard, {}, QStringLiteral("onlineStatusText"));
    ot->addWidget(m_onlineTitle);
    ot->addWidget(m_onlineText);
    oc->addLayout(ot, 1);
    column->addWidget(m_onlineCard);

    // 2. The status message.
    auto *statusCard = new QFrame(content);
    statusCard->setObjectName(QStringLiteral("statusCard"));
    role::setRole(statusCard, role::card);
    auto *sc = new QHBoxLayout(statusCard);
    sc->setContentsMargins(14, 12, 14, 12);
    m_spinner = new Spinner(tone::brand, 18, statusCard);
    m_spinner->setObjectName(QStringLiteral("offlineTestSpinner"));
    m_spinner->hide();
    sc->addWidget(m_spinner);
    m_status = wrappedLabel(QString(), statusCard);
    m_status->setObjectName(QStringLiteral("offlineTestStatus"));
    sc->addWidget(m_status, 1);
    column->addWidget(statusCard);

    // 3. The actions.
    m_run = new QPushButton(QStringLiteral("▶  Run Full Diagnostics"), content);
    m_run->setObjectName(QStringLiteral("runDiagnosticsButton"));
    m_run->setProperty("primary", true);
    m_check = new QPushButton(glyphIcon(Glyph::Refresh, tone::brand, 18),
                              QStringLiteral("Check Connectivity"), content);
    m_check->setObjectName(QStringLiteral("checkConnectivityButton"));
    m_check->setProperty("secondary", true);
    // The caption depends on the online state and is set by renderOnline.
    m_force = new QPushButton(glyphIcon(Glyph::Refresh, Qt::white, 18), QString(), content);
    m_force->setObjectName(QStringLiteral("forceSyncButton"));
    // A single-value arg replaces the lowest placeholder left, so the radius goes to %1 although
    // %2 comes first in the text; the two colours then fill %2 and %3.
    m_force->setStyleSheet(
        QStringLiteral("QPushButton { background: %2; color: white; border: none;"
                       " border-radius: %1px; padding: 8px 14px; font-weight: 600; }"
                       "QPushButton:disabled { background: %3; }")
            .arg(radius::button)
            .arg(tone::positive.css(), tone::grey400.css()));
    // Kept out of the members because its state never changes: it can be pressed offline and while
    // an action is running.
    auto *copy = new QPushButton(QStringLiteral("Copy diagnostics"), content);
    copy->setObjectName(QStringLiteral("copyDiagnosticsButton"));
    copy->setProperty("secondary", true);
    copy->setToolTip(QStringLiteral("Copies what helps someone help you: version, server, what "
                                    "waits and the last errors. Never a password or a token."));
    for (QPushButton *b : {m_run, m_check, m_force, copy}) {
        b->setMinimumHeight(42);
        column->addWidget(b);
    }
    connect(copy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(diagnosticsText());
        showToast(QStringLiteral("Diagnostics copied: paste them into your message"),
                  ToastKind::Success);
    });
    // The task each action returns is dropped here. The coroutine carries on without it, so each
    // action has to watch for itself whether the page still exists.
    connect(m_run, &QPushButton::clicked, this, [this] { runDiagnostics(); });
    connect(m_check, &QPushButton::clicked, this, [this] { checkConnectivity(); });
    connect(m_force, &QPushButton::clicked, this, [this] { forceSync(); });

    // 4. The results.
    m_resultsHost = new QWidget(content);
    m_resultsHost->setObjectName(QStringLiteral("diagnosticResults"));
    // The findings have a host of their own, so they can be replaced, and their buttons found,
    // without touching the action buttons above.
    m_resultsLayout = new QVBoxLayout(m_resultsHost);
    m_resultsLayout->setContentsMargins(0, 8, 0, 0);
    m_resultsLayout->setSpacing(12);
    column->addWidget(m_resultsHost);
    column->addStretch(1);

    // Subscribed for as long as the page lives: the connection ends with it.
    connect(&m_api.connectivity(), &ConnectivityService::onlineChanged, this,
            [this] { renderOnline(); });
    // These calls write to widgets made above, so they must stay last. With no findings yet,
    // renderResults leaves the results area empty.
    setStatus(QStringLiteral("Ready to run diagnostics"));
    renderOnline();
    renderResults();
}

// Gathers the facts afresh on each call and does not use m_results, so the report can be copied
// before any diagnostics were run.
QString OfflineOnlineTestScreen::diagnosticsText()
{
    DiagnosticsFacts facts;
    facts.version = QStringLiteral(KORVANE_VERSION);
    facts.serverAddress = m_api.baseUrl().toString();
    facts.online = m_api.isOnline();
    // With no role known, the report gets an empty text.
    facts.signedInRole = m_api.getRole().value_or(QString());
    // Without a sync service the waiting and set-aside facts keep their defaults.
    if (m_sync) {
        const WaitingWork work = m_sync->waitingWork();
        facts.waiting = waitingWorkText(work);
        for (const SetAsideItem &item : work.setAside)
            facts.setAside.append(setAsideLine(item));
    }
    facts.logLines = recentLogLines();
    facts.at = QDateTime::currentDateTimeUtc();
    return diagnosticsReport(facts);
}

// The text is kept beside the label so that statusMessage() can return it without reading the
// widget.
void OfflineOnlineTestScreen::setStatus(const QString &text)
{
    m_statusText = text;
    m_status->setText(text);
}

// Marks the start and end of a diagnostics run or a forced sync. Each way out of those coroutines
// on which the page still exists must reach setBusy(false), or the buttons stay disabled.
void OfflineOnlineTestScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_spinner->setVisible(busy);
    // Push buttons among the findings can only come from the list of refused items. They are
    // switched off too, so that no item is cleared while the findings are being read.
    for (QPushButton *clear : m_resultsHost->findChildren<QPushButton *>())
        clear->setEnabled(!busy);
    // The action buttons depend on m_busy as well as on the online state, so m_busy must be set
    // before this call.
    renderOnline();
}

// Brings the card and the three action buttons in line with the current online state and m_busy.
// It reads both anew, so it can be called at any time after construction.
void OfflineOnlineTestScreen::renderOnline()
{
    const bool online = m_api.isOnline();
    const tone::Tone tint = online ? tone::positive : tone::cautionBright;
    // The selector names this one frame because QLabel is a QFrame too: a bare QFrame rule would
    // draw the border around the icon and both texts as well.
    m_onlineCard->setStyleSheet(
        QStringLiteral("QFrame#onlineStatusCard { background: %1; border: 1px solid %2; "
                       "border-radius: %3px; }")
            .arg(online ? tone::positiveTint.css() : tone::cautionWash.css(), tint.css())
            .arg(radius::card));
    m_onlineIcon->setPixmap(paintGlyph(online ? Glyph::Check : Glyph::Offline, tint, 36));
    m_onlineTitle->setText(online ? QStringLiteral("ONLINE") : QStringLiteral("OFFLINE"));
    m_onlineTitle->setStyleSheet(type::title.css() + QStringLiteral(" color: %1;").arg(tint.css()));
    m_onlineText->setText(online ? QStringLiteral("Connected to network")
                                 : QStringLiteral("Working in offline mode"));
    m_onlineText->setStyleSheet(QStringLiteral("color: %1;").arg(tone::body.css()));
    m_run->setEnabled(!m_busy);
    m_check->setEnabled(!m_busy);
    // A sync needs the server, so being idle is not enough: when idle but offline, the other two
    // buttons work and this one stays disabled with the caption "Sync (Offline)".
    m_force->setEnabled(!m_busy && online);
    m_force->setText(online ? QStringLiteral("Force Sync Now") : QStringLiteral("Sync (Offline)"));
}

// Returns a card that holds its title and is owned by parent. The caller adds rows through
// card->layout(), where they line up below the title, and must place the card in a layout itself.
QFrame *OfflineOnlineTestScreen::makeCard(const QString &title, const QString &objectName,
                                          QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(objectName);
    role::setRole(card, role::card);
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 12, 16, 12);
    v->setSpacing(4);
    v->addWidget(plainLabel(title, card,
                            QStringLiteral("font-size: %1px; font-weight: 700; color: %2;")
                                .arg(type::subheading.px)
                                .arg(tone::ink.css())));
    return card;
}

// Rebuilds all cards from m_results. The old ones go first, so calling it twice does not double
// them.
void OfflineOnlineTestScreen::renderResults()
{
    clearLayout(m_resultsLayout);
    if (!m_results)
        return;
    const QJsonObject &r = *m_results;
    m_resultsLayout->addWidget(
        plainLabel(QStringLiteral("Diagnostic Results"), m_resultsHost,
                   QStringLiteral("font-size: %1px; font-weight: 700;").arg(type::figure.px)));

    QFrame *storage = makeCard(QStringLiteral("Offline Data Storage"),
                               QStringLiteral("storageCard"), m_resultsHost);
    // A missing group turns into an empty object, so its rows still appear, each with the fallback
    // "0".
    const QJsonObject data = r.value(QLatin1String("offline_data")).toObject();
    for (const char *key : {"students", "receipts", "expenses", "invoices"}) {
        QString label = QLatin1String(key);
        // The key gives both the caption and the object name: "students" is shown as "Students"
        // and its value label is called "count:Students".
        label[0] = label[0].toUpper();
        storage->layout()->addWidget(
            resultRow(label, valueText(data.value(QLatin1String(key)), QStringLiteral("0")),
                      storage, tone::ink.css(), QStringLiteral("count:") + label));
    }
    m_resultsLayout->addWidget(storage);

    // A missing or non-numeric count becomes 0 and is shown in the colour for a good result.
    const int unsynced = r.value(QLatin1String("unsynced_items")).toInt();
    QFrame *sync =
        makeCard(unsynced > 0 ? QStringLiteral("⚠  Sync Status") : QStringLiteral("✓  Sync Status"),
                 QStringLiteral("syncStatusCard"), m_resultsHost);
    sync->layout()->addWidget(
        resultRow(QStringLiteral("Unsynced items"), QString::number(unsynced), sync,
                  unsynced > 0 ? tone::cautionBright.css() : tone::positive.css(),
                  QStringLiteral("unsyncedItems")));
    const int setAside = r.value(QLatin1String("set_aside_items")).toInt();
    sync->layout()->addWidget(resultRow(QStringLiteral("Refused and set aside"),
                                        QString::number(setAside), sync,
                                        setAside > 0 ? tone::negative.css() : tone::positive.css(),
                                        QStringLiteral("setAsideItems")));
    sync->layout()->addWidget(resultRow(QStringLiteral("API Online"),
                                        valueText(r.value(QLatin1String("api_online"))), sync));
    sync->layout()->addWidget(resultRow(QStringLiteral("Server answers"),
                                        valueText(r.value(QLatin1String("api_server_reachable"))),
                                        sync));
    sync->layout()->addWidget(resultRow(QStringLiteral("Force Offline Mode"),
                                        valueText(r.value(QLatin1String("api_force_offline"))),
                                        sync));
    m_resultsLayout->addWidget(sync);

    QFrame *services = makeCard(QStringLiteral("Service Status"),
                                QStringLiteral("serviceStatusCard"), m_resultsHost);
    services->layout()->addWidget(resultRow(QStringLiteral("Local Store Initialized"),
                                            valueText(r.value(QLatin1String("store_initialized"))),
                                            services));
    services->layout()->addWidget(
        resultRow(QStringLiteral("Connectivity Check"),
                  valueText(r.value(QLatin1String("connectivity_recheck"))), services));
    services->layout()->addWidget(resultRow(QStringLiteral("Sync Timer Active"),
                                            valueText(r.value(QLatin1String("sync_timer_active"))),
                                            services));
    m_resultsLayout->addWidget(services);

    // The findings need not include this group; without it there is no card, rather than a card of
    // failures.
    if (r.contains(QLatin1String("auth_test"))) {
        QFrame *auth = makeCard(QStringLiteral("Offline Authentication"),
                                QStringLiteral("offlineAuthCard"), m_resultsHost);
        const QJsonObject tests = r.value(QLatin1String("auth_test")).toObject();
        // The names of the tests come from the findings, so a new test gets its row without a
        // change here. A value that is not a boolean counts as failed.
        for (auto it = tests.begin(); it != tests.end(); ++it) {
            const bool works = it.value().toBool();
            auth->layout()->addWidget(resultRow(
                it.key(), works ? QStringLiteral("✓ Working") : QStringLiteral("✗ Failed"), auth,
                works ? tone::positive.css() : tone::negative.css(),
                QStringLiteral("auth:") + it.key()));
        }
        m_resultsLayout->addWidget(auth);
    }

    // Placed between the groups and the errors. This list is read from the sync service now, while
    // the count in the sync card comes from the stored findings.
    renderSetAside();

    const QStringList errors = OfflineOnlineDiagnostic::errorKeys(r);
    if (!errors.isEmpty()) {
        auto *card = new QFrame(m_resultsHost);
        card->setObjectName(QStringLiteral("errorsCard"));
        card->setStyleSheet(
            QStringLiteral(
                "QFrame#errorsCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
                .arg(tone::negativeWash.css(), tone::negative.css())
                .arg(radius::card));
        auto *v = new QVBoxLayout(card);
        v->setContentsMargins(16, 12, 16, 12);
        auto *head = new QHBoxLayout;
        head->addWidget(glyphLabel(Glyph::Error, tone::negative, 20, card));
        head->addWidget(plainLabel(QStringLiteral("Errors Detected"), card,
                                   QStringLiteral("font-size: %1px; font-weight: 700; color: %2;")
                                       .arg(type::subheading.px)
                                       .arg(tone::negative.css())),
                        1);
        v->addLayout(head);
        for (const QString &key : errors) {
            // An error key whose value is null shows just the key and the colon, because the
            // fallback here is an empty text.
            QLabel *line =
                wrappedLabel(key + QStringLiteral(": ") + valueText(r.value(key), QString()), card,
                             QStringLiteral("color: %1;").arg(tone::negativeStrong.css()));
            line->setObjectName(QStringLiteral("error:") + key);
            v->addWidget(line);
        }
        m_resultsLayout->addWidget(card);
    }
}

// Adds the card of refused items, or nothing when there is no sync service or no such item.
void OfflineOnlineTestScreen::renderSetAside()
{
    if (!m_sync)
        return;
    // The list is built first because it knows whether there is anything to show. An empty one is
    // in no layout and has no connections yet, so it can be deleted on the spot.
    auto *list = new SetAsideList(*m_sync, m_resultsHost);
    if (list->count() == 0) {
        delete list;
        return;
    }
    // Each refusal with its reason, and a way to take it off this computer once it is read.
    QFrame *card = makeCard(QStringLiteral("Refused by the Server"), QStringLiteral("setAsideCard"),
                            m_resultsHost);
    // The list was made as a child of the results host and now moves under the card, so that it
    // goes when the card goes.
    list->setParent(card);
    card->layout()->addWidget(list);
    connect(list, &SetAsideList::cleared, this, [this](const QString &line) { afterClear(line); });
    m_resultsLayout->addWidget(card);
}

// The line is taken by value: the coroutine outlives the signal that delivered it, and a reference
// could dangle by the time the text is shown.
QCoro::Task<void> OfflineOnlineTestScreen::afterClear(QString line)
{
    QPointer<OfflineOnlineTestScreen> self(this);
    // The run writes its own status texts, so the "Cleared" message has to follow it to remain
    // visible.
    co_await runDiagnostics();
    if (self)
        setStatus(QStringLiteral("Cleared: ") + line);
}

// Collects the findings and shows them. A call during a running diagnostics or sync returns at
// once and changes nothing.
QCoro::Task<void> OfflineOnlineTestScreen::runDiagnostics()
{
    if (m_busy)
        co_return;
    QPointer<OfflineOnlineTestScreen> self(this);
    setBusy(true);
    setStatus(QStringLiteral("Running diagnostics..."));
    // The object lives in the coroutine's frame, so it lasts through the wait below.
    OfflineOnlineDiagnostic diagnostic(m_api, m_sync);
    const QJsonObject results = co_await diagnostic.runDiagnostics();
    // The wait may have outlasted the page; from here on each step uses members.
    if (!self)
        co_return;
    m_results = results;
    // The cards are rebuilt before the busy state ends, so that setBusy(false) also reaches the
    // buttons of the new list.
    renderResults();
    setStatus(QStringLiteral("Diagnostics complete"));
    setBusy(false);
}

// Asks for the network first and the server second, then reports what the API service makes of
// both.
QCoro::Task<void> OfflineOnlineTestScreen::checkConnectivity()
{
    QPointer<OfflineOnlineTestScreen> self(this);
    setStatus(QStringLiteral("Checking connectivity..."));
    const bool network = co_await m_api.connectivity().checkConnectivity();
    if (!self)
        co_return;
    // A network says nothing about the server: with one, ask the server too.
    if (network || !m_api.connectivity().monitor())
        co_await m_api.probeServer();
    // The probe is a second wait, so the earlier test of the pointer no longer counts.
    if (!self)
        co_return;
    // The verdict is the API service's own online state, not the network answer: a network with an
    // unreachable server need not mean online.
    setStatus(m_api.isOnline() ? QStringLiteral("Device is ONLINE")
                               : QStringLiteral("Device is OFFLINE"));
    renderOnline();
}

// Runs a full sync and then the diagnostics, so that the cards show the state after the sync.
QCoro::Task<void> OfflineOnlineTestScreen::forceSync()
{
    // The button is disabled in these cases, but the method is public and can be called without
    // it.
    if (m_busy || !m_api.isOnline())
        co_return;
    QPointer<OfflineOnlineTestScreen> self(this);
    setBusy(true);
    setStatus(QStringLiteral("Forcing sync..."));
    OfflineOnlineDiagnostic diagnostic(m_api, m_sync);
    co_await diagnostic.forceSync();
    if (!self)
        co_return;
    setStatus(QStringLiteral("Sync complete"));
    // The busy state must end before the next call, because runDiagnostics returns at once while
    // m_busy is set.
    setBusy(false);
    co_await runDiagnostics();
}

} // namespace korvane
