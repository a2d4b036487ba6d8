/*
 * Draws the sign-in page and takes a user from typed credentials to the landing page of their
 * role. Signing in is one coroutine: it locks the button, waits for the server, shows the outcome,
 * and after a short pause looks up the role and replaces this page in the navigator. Since the
 * page may be destroyed or left during a wait, its existence is checked after each one, and
 * navigation goes ahead only while it is still the current page. The busy state and the message
 * each have one setter that keeps the stored value and the widgets in step.
 */
#include "login_screen.h"
#include "ui/field_icons.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "core/log.h"
#include "core/roles.h"
#include "net/api_service.h"
#include "ui/damaged_files_notice.h"
#include "ui/icons.h"
#include "ui/message_box.h"
#include "ui/navigator.h"
#include "ui/spinner.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <chrono>

namespace korvane {

namespace {

const QColor signInBlue = QColor(tone::action);

// The square tile with the bank building in white on a blue gradient.
class BankTile : public QWidget {
public:
    explicit BankTile(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("bankTile"));
        setFixedSize(80, 80);
    }

protected:
    // Paints the gradient from the top left to the bottom right corner, then the icon over it.
    // With a tile of 80 and an icon of 44 the margin is 18; the icon is drawn at x 18 and y 17,
    // one pixel above the exact middle.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, signInBlue);
        g.setColorAt(1, QColor(tone::logoDeep));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(rect(), radius::large, radius::large);
        const int icon = 44;
        p.drawPixmap((width() - icon) / 2, (height() - icon) / 2 - 1,
                     paintIcon(IconKind::Bank, Qt::white, icon));
    }
};

// Creates a field with its icon inside the leading edge. The object name matters beyond lookup:
// the page's style sheet selects the password field by it.
QLineEdit *makeField(QWidget *parent, const QString &name, IconKind icon)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setMinimumHeight(52);
    field->addAction(themedIcon(icon, QColor(tone::systemGrey), 20), QLineEdit::LeadingPosition);
    return field;
}

// The fieldLabel property is what the style sheet matches, so one rule styles the labels of both
// fields without naming them.
QLabel *makeFieldLabel(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("fieldLabel", true);
    return label;
}

} // namespace

// Builds the page and its style sheet. The eleven single arg calls fill %1 to %11 in order, since
// each replaces the lowest number left, and the final call fills %12 to %21 at once; a new
// placeholder must keep that order. A focused field has a 2px border and 11px padding instead of
// 1px and 12px, 13px either way, so its text doesn't shift.
LoginScreen::LoginScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Sign In"), parent), m_api(api)
{
    setObjectName(QStringLiteral("loginScreen"));
    // One style sheet for the whole page: parsed once, however many widgets it styles.
    setStyleSheet(
        QStringLiteral(
            "QWidget#loginBackground { background-color: %12; }"
            "QFrame#loginCard { background-color: white; border: 1px solid %13;"
            " border-radius: %1px; }"
            "QLabel#loginTitle { color: %14; font-size: %2px; font-weight: 700; }"
            "QLabel#loginSubtitle { color: %15; font-size: %3px; }"
            "QLabel[fieldLabel=\"true\"] { color: %16; font-size: %4px; font-weight: 600; }"
            "QLineEdit { border: 1px solid %17; border-radius: %5px; padding: 0 12px;"
            " background: %18; font-size: %6px; }"
            "QLineEdit:focus { border: 2px solid %19; padding: 0 11px; background: white; }"
            "QLineEdit#passwordField { lineedit-password-character: 8226; }"
            "QPushButton#signInButton { background-color: %19; color: white; border: none;"
            " border-radius: %7px; font-size: %8px; font-weight: 600; }"
            "QPushButton#signInButton:hover { background-color: %20; }"
            "QPushButton#signInButton:pressed { background-color: %21; }"
            "QPushButton#signInButton:disabled { background-color: rgba(0, 122, 255, 128); }"
            "QLabel#poweredByLabel { color: %15; font-size: %9px; }"
            "QFrame#logoFrame { background-color: white; border-radius: %10px; }"
            "QLabel#logoFallbackText { color: %19; font-size: %11px; font-weight: 800; }")
            .arg(radius::tallPill)
            .arg(type::display.px)
            .arg(type::subheading.px)
            .arg(type::body.px)
            .arg(radius::band)
            .arg(type::button.px)
            .arg(radius::panel)
            .arg(type::heading.px)
            .arg(type::detail.px)
            .arg(radius::band)
            .arg(type::hero.px)
            .arg(tone::loginWash.css(), tone::line.css(), tone::systemInk.css(),
                 tone::systemGrey.css(), tone::labelInk.css(), tone::loginFieldLine.css(),
                 tone::loginFieldWash.css(), tone::action.css(), tone::actionHover.css(),
                 tone::signInPressed.css()));

    // The content scrolls when the window is too small for it, and the resizable setting lets the
    // background fill the view when there is room.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("loginScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *background = new QWidget(scroll);
    background->setObjectName(QStringLiteral("loginBackground"));
    scroll->setWidget(background);

    // The card.
    auto *card = new QFrame(background);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setMaximumWidth(460);
    // The card grows in width up to its maximum but takes no more height than its content needs;
    // spare height goes to the stretches above and below it.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    auto *tile = new BankTile(card);

    auto *title = new QLabel(QStringLiteral("Korvane Management"), card);
    title->setObjectName(QStringLiteral("loginTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);

    auto *subtitle = new QLabel(QStringLiteral("Sign in to continue"), card);
    subtitle->setObjectName(QStringLiteral("loginSubtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setAlignment(Qt::AlignCenter);

    m_username = makeField(card, QStringLiteral("usernameField"), IconKind::Person);
    m_username->setAccessibleName(QStringLiteral("Username"));
    nameFieldIcons(m_username, QStringLiteral("Username"));
    m_password = makeField(card, QStringLiteral("passwordField"), IconKind::Lock);
    m_password->setAccessibleName(QStringLiteral("Password"));
    nameFieldIcons(m_password, QStringLiteral("Password"));
    // Only the display is masked; text() still returns what was typed, which signIn passes on.
    m_password->setEchoMode(QLineEdit::Password);
    // Echoed as "•" whatever the style would pick (set in the page's style sheet).

    // Typing starts in the user name, before any click.
    setFirstFocus(m_username);
    // Enter in the user name moves on; Enter in the password only ends editing.
    connect(m_username, &QLineEdit::returnPressed, m_password, [this] { m_password->setFocus(); });
    connect(m_password, &QLineEdit::returnPressed, m_password,
            [this] { m_password->clearFocus(); });

    m_signIn = new QPushButton(QStringLiteral("Sign In"), card);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_signIn->setFixedHeight(56);
    m_signIn->setCursor(Qt::PointingHandCursor);
    m_signIn->setAutoDefault(false);
    // The spinner is a child of the button and centred by a layout inside it, so it takes the
    // place of the caption, which setBusy blanks while it is shown.
    m_spinner = new Spinner(Qt::white, 22, m_signIn);
    m_spinner->setObjectName(QStringLiteral("signInSpinner"));
    m_spinner->hide();
    auto *spinnerRow = new QHBoxLayout(m_signIn);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    connect(m_signIn, &QPushButton::clicked, this, [this] { signIn(); });

    // Shared by errors and the success message. It is hidden until setMessage gets a text that
    // isn't empty.
    m_messageBox = new MessageBox(card);
    m_messageBox->hide();

    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(32, 36, 32, 32);
    cardLayout->setSpacing(0);
    cardLayout->addWidget(tile, 0, Qt::AlignHCenter);
    cardLayout->addSpacing(20);
    cardLayout->addWidget(title);
    cardLayout->addSpacing(6);
    cardLayout->addWidget(subtitle);
    cardLayout->addSpacing(28);
    cardLayout->addWidget(makeFieldLabel(card, QStringLiteral("Username")));
    cardLayout->addSpacing(6);
    cardLayout->addWidget(m_username);
    cardLayout->addSpacing(16);
    cardLayout->addWidget(makeFieldLabel(card, QStringLiteral("Password")));
    cardLayout->addSpacing(6);
    cardLayout->addWidget(m_password);
    cardLayout->addSpacing(24);
    cardLayout->addWidget(m_signIn);
    cardLayout->addWidget(m_messageBox);

    // "Powered by" and the maker's logo, or its name when the image is missing.
    auto *powered = new QLabel(QStringLiteral("Powered by"), background);
    powered->setObjectName(QStringLiteral("poweredByLabel"));
    powered->setTextFormat(Qt::PlainText);
    powered->setAlignment(Qt::AlignCenter);

    auto *logoFrame = new QFrame(background);
    logoFrame->setObjectName(QStringLiteral("logoFrame"));
    auto *logo = new QLabel(logoFrame);
    logo->setObjectName(QStringLiteral("logoLabel"));
    logo->setAlignment(Qt::AlignCenter);
    // A null image means no usable logo was found in any of the places searched.
    const QPixmap image = loadLogo();
    if (!image.isNull()) {
        // Only the height is fixed; the width follows from the image's proportions.
        logo->setPixmap(image.scaledToHeight(48, Qt::SmoothTransformation));
    } else {
        // The label is renamed so that the style sheet's rule for the fallback text applies to it.
        logo->setObjectName(QStringLiteral("logoFallbackText"));
        logo->setTextFormat(Qt::PlainText);
        logo->setText(QStringLiteral("Dovrick"));
    }
    auto *logoLayout = new QHBoxLayout(logoFrame);
    logoLayout->setContentsMargins(20, 10, 20, 10);
    logoLayout->addWidget(logo);

    auto *column = new QVBoxLayout(background);
    column->setContentsMargins(24, 32, 24, 32);
    column->setSpacing(0);
    column->addStretch(1);
    // The card takes the width it may have, up to its maximum.
    auto *cardRow = new QHBoxLayout;
    // The stretches of 1, 100 and 1 give the card nearly all the width until it reaches 460
    // pixels; beyond that the two sides share the rest equally and keep it centred.
    cardRow->addStretch(1);
    cardRow->addWidget(card, 100);
    cardRow->addStretch(1);
    column->addLayout(cardRow);
    column->addSpacing(28);
    column->addWidget(powered);
    column->addSpacing(8);
    column->addWidget(logoFrame, 0, Qt::AlignHCenter);
    column->addStretch(1);
    card->setMinimumWidth(320);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The notice stands above the scroll area, so it doesn't scroll away with the card.
    layout->addWidget(new DamagedFilesNotice(this));
    layout->addWidget(scroll);
}

// Tries the places in order and returns the first image that loads, or a null pixmap if none does.
// The caller then shows a text instead.
QPixmap LoginScreen::loadLogo()
{
    // Bundled resource first, then the asset folder next to the program or in the working
    // folder.
    const QString rel = QString::fromLatin1(logoAsset);
    // Resource paths leave out the leading "assets/" folder, so its length is cut from the path:
    // "assets/a/b.png" is looked up as ":/a/b.png". The two disk candidates keep the full relative
    // path.
    const QStringList candidates = {
        QStringLiteral(":/") + rel.mid(QStringLiteral("assets/").size()),
        QCoreApplication::applicationDirPath() + QStringLiteral("/") + rel,
        QDir::currentPath() + QStringLiteral("/") + rel,
    };
    // Existing isn't enough: a file that can't be decoded gives a null pixmap, and the search goes
    // on to the next candidate.
    for (const QString &path : candidates) {
        if (QFile::exists(path)) {
            QPixmap pm(path);
            if (!pm.isNull())
                return pm;
        }
    }
    return {};
}

// An empty message hides the box, which is how signIn removes the result of the previous attempt.
void LoginScreen::setMessage(const QString &message)
{
    m_messageText = message;
    m_messageBox->setMessage(message);
    m_messageBox->setVisible(!message.isEmpty());
}

// Sets the flag signIn tests along with the button's look, so the lock and what the user sees
// can't differ.
void LoginScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_signIn->setEnabled(!busy);
    m_signIn->setText(busy ? QString() : QStringLiteral("Sign In"));
    m_spinner->setVisible(busy);
}

// True as well when there is no navigator, so a page used on its own counts as shown. The
// comparison is with the host page, the entry the navigator holds.
bool LoginScreen::isShownInNavigator()
{
    Navigator *nav = navigator();
    return !nav || nav->current() == hostPage();
}

// Returns at once while an attempt is running. A failed login ends with the server's error on show
// and the button enabled again; a successful one goes on to the role and the landing page.
QCoro::Task<void> LoginScreen::signIn()
{
    if (m_busy)
        co_return;
    setBusy(true);
    setMessage({});
    QPointer<LoginScreen> self(this);
    // Spaces around the user name are dropped, but the password is sent exactly as typed, since
    // spaces may belong to it.
    const ApiResult<QString> result =
        co_await m_api.login(m_username->text().trimmed(), m_password->text());
    if (!self)
        co_return;
    setMessage(result ? QStringLiteral("Login successful") : result.error);
    setBusy(false);
    // If another page has come to the front while the login was running, replacing the current
    // page would remove that one, so the flow stops here.
    if (!result || !isShownInNavigator())
        co_return;

    // The pause lets the success message be painted before the page is replaced. The user can
    // leave during it, so both checks are repeated afterwards.
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    if (!self || !isShownInNavigator())
        co_return;
    const QString role = m_api.getRole().value_or(QString());
    // Makes the lookup independent of case and outer spaces: " Bursar " becomes "bursar". A role
    // made up only of spaces becomes empty and is treated as missing.
    const QString lowered = role.toLower().trimmed();
    qCDebug(lcAuth).noquote() << QStringLiteral("DEBUG: Login successful - Role retrieved: \"%1\" "
                                                "(lowercase/trimmed: \"%2\")")
                                     .arg(role, lowered);
    // Without a role there is no landing page to choose, so the user stays here and the success
    // message is replaced by the error.
    if (lowered.isEmpty()) {
        qCWarning(lcAuth).noquote()
            << QStringLiteral("DEBUG: ERROR - Role is empty! Backend not returning role.");
        setMessage(QStringLiteral("Login error: No role assigned. Contact administrator."));
        co_return;
    }
    const LandingRoute landing = landingRouteForRole(lowered);
    qCInfo(lcAuth).noquote() << landing.logLine;
    // The signal goes out before the navigation and also when there is no navigator, so a listener
    // learns the route in either case.
    emit landingRouteChosen(landing.route);
    if (Navigator *nav = navigator())
        nav->replaceNamed(landing.route);
}

} // namespace korvane
