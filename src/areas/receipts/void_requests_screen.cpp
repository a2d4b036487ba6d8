/*
 * Lists void requests of the state chosen in a filter and lets a pending one be approved or
 * refused. Filling the model goes through load, whether it is started by the page opening, the
 * refresh button, a retry, the filter or a decision that went through, and load also picks the
 * body on show. A decision takes its record by row, asks the user, sends through VoidClient and
 * reads the list again. These coroutines are suspended while they wait, so each holds a QPointer
 * to the page and stops if the page is gone when it resumes.
 */
#include "void_requests_screen.h"

#include "areas/receipts/void_client.h"
#include "areas/receipts/void_request_list.h"
#include "core/json_util.h"
#include "core/money.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/list_page.h"
#include "ui/reason_dialog.h"
#include "ui/theme.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Page numbers of m_body. insertWidget appends when the index is past the end, so the pages must
// be added in this order.
enum BodyIndex { LoadingBody, FailedBody, EmptyBody, ListBody };

QString receiptOf(const QJsonObject &request)
{
    return jsonText(request.value(QLatin1String("receipt_number"))) + QStringLiteral(" (") +
           Money::fromJson(request.value(QLatin1String("amount"))).display() +
           QStringLiteral(", ") + jsonText(request.value(QLatin1String("student_name"))) + u')';
}

} // namespace

// Builds the page without reading anything; beginLoading starts the first read. The model and the
// delegate are children of the page, since a view owns neither.
VoidRequestsScreen::VoidRequestsScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Void Requests"), parent), m_api(api),
      m_voids(std::make_unique<VoidClient>(api)), m_model(new VoidRequestModel(this)),
      m_delegate(new VoidRequestDelegate(this))
{
    setObjectName(QStringLiteral("voidRequestsScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    layout->addWidget(bar);
    QToolButton *refresh = addBarAction(bar, QStringLiteral("refreshAction"),
                                        QStringLiteral("Refresh"), Glyph::Refresh);
    addCommand(PageCommand::Refresh, refresh);

    auto *band = headerBand(this);
    auto *bl = new QHBoxLayout(band);
    bl->setContentsMargins(16, 10, 16, 10);
    auto *label = new QLabel(QStringLiteral("Show"), band);
    m_state = new QComboBox(band);
    m_state->setObjectName(QStringLiteral("stateFilter"));
    m_state->addItem(QStringLiteral("Waiting for a decision"), QStringLiteral("pending"));
    m_state->addItem(QStringLiteral("Approved"), QStringLiteral("approved"));
    m_state->addItem(QStringLiteral("Refused"), QStringLiteral("refused"));
    label->setBuddy(m_state);
    bl->addWidget(label);
    bl->addWidget(m_state);
    bl->addStretch();
    layout->addWidget(band);

    m_body = new QStackedWidget(this);
    layout->addWidget(m_body, 1);
    auto *loading = new QWidget(m_body);
    auto *ll = new QVBoxLayout(loading);
    addLoadingState(ll, loading, AppThemes::lightTheme().primary);
    m_body->insertWidget(LoadingBody, loading);
    const LoadFailedState failed =
        loadFailedState(m_body, QStringLiteral("Could not load void requests"));
    m_failedReason = failed.reason;
    m_body->insertWidget(FailedBody, failed.widget);
    QVBoxLayout *el = nullptr;
    QWidget *empty = emptyState(m_body, QStringLiteral("No void requests"), &el);
    m_emptyTitle = new QLabel(empty);
    m_emptyTitle->setObjectName(QStringLiteral("emptyText"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    role::setRole(m_emptyTitle, role::mutedText);
    el->addWidget(m_emptyTitle);
    el->addStretch();
    m_body->insertWidget(EmptyBody, empty);

    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("voidRequestList"));
    m_list->setStyleSheet(QStringLiteral("QListView#voidRequestList { background: %1; border: "
                                         "none; padding: 16px; }")
                              .arg(tone::pageWash.css()));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_body->insertWidget(ListBody, m_list);

    connect(refresh, &QToolButton::clicked, this, [this] { load(); });
    connectRetry(failed, this, m_api, [this] { load(); });
    // Connected after the items are in: the first addItem makes index 0 current and emits this
    // signal, which would start a read while the page is still being built.
    connect(m_state, &QComboBox::currentIndexChanged, this, [this] { load(); });
    connect(m_delegate, &VoidRequestDelegate::approveClicked, this,
            [this](int row) { approve(row); });
    connect(m_delegate, &VoidRequestDelegate::refuseClicked, this,
            [this](int row) { refuse(row); });
    m_body->setCurrentIndex(LoadingBody);
}

// Defined here, where VoidClient is a complete type: the header just declares it, and unique_ptr
// needs the whole type to delete it.
VoidRequestsScreen::~VoidRequestsScreen() = default;

void VoidRequestsScreen::beginLoading()
{
    load();
}

QString VoidRequestsScreen::state() const
{
    return m_state->currentData().toString();
}

void VoidRequestsScreen::setState(const QString &state)
{
    // findData gives -1 for an unknown state, which becomes 0, the pending ones. A change of index
    // starts a load through its signal; setting the state already shown does not.
    m_state->setCurrentIndex(std::max(0, m_state->findData(state)));
}

QCoro::Task<void> VoidRequestsScreen::load()
{
    QPointer self(this);
    m_loading = true;
    // Rows already there stay on show during a new read; the loading body is for an empty model.
    if (m_model->totalCount() == 0)
        m_body->setCurrentIndex(LoadingBody);
    const QString asked = state();
    const ApiResult<QJsonArray> result = co_await m_voids->requests(asked);
    if (!self)
        co_return;
    // A later choice of the filter has its own read on the way.
    if (asked != state())
        co_return;
    // Reached by an answer for the state still chosen. One dropped above leaves m_loading as it
    // is, for the later read to clear.
    m_loading = false;
    if (!result.ok()) {
        if (m_model->totalCount() == 0) {
            m_failedReason->setText(result.unreachable
                                        ? QStringLiteral("The server cannot be reached: void "
                                                         "requests are read from the server.")
                                        : result.error);
            m_body->setCurrentIndex(FailedBody);
        } else {
            showToast(QStringLiteral("Could not load void requests: ") + result.error,
                      ToastKind::Error);
        }
        co_return;
    }
    QList<QJsonObject> rows;
    // The value is read after ok() was checked. An element that is no object becomes an empty
    // record, which approve and refuse ignore.
    for (const QJsonValue &v : *result.value)
        rows.append(v.toObject());
    m_model->setRequests(rows);
    m_emptyTitle->setText(asked == QLatin1String("pending")
                              ? QStringLiteral("No void is waiting for a decision.")
                              : QStringLiteral("None yet."));
    m_body->setCurrentIndex(rows.isEmpty() ? EmptyBody : ListBody);
}

// Covers the sending of a decision: m_busy turns away a second one, whoever calls, and the list
// takes no clicks meanwhile.
void VoidRequestsScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_list->setEnabled(!busy);
}

QCoro::Task<void> VoidRequestsScreen::approve(int row)
{
    // A copy, taken before the first wait: the list may be read again meanwhile, and the row then
    // stand for another request.
    const QJsonObject request = m_model->recordAt(row);
    if (m_busy || request.isEmpty())
        co_return;
    QPointer self(this);
    // On the heap: the page may be closed while the question waits.
    QPointer<AlertDialog> confirm = new AlertDialog(
        QStringLiteral("Approve void"), {QStringLiteral("Cancel"), QStringLiteral("Approve")}, this,
        std::pair{Glyph::Warning, tone::negativeBright.color()});
    confirm->setObjectName(QStringLiteral("approveConfirm"));
    confirm->addText(
        QStringLiteral("Receipt %1 will be voided today, for the reason given: "
                       "\"%2\". Its number stays, marked void.")
            .arg(receiptOf(request), jsonText(request.value(QLatin1String("reason")))));
    const QString pressed = co_await confirm->ask();
    // The dialog is a child of the page and goes with it, so either pointer may be null after the
    // wait.
    if (!self || !confirm)
        co_return;
    confirm->deleteLater();
    // Compared with the button's label, so the two texts must stay the same; any other answer
    // sends nothing.
    if (pressed != QLatin1String("Approve"))
        co_return;
    setBusy(true);
    const ApiResult<QJsonObject> result =
        co_await m_voids->approve(request.value(QLatin1String("id")).toInteger());
    if (!self)
        co_return;
    // After the check of self, since setBusy touches the list. A failure leaves the rows as they
    // are, so the button can be pressed again.
    setBusy(false);
    if (!result.ok()) {
        showToast(QStringLiteral("The void was not approved: ") + VoidClient::failureText(result),
                  ToastKind::Error);
        co_return;
    }
    showToast(QStringLiteral("Receipt %1 voided")
                  .arg(jsonText(request.value(QLatin1String("receipt_number")))),
              ToastKind::Success);
    // Reads whichever state the filter holds by now, which may not be the one the row came from.
    co_await load();
}

QCoro::Task<void> VoidRequestsScreen::refuse(int row)
{
    const QJsonObject request = m_model->recordAt(row);
    if (m_busy || request.isEmpty())
        co_return;
    QPointer self(this);
    ReasonQuestion question{QStringLiteral("Refuse void"),
                            QStringLiteral("Receipt %1 stays as it is. The clerk sees your note.")
                                .arg(receiptOf(request)),
                            QStringLiteral("Why the void is refused"), QStringLiteral("Refuse")};
    const std::optional<QString> note = co_await askReason(this, std::move(question));
    // An empty optional ends it here with nothing sent; past this line there is a note to read.
    if (!self || !note)
        co_return;
    setBusy(true);
    const ApiResult<QJsonObject> result =
        co_await m_voids->refuse(request.value(QLatin1String("id")).toInteger(), *note);
    if (!self)
        co_return;
    setBusy(false);
    if (!result.ok()) {
        showToast(QStringLiteral("The request was not refused: ") + VoidClient::failureText(result),
                  ToastKind::Error);
        co_return;
    }
    showToast(QStringLiteral("Void refused"), ToastKind::Success);
    co_await load();
}

} // namespace korvane
