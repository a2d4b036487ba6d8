/*
 * Lists user accounts as cards and lets them be disabled or enabled. load() fetches the accounts
 * into m_users, and render() rebuilds the cards from that array and from m_loading and m_busy, so
 * a change of state shows up after the next render(). A card's button goes through
 * requestActive(), which asks before disabling, to setActive(), which sends the change and puts
 * the server's answer into m_users. The coroutines hold a QPointer to the screen, because it may
 * be closed while a request is on its way.
 */
#include "staff_list_screen.h"

#include "core/json_util.h"
#include "net/api_service.h"
#include "ui/app_bar.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"
#include "ui/spinner.h"
#include "ui/theme.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// The values are positions in m_body: the constructor inserts the three pages in this order, and a
// page added in between has to be added here too.
enum BodyIndex { LoadingBody, FailedBody, ListBody };

// A name of blanks alone counts as missing, and the username stands in for it.
QString displayName(const QJsonObject &user)
{
    const QString name = jsonText(user.value(QLatin1String("name"))).trimmed();
    return name.isEmpty() ? jsonText(user.value(QLatin1String("username"))) : name;
}

// toBool(true) also gives true for null or a value that is no bool, so an account shows as
// disabled only on a JSON false.
bool isActive(const QJsonObject &user)
{
    // Servers that keep no such flag have every account active.
    return user.value(QLatin1String("is_active")).toBool(true);
}

// Raises the first letter and leaves the rest: "admin" becomes "Admin".
QString roleText(const QString &role)
{
    return role.isEmpty() ? role : role.left(1).toUpper() + role.mid(1);
}

} // namespace

StaffListScreen::StaffListScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Staff Accounts"), parent), m_api(api)
{
    setObjectName(QStringLiteral("staffListScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    layout->addWidget(bar);
    QToolButton *refresh = addBarAction(bar, QStringLiteral("refreshAction"),
                                        QStringLiteral("Refresh"), Glyph::Refresh);

    m_body = new QStackedWidget(this);
    layout->addWidget(m_body, 1);

    auto *loading = new QWidget(m_body);
    auto *ll = new QVBoxLayout(loading);
    addLoadingState(ll, loading, AppThemes::lightTheme().primary);
    m_body->insertWidget(LoadingBody, loading);

    const LoadFailedState failed = loadFailedState(m_body, QStringLiteral("Could not load staff"));
    m_failedReason = failed.reason;
    m_body->insertWidget(FailedBody, failed.widget);

    const CardColumn column = cardColumn(m_body, QMargins(16, 16, 16, 16));
    m_listHost = column.body;
    m_listHost->setObjectName(QStringLiteral("staffList"));
    m_listLayout = column.layout;
    m_listLayout->setSpacing(10);
    m_body->insertWidget(ListBody, column.scroll);

    connect(refresh, &QToolButton::clicked, this, [this] { load(); });
    connectRetry(failed, this, m_api, [this] { load(); });
    // m_loading starts as true and m_users is empty, so this first call puts up the loading page
    // before any request is made.
    render();
}

void StaffListScreen::beginLoading()
{
    load();
}

// During a reload the old cards stay on screen, because render() turns to the loading page only
// while there are no users.
QCoro::Task<void> StaffListScreen::load()
{
    QPointer<StaffListScreen> self(this);
    m_loading = true;
    render();
    const ApiResult<QJsonArray> users = co_await m_api.getUsers();
    if (!self)
        co_return;
    // 0 stands for "not known yet". Once the id is found, later loads skip this request; if the
    // profile cannot be read, the list is still shown and the next load asks again.
    if (users && m_ownId == 0) {
        // Only to leave the administrator's own account without a button; the server refuses
        // disabling it in any case.
        const ApiResult<QJsonObject> me = co_await m_api.getMyProfile();
        if (!self)
            co_return;
        if (me)
            m_ownId = me->value(QLatin1String("id")).toInteger();
    }
    // Cleared after the profile read as well, so the first cards are drawn when the user's own id
    // has been asked for.
    m_loading = false;
    if (!users) {
        // What was shown stays shown; with nothing yet, the reason and "Retry".
        if (m_users.isEmpty()) {
            m_failedReason->setText(users.error);
            m_body->setCurrentIndex(FailedBody);
        } else {
            showToast(QStringLiteral("Could not load staff: ") + users.error, ToastKind::Error);
            render();
        }
        co_return;
    }
    m_users = *users;
    render();
}

// The whole list is built anew on each call, which also brings the buttons in line with m_busy.
void StaffListScreen::render()
{
    if (m_loading && m_users.isEmpty()) {
        m_body->setCurrentIndex(LoadingBody);
        return;
    }
    clearLayout(m_listLayout);
    for (const QJsonValue &v : std::as_const(m_users))
        m_listLayout->addWidget(makeCard(v.toObject()));
    if (m_users.isEmpty())
        m_listLayout->addWidget(
            plainLabel(QStringLiteral("No staff accounts yet"), m_listHost, role::mutedText), 0,
            Qt::AlignCenter);
    // The stretch is part of the layout, so it is added again with each rebuild; it takes the
    // spare height and keeps the cards at the top.
    m_listLayout->addStretch();
    m_body->setCurrentIndex(ListBody);
}

QWidget *StaffListScreen::makeCard(const QJsonObject &user)
{
    const bool active = isActive(user);
    const qint64 id = user.value(QLatin1String("id")).toInteger();
    QFrame *card = listCard(m_listHost, QStringLiteral("staffCard"));
    card->setProperty("username", jsonText(user.value(QLatin1String("username"))));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 12, 12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = plainLabel(displayName(user), card, type::subheading.css());
    name->setObjectName(QStringLiteral("staffName"));
    texts->addWidget(name);
    QString details = QLatin1Char('@') + jsonText(user.value(QLatin1String("username"))) +
                      QStringLiteral(" · ") + roleText(jsonText(user.value(QLatin1String("role"))));
    if (const QString email = jsonText(user.value(QLatin1String("email"))); !email.isEmpty())
        details += QStringLiteral(" · ") + email;
    texts->addWidget(
        plainLabel(details, card,
                   QStringLiteral("color: %1; %2").arg(tone::subtle.css(), type::caption.css())));
    row->addLayout(texts, 1);

    // The two-string arg() fills %1 and %2 in one go, so the radius and the font that follow land
    // in %3 and %4.
    auto *state = plainLabel(active ? QStringLiteral("Active") : QStringLiteral("Disabled"), card,
                             QStringLiteral("color: %1; background: %2; border-radius: %3px; "
                                            "padding: 3px 10px; %4")
                                 .arg((active ? tone::positiveText : tone::negative).css(),
                                      (active ? tone::positiveWash : tone::negativeWash).css())
                                 .arg(radius::chip)
                                 .arg(type::caption.css()));
    state->setObjectName(QStringLiteral("staffState"));
    row->addWidget(state);

    // The user's own card ends here, before the button is made.
    if (id == m_ownId) {
        row->addWidget(plainLabel(QStringLiteral("You"), card, role::mutedText));
        return card;
    }
    auto *toggle =
        new QPushButton(active ? QStringLiteral("Disable") : QStringLiteral("Enable"), card);
    toggle->setObjectName(active ? QStringLiteral("disableButton")
                                 : QStringLiteral("enableButton"));
    toggle->setProperty(active ? "secondary" : "primary", true);
    // While one change is being sent, the buttons of all cards are off, not just the one pressed.
    toggle->setEnabled(!m_busy);
    row->addWidget(toggle);
    // Holds a copy of the account and its state as drawn, so a click asks for the opposite of what
    // the card shows. A changed account needs a new card, which render() makes.
    connect(toggle, &QPushButton::clicked, this,
            [this, user, active] { requestActive(user, !active); });
    return card;
}

void StaffListScreen::requestActive(const QJsonObject &user, bool active)
{
    if (active) {
        setActive(user, true);
        return;
    }
    // open() returns at once and the answer arrives through buttonClicked, so the box lives on the
    // heap and deletes itself on closing.
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("disableConfirm"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Disable User"));
    // A name that contains markup is shown as typed and cannot change the look of the question.
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Disable %1? They are signed out on every machine at once and "
                                "cannot sign in until an administrator enables them again. "
                                "Their records stay.")
                     .arg(displayName(user)));
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    auto *disable = box->addButton(QStringLiteral("Disable"), QMessageBox::DestructiveRole);
    disable->setObjectName(QStringLiteral("confirmDisableButton"));
    // Any other button closes the box and changes nothing.
    connect(box, &QMessageBox::buttonClicked, this, [this, user, disable](QAbstractButton *b) {
        if (b == disable)
            setActive(user, false);
    });
    box->open();
}

// The account is taken by value on purpose: render() below replaces the cards, and the click
// handler that held the original may go with its button while the request still needs the id and
// the name.
QCoro::Task<void> StaffListScreen::setActive(QJsonObject user, bool active)
{
    QPointer<StaffListScreen> self(this);
    // A second request during a running one is dropped without a message.
    if (m_busy)
        co_return;
    m_busy = true;
    render();
    const ApiResult<QJsonObject> result =
        co_await m_api.setUserActive(jsonText(user.value(QLatin1String("id"))), active);
    if (!self)
        co_return;
    // Must come before the render() calls below, or the new cards would be drawn with their
    // buttons off.
    m_busy = false;
    if (!result) {
        showToast((active ? QStringLiteral("Could not enable %1: ")
                          : QStringLiteral("Could not disable %1: "))
                          .arg(displayName(user)) +
                      result.error,
                  ToastKind::Error);
        // m_users was not touched, so the card comes back in its former state with its button
        // usable again.
        render();
        co_return;
    }
    // The account as the server now has it.
    for (qsizetype i = 0; i < m_users.size(); ++i) {
        // Looked up by id and not by a remembered position, as a reload may have changed the list
        // meanwhile. If the account is no longer in it, nothing is replaced.
        if (m_users.at(i).toObject().value(QLatin1String("id")) == user.value(QLatin1String("id")))
            m_users.replace(i, *result);
    }
    render();
    showToast(active ? QStringLiteral("%1 can sign in again").arg(displayName(user))
                     : QStringLiteral("%1 is disabled and signed out").arg(displayName(user)),
              ToastKind::Success);
}

} // namespace korvane
