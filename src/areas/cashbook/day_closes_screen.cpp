/*
 * Shows the day closes of a chosen period and state, and lets one selected close be confirmed,
 * reopened or printed. The filters and the refresh action all lead to load(), which fetches the
 * list and hands it to the model; selection and model signals lead to updateButtons(). Confirming
 * and reopening both end in decide(), which sends the request and puts the returned close in place
 * of the old row. Two members keep overlapping work apart: m_generation lets only the latest load
 * show its answer, and m_busy allows one decision at a time. The coroutines check a QPointer after
 * waiting, because the page may be deleted meanwhile.
 */
#include "day_closes_screen.h"

#include "areas/cashbook/day_close_pdf.h"
#include "day_close_list_model.h"
#include "net/api_service.h"
#include "net/day_close_client.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/letterhead_check.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"
#include "ui/school_letterhead.h"
#include "ui/theme_colors.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

// Nothing is fetched here: the filters get their starting values before their signals are
// connected, and the first load comes from beginLoading().
DayClosesScreen::DayClosesScreen(ApiService &api, Clock clock, QWidget *parent)
    : Page(QStringLiteral("Day closes"), parent), m_api(api), m_clock(std::move(clock)),
      m_client(std::make_unique<DayCloseClient>(api)), m_model(new DayCloseListModel(this))
{
    setObjectName(QStringLiteral("dayClosesScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    outer->addWidget(bar);
    QToolButton *refresh = addBarAction(bar, QStringLiteral("refreshAction"),
                                        QStringLiteral("Refresh"), Glyph::Refresh);
    // The returned task is dropped. A QCoro task starts at once and runs on without its handle,
    // which is why load() itself watches for the page being deleted.
    connect(refresh, &QToolButton::clicked, this, [this] { load(); });
    addCommand(PageCommand::Refresh, refresh);

    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(16, 12, 16, 12);
    outer->addWidget(body, 1);

    auto *filters = new QHBoxLayout;
    const QDate today = m_clock.now().date();
    auto *stateLabel = plainLabel(QStringLiteral("Show"), body);
    m_state = new QComboBox(body);
    m_state->setObjectName(QStringLiteral("stateFilter"));
    // load() sends the item's data, not its caption. The state words must match those that load()
    // and updateButtons() compare with.
    m_state->addItem(QStringLiteral("Every close"), QString());
    m_state->addItem(QStringLiteral("To confirm"), QStringLiteral("closed"));
    m_state->addItem(QStringLiteral("Confirmed"), QStringLiteral("confirmed"));
    m_state->addItem(QStringLiteral("Reopened"), QStringLiteral("reopened"));
    stateLabel->setBuddy(m_state);
    auto *fromLabel = plainLabel(QStringLiteral("From"), body);
    // The period starts 30 days back, so on 31 March it opens as 1 March to 31 March.
    m_from = new QDateEdit(today.addDays(-30), body);
    m_from->setObjectName(QStringLiteral("fromDate"));
    m_from->setCalendarPopup(true);
    m_from->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    fromLabel->setBuddy(m_from);
    auto *toLabel = plainLabel(QStringLiteral("To"), body);
    m_to = new QDateEdit(today, body);
    m_to->setObjectName(QStringLiteral("toDate"));
    m_to->setCalendarPopup(true);
    m_to->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    toLabel->setBuddy(m_to);
    for (QWidget *w : {static_cast<QWidget *>(stateLabel), static_cast<QWidget *>(m_state),
                       static_cast<QWidget *>(fromLabel), static_cast<QWidget *>(m_from),
                       static_cast<QWidget *>(toLabel), static_cast<QWidget *>(m_to)})
        filters->addWidget(w);
    filters->addStretch(1);
    layout->addLayout(filters);
    // Connected only now: adding the first item to a combo box already changes its index and would
    // start a load halfway through building the page.
    connect(m_state, &QComboBox::currentIndexChanged, this, [this] { load(); });
    connect(m_from, &QDateEdit::dateChanged, this, [this] { load(); });
    connect(m_to, &QDateEdit::dateChanged, this, [this] { load(); });

    m_status = plainLabel(QString(), body, role::mutedText);
    m_status->setObjectName(QStringLiteral("dayClosesStatus"));
    layout->addWidget(m_status);

    m_view = new QTableView(body);
    m_view->setObjectName(QStringLiteral("dayClosesView"));
    m_view->setAccessibleName(QStringLiteral("Day closes"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->verticalHeader()->hide();
    // The general mode goes first, as it would overwrite the stretch set for the one column. Both
    // need the model in place, since a section must exist before it can be given its own mode.
    m_view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->horizontalHeader()->setSectionResizeMode(DayCloseListModel::UserColumn,
                                                     QHeaderView::Stretch);
    m_view->setWordWrap(true);
    layout->addWidget(m_view, 1);
    // The selection model exists only once setModel() has run. Another setModel() call would bring
    // a new one and leave this connection on the old.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DayClosesScreen::updateButtons);
    // A model reset clears the selection without emitting selectionChanged, so the buttons need
    // this signal too.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DayClosesScreen::updateButtons);
    // The selected close may change state while staying selected, for instance after a decision.
    connect(m_model, &QAbstractItemModel::dataChanged, this, &DayClosesScreen::updateButtons);

    auto *buttons = new QHBoxLayout;
    m_print = new QPushButton(QStringLiteral("Print report"), body);
    m_print->setObjectName(QStringLiteral("printCloseButton"));
    m_print->setProperty("secondary", true);
    m_reopen = new QPushButton(QStringLiteral("Reopen…"), body);
    m_reopen->setObjectName(QStringLiteral("reopenCloseButton"));
    m_reopen->setProperty("secondary", true);
    m_confirm = new QPushButton(QStringLiteral("Confirm"), body);
    m_confirm->setObjectName(QStringLiteral("confirmCloseButton"));
    m_confirm->setProperty("primary", true);
    buttons->addStretch(1);
    buttons->addWidget(m_print);
    buttons->addWidget(m_reopen);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);
    connect(m_print, &QPushButton::clicked, this, &DayClosesScreen::printSelected);
    connect(m_reopen, &QPushButton::clicked, this, [this] { reopenSelected(); });
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirmSelected(); });
    addCommand(PageCommand::Print, m_print);
    setFirstFocus(m_view);
    // No row is selected yet, so all three buttons start disabled.
    updateButtons();
}

// Defined here because the header only declares DayCloseClient, and unique_ptr needs the complete
// type to delete it.
DayClosesScreen::~DayClosesScreen() = default;

void DayClosesScreen::beginLoading()
{
    load();
}

// Fetches the closes for the current filters and replaces the list. It may be called again while
// an earlier call still waits; the earlier answer is then ignored.
QCoro::Task<void> DayClosesScreen::load()
{
    QPointer<DayClosesScreen> self(this);
    // Each call takes its own number. If load 1 is waiting when load 2 starts, the answer to load
    // 1 finds 2 in m_generation and is dropped, whichever arrives first.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_status->setText(QStringLiteral("Loading…"));
    const QString state = m_state->currentData().toString();
    const ApiResult<QJsonArray> answer =
        co_await m_client->list(m_from->date(), m_to->date(), state);
    // The pointer is tested first, because m_generation belongs to the page and cannot be read
    // once that is gone. An overtaken load leaves m_loading set, as the newer one is still
    // running.
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    if (!answer) {
        // The list shown stays as it was.
        m_status->setText(QStringLiteral("Could not load the day closes: ") + answer.error);
        co_return;
    }
    // Entries that dayCloseFromJson() cannot turn into a record are left out, so the counts below
    // match the rows handed to the model.
    QList<DayCloseRecord> closes;
    for (const QJsonValue &v : *answer)
        if (const auto c = dayCloseFromJson(v.toObject()))
            closes.append(*c);
    m_model->setCloses(closes);
    int toConfirm = 0;
    for (const DayCloseRecord &c : closes)
        toConfirm += c.state == QLatin1String("closed") ? 1 : 0;
    // Five closes of which two are in state "closed" give "5 close(s), 2 to confirm."
    m_status->setText(
        closes.isEmpty()
            ? QStringLiteral("No day closes in this period.")
            : QStringLiteral("%1 close(s), %2 to confirm.").arg(closes.size()).arg(toConfirm));
}

// Returns null when nothing is selected. The pointer leads into the model's list, so callers must
// copy what they need before a wait, during which a load may replace that list.
const DayCloseRecord *DayClosesScreen::selected() const
{
    const QModelIndexList rows = m_view->selectionModel()->selectedRows();
    // The row is also checked against the list's length, in case the selection still names a row
    // that the list no longer has.
    if (rows.isEmpty() || rows.first().row() >= m_model->closes().size())
        return nullptr;
    return &m_model->closes()[rows.first().row()];
}

// A "closed" row can be confirmed or reopened, a "confirmed" one only reopened, and a "reopened"
// one neither. Printing needs just a selected row and stays possible while a decision is being
// sent.
void DayClosesScreen::updateButtons()
{
    const DayCloseRecord *c = selected();
    m_confirm->setEnabled(!m_busy && c && c->state == QLatin1String("closed"));
    m_reopen->setEnabled(!m_busy && c && c->state != QLatin1String("reopened"));
    m_print->setEnabled(c != nullptr);
}

QCoro::Task<void> DayClosesScreen::confirmSelected()
{
    co_await decide(false, QString());
}

// Asks for the reason in a dialog and then passes it to decide(). The name and date are put into
// the text before the wait, while the selected record is still valid.
QCoro::Task<void> DayClosesScreen::reopenSelected()
{
    QPointer<DayClosesScreen> self(this);
    const DayCloseRecord *c = selected();
    if (!c || m_busy)
        co_return;
    auto *ask = new AlertDialog(QStringLiteral("Reopen the day"),
                                {QStringLiteral("Cancel"), QStringLiteral("Reopen")}, this);
    ask->setObjectName(QStringLiteral("reopenDialog"));
    ask->addText(QStringLiteral("Open %1's day of %2 again? They count the drawer again and close "
                                "it anew; this close stays on record as reopened.")
                     .arg(c->userName, c->date.toString(Qt::ISODate)));
    auto *reason = new QLineEdit(ask);
    reason->setObjectName(QStringLiteral("reopenReason"));
    reason->setAccessibleName(QStringLiteral("Reason"));
    reason->setPlaceholderText(QStringLiteral("The reason (required)"));
    reason->setMaxLength(2000);
    ask->content()->addWidget(reason);
    QString answer;
    QString why;
    // The same dialog is asked again while Reopen is pressed with a blank reason, so "   " trims
    // to nothing and brings it back. Cancel ends the loop whatever was typed.
    do {
        answer = co_await ask->ask();
        if (!self)
            co_return;
        why = reason->text().trimmed();
    } while (answer == QLatin1String("Reopen") && why.isEmpty());
    // The reason was copied into why above, so the dialog and its line edit can go.
    ask->deleteLater();
    if (answer != QLatin1String("Reopen"))
        co_return;
    co_await decide(true, why);
}

// Sends one decision for the selected close. The reason is taken by value so that it lives in the
// coroutine for as long as the request runs.
QCoro::Task<void> DayClosesScreen::decide(bool reopen, QString reason)
{
    QPointer<DayClosesScreen> self(this);
    const DayCloseRecord *c = selected();
    if (!c || m_busy)
        co_return;
    // The id is copied because c may dangle once a load replaces the list during the wait.
    const qint64 id = c->id;
    // Set before sending, so a second click finds m_busy and returns. It is cleared after the
    // answer, on failure as well as success.
    m_busy = true;
    updateButtons();
    ApiResult<QJsonObject> answer;
    if (reopen)
        answer = co_await m_client->reopen(id, reason);
    else
        answer = co_await m_client->confirm(id);
    if (!self)
        co_return;
    m_busy = false;
    if (!answer) {
        showToast((reopen ? QStringLiteral("Could not reopen the day: ")
                          : QStringLiteral("Could not confirm the close: ")) +
                      answer.error,
                  ToastKind::Error);
        updateButtons();
        // HTTP 409 means the request conflicts with the close's current state on the server, so
        // the list is fetched again to show that state.
        if (answer.status == 409)
            load();
        co_return;
    }
    // An answer that cannot be read as a close leaves the row as it was.
    if (const auto updated = dayCloseFromJson(*answer))
        m_model->replace(*updated);
    showToast(reopen ? QStringLiteral("Day opened again") : QStringLiteral("Close confirmed"),
              ToastKind::Success);
    updateButtons();
}

void DayClosesScreen::printSelected()
{
    const DayCloseRecord *c = selected();
    if (!c)
        return;
    // The print callback captures its own copy, so it does not depend on the model's list or on
    // the selection.
    const DayCloseRecord close = *c;
    printWithLetterhead(
        this, PrintJob{dayCloseTitle(close), dayClosePdfFileName(close)},
        [close](QPrinter &printer) { paintDayClose(printer, close, lastKnownSchool()); });
}

} // namespace korvane
