/*
 * Lets a signed-in administrator create a clerk or bursar account from a form on a card. submit()
 * checks the e-mail address and the password, sends the fields through the API service and sorts
 * the answer by its text: registered, registered on this machine only, or refused. The same texts
 * choose the colour and icon of the message box, so their wording ties submit() and messageStyle()
 * together. While the request is under way m_busy blocks a second one, and the page may be gone by
 * the time the answer comes.
 */
#include "register_user_screen.h"
#include "ui/field_icons.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "core/contact_rules.h"
#include "core/password_rules.h"
#include "net/api_service.h"
#include "ui/form_combo_box.h"
#include "ui/glyphs.h"
#include "ui/icons.h"
#include "ui/spinner.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

const QColor blue = QColor(tone::brand);
const QColor iconGrey = QColor(tone::systemGrey);

// Both texts are compared with the message of the registration result, so they must match it
// letter for letter. The first is also the beginning of the second, which matters wherever only
// the start of a message is tested.
const QString kRegistered = QStringLiteral("User registered");
const QString kRegisteredOffline = QStringLiteral("User registered (offline mode)");

// The square tile with the person-add icon in white on a blue gradient.
class PersonAddTile : public QWidget {
public:
    explicit PersonAddTile(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("personAddTile"));
        setFixedSize(72, 72);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The gradient runs from the top left to the bottom right corner.
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, blue);
        g.setColorAt(1, tone::gradeBlue);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(rect(), radius::avatar, radius::avatar);
        const int icon = 40;
        // Centres the icon: in the 72 pixel tile, (72 - 40) / 2 leaves 16 pixels on each side.
        p.drawPixmap((width() - icon) / 2, (height() - icon) / 2,
                     paintGlyph(Glyph::PersonAdd, Qt::white, icon));
    }
};

// The style sheet takes the platform's arrow away; a chevron shows that the role opens a list.
class RoleComboBox : public FormComboBox {
public:
    using FormComboBox::FormComboBox;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The box and its text are painted first, so that the chevron lies on top of them.
        QComboBox::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(iconGrey, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The chevron is centred 20 pixels from the right edge, inside the 28 pixels the style
        // sheet gives the drop-down. In a box of 300 by 48 the centre is (280, 24), and the line
        // runs from (275, 21.5) down to (280, 26.5) and up to (285, 21.5).
        const QPointF c(width() - 20, height() / 2.0);
        QPainterPath chevron;
        chevron.moveTo(c + QPointF(-5, -2.5));
        chevron.lineTo(c + QPointF(0, 2.5));
        chevron.lineTo(c + QPointF(5, -2.5));
        p.drawPath(chevron);
    }
};

// Makes one input line with an icon in front. The hint is the placeholder and also the accessible
// name, since the caption above the field is a separate label that is not tied to it.
QLineEdit *makeField(QWidget *parent, const QString &name, const QString &hint, const QIcon &icon)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setMinimumHeight(48);
    field->addAction(icon, QLineEdit::LeadingPosition);
    field->setAccessibleName(hint);
    nameFieldIcons(field, hint);
    return field;
}

// A label with an object name is styled by that name; one without gets the fieldLabel property,
// which the style sheet matches for the captions above the fields.
QLabel *makeLabel(QWidget *parent, const QString &text, const char *objectName = nullptr)
{
    auto *label = new QLabel(text, parent);
    // Keeps text that looks like markup from being interpreted as rich text.
    label->setTextFormat(Qt::PlainText);
    if (objectName)
        label->setObjectName(QLatin1String(objectName));
    else
        label->setProperty("fieldLabel", true);
    return label;
}

} // namespace

// Begins with the offline text on purpose: messageStyle() looks at the start of a message, so the
// longer notice still gets the caution colour.
QString RegisterUserScreen::offlineNotice()
{
    return kRegisteredOffline +
           QStringLiteral(": this account exists only on this PC and cannot sign in until it "
                          "is registered on the server. Register it again once the server can "
                          "be reached.");
}

// Picks colour and icon from the start of the message. The offline test must come first, because
// "User registered (offline mode)" also starts with "User registered" and would otherwise turn
// green. Whatever matches neither, such as "Registration failed: ...", is shown as an error.
MessageStyle RegisterUserScreen::messageStyle(const QString &message)
{
    // An account kept only on this machine is not a success anyone can sign in with.
    if (message.startsWith(kRegisteredOffline))
        return {tone::cautionLight.color(), IconKind::Info};
    // Only the success text is green: a refusal whose server text happens to say
    // "registered" ("already registered") must not look like a success.
    if (message.startsWith(kRegistered))
        return {QColor(tone::positiveBright), IconKind::Check};
    return {QColor(tone::negativeSystem), IconKind::Error};
}

// Builds the title bar and, below it, a scrolling area with the form card. The fields are created
// in the order in which they appear, which also gives the order of the Tab key.
RegisterUserScreen::RegisterUserScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Register User"), parent), m_api(api)
{
    setObjectName(QStringLiteral("registerUserScreen"));
    // The nine single arg calls fill %1 to %9 with the sizes, each taking the lowest placeholder
    // left; the last call fills %10 to %19 with the colours in one go. A new size would therefore
    // shift the numbers of the colours. On focus the border grows from 1 to 2 pixels and the
    // padding shrinks from 12 to 11, so the text does not move.
    setStyleSheet(
        QStringLiteral(
            "QFrame#registerTitleBar { background-color: white; border-bottom: 1px solid %10; }"
            "QLabel#registerTitle { color: %11; font-size: %1px; font-weight: 600; }"
            "QToolButton#registerBack { border: none; background: transparent; }"
            "QWidget#registerBackground { background-color: %12; }"
            "QFrame#registerCard { background-color: white; border: 1px solid %10;"
            " border-radius: %2px; }"
            "QLabel#registerHeading { color: %13; font-size: %3px; font-weight: 700; }"
            "QLabel#registerSubheading { color: %14; font-size: %4px; }"
            "QLabel[fieldLabel=\"true\"] { color: %15; font-size: %5px; font-weight: 600; }"
            "QLineEdit, QComboBox { border: 1px solid %16; border-radius: %6px; padding: 0 12px;"
            " background: %17; font-size: %7px; }"
            "QLineEdit:focus, QComboBox:focus { border: 2px solid %13; padding: 0 11px;"
            " background: white; }"
            "QLineEdit#registerPassword { lineedit-password-character: 8226; }"
            "QComboBox::drop-down { border: none; width: 28px; }"
            "QPushButton#createUserButton { background-color: %13; color: white; border: none;"
            " border-radius: %8px; font-size: %9px; font-weight: 600; }"
            "QPushButton#createUserButton:hover { background-color: %18; }"
            "QPushButton#createUserButton:pressed { background-color: %19; }"
            "QPushButton#createUserButton:disabled { background-color: rgba(30, 58, 138, 128); }")
            .arg(type::figure.px)
            .arg(radius::large)
            .arg(type::total.px)
            .arg(type::button.px)
            .arg(type::body.px)
            .arg(radius::band)
            .arg(type::button.px)
            .arg(radius::band)
            .arg(type::subheading.px)
            .arg(tone::line.css(), tone::ink.css(), tone::wash.css(), tone::brand.css(),
                 tone::muted.css(), tone::body.css(), tone::fieldLine.css(), tone::cardWash.css(),
                 tone::createHover.css(), tone::createPressed.css()));

    // The white title bar: back arrow on the left, the title centred.
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("registerTitleBar"));
    bar->setFixedHeight(56);
    m_back = new QToolButton(bar);
    m_back->setObjectName(QStringLiteral("registerBack"));
    m_back->setIcon(themedIcon(IconKind::Back, blue, 22));
    m_back->setIconSize(QSize(22, 22));
    m_back->setToolTip(tr("Back"));
    m_back->setAccessibleName(tr("Back"));
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setFixedSize(40, 40);
    connect(m_back, &QToolButton::clicked, this, [this] { finish(false); });
    auto *barTitle = makeLabel(bar, QStringLiteral("Register User"), "registerTitle");
    barTitle->setAlignment(Qt::AlignCenter);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 0, 8, 0);
    barRow->addWidget(m_back);
    barRow->addWidget(barTitle, 1);
    barRow->addSpacing(40); // balances the back arrow so the title sits in the middle

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("registerScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *background = new QWidget(scroll);
    background->setObjectName(QStringLiteral("registerBackground"));
    scroll->setWidget(background);

    auto *card = new QFrame(background);
    card->setObjectName(QStringLiteral("registerCard"));
    card->setMaximumWidth(600);
    // Wide as the space allows, up to the 600 pixels set above, but never taller than its content
    // needs.
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    auto *heading = makeLabel(card, QStringLiteral("Create New User"), "registerHeading");
    heading->setAlignment(Qt::AlignCenter);
    auto *subheading = makeLabel(card, QStringLiteral("Register staff member with system access"),
                                 "registerSubheading");
    subheading->setAlignment(Qt::AlignCenter);

    m_name = makeField(card, QStringLiteral("registerFullName"), QStringLiteral("Enter full name"),
                       themedIcon(IconKind::Person, iconGrey, 20));
    setFirstFocus(m_name);
    m_username =
        makeField(card, QStringLiteral("registerUsername"), QStringLiteral("Choose a username"),
                  QIcon(paintGlyph(Glyph::Account, iconGrey, 20)));
    m_email =
        makeField(card, QStringLiteral("registerEmail"), QStringLiteral("e.g. staff@example.com"),
                  QIcon(paintGlyph(Glyph::Envelope, iconGrey, 20)));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password = makeField(card, QStringLiteral("registerPassword"),
                           QStringLiteral("Create a secure password"),
                           themedIcon(IconKind::Lock, iconGrey, 20));
    m_password->setEchoMode(QLineEdit::Password);
    m_school =
        makeField(card, QStringLiteral("registerSchool"), QStringLiteral("Enter school name"),
                  glyphIcon(Glyph::School, iconGrey, 20));

    m_role = new RoleComboBox(card);
    m_role->setObjectName(QStringLiteral("registerRole"));
    m_role->setMinimumHeight(48);
    m_role->setIconSize(QSize(20, 20));
    // The caption is for the reader; the lower-case data beside it is what registrationBody()
    // sends as the role.
    m_role->addItem(themedIcon(IconKind::Person, blue, 20), QStringLiteral("Clerk"),
                    QStringLiteral("clerk"));
    m_role->addItem(themedIcon(IconKind::Bank, blue, 20), QStringLiteral("Bursar"),
                    QStringLiteral("bursar"));
    m_role->setCurrentIndex(0);

    m_create = new QPushButton(QStringLiteral("Create User Account"), card);
    m_create->setObjectName(QStringLiteral("createUserButton"));
    m_create->setFixedHeight(52);
    m_create->setCursor(Qt::PointingHandCursor);
    // Keeps Enter in a field from pressing the button by default if the page is shown inside a
    // dialog.
    m_create->setAutoDefault(false);
    // The spinner is a child of the button and centred by a layout inside it, so it takes the
    // place of the caption that setBusy() removes. The fixed height keeps the button from
    // shrinking meanwhile.
    m_spinner = new Spinner(Qt::white, 20, m_create);
    m_spinner->setObjectName(QStringLiteral("createUserSpinner"));
    m_spinner->hide();
    auto *spinnerRow = new QHBoxLayout(m_create);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    connect(m_create, &QPushButton::clicked, this, [this] { submit(); });

    m_messageBox = new MessageBox(card);
    m_messageBox->hide();

    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(32, 32, 32, 32);
    cardLayout->setSpacing(0);
    cardLayout->addWidget(new PersonAddTile(card), 0, Qt::AlignHCenter);
    cardLayout->addSpacing(16);
    cardLayout->addWidget(heading);
    cardLayout->addSpacing(6);
    cardLayout->addWidget(subheading);
    cardLayout->addSpacing(24);
    // Pairs each caption with its field; the order of this list is the order on the card.
    const QList<std::pair<QString, QWidget *>> rows = {
        {QStringLiteral("Full Name"), m_name},      {QStringLiteral("Username"), m_username},
        {QStringLiteral("Email Address"), m_email}, {QStringLiteral("Password"), m_password},
        {QStringLiteral("School Name"), m_school},  {QStringLiteral("Role"), m_role},
    };
    for (const auto &[label, field] : rows) {
        cardLayout->addWidget(makeLabel(card, label));
        cardLayout->addSpacing(6);
        cardLayout->addWidget(field);
        cardLayout->addSpacing(14);
    }
    cardLayout->addSpacing(10);
    cardLayout->addWidget(m_create);
    cardLayout->addWidget(m_messageBox);

    auto *column = new QVBoxLayout(background);
    column->setContentsMargins(24, 24, 24, 24);
    auto *cardRow = new QHBoxLayout;
    cardRow->addStretch(1);
    // The card gets nearly all the width until it reaches its maximum; beyond that the two equal
    // stretches share the rest and keep it centred.
    cardRow->addWidget(card, 100);
    cardRow->addStretch(1);
    column->addLayout(cardRow);
    column->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll, 1);
}

// Whether there is a page to go back to is asked each time this page is shown, so the arrow
// follows the current state and not the one at construction.
void RegisterUserScreen::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    m_back->setVisible(canGoBack());
}

// Passing an empty text hides the box, so the error style that an empty message would get is never
// seen.
void RegisterUserScreen::setMessage(const QString &message)
{
    m_messageText = message;
    m_messageBox->setMessage(message, messageStyle(message));
    m_messageBox->setVisible(!message.isEmpty());
}

// Disabling the button stops further clicks during a request; the fields stay editable, which does
// no harm to the request because its body is built before the wait.
void RegisterUserScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_create->setEnabled(!busy);
    m_create->setText(busy ? QString() : QStringLiteral("Create User Account"));
    m_spinner->setVisible(busy);
}

// Spaces around the typed values are dropped, so "  jdoe " is sent as "jdoe". The password goes
// out exactly as typed, since a space can be part of it.
QJsonObject RegisterUserScreen::registrationBody() const
{
    return QJsonObject{
        {QStringLiteral("username"), m_username->text().trimmed()},
        {QStringLiteral("name"), m_name->text().trimmed()},
        {QStringLiteral("email"), m_email->text().trimmed()},
        {QStringLiteral("password"), m_password->text()},
        {QStringLiteral("role"), m_role->currentData().toString()},
        {QStringLiteral("school"), m_school->text().trimmed()},
    };
}

// Checks the input, sends it and shows the outcome. The answer falls into three cases: kept on
// this machine only, refused, or registered; only the last one empties the form.
QCoro::Task<void> RegisterUserScreen::submit()
{
    if (m_busy)
        co_return;
    // The password is checked only if the address has no problem, so the user sees one problem at
    // a time. problem holds whichever was found. Nothing is busy yet, so the form can be corrected
    // and sent again at once.
    if (QString problem = emailProblem(QStringLiteral("Email Address"), m_email->text());
        !problem.isEmpty() || !(problem = newPasswordProblem(m_password->text())).isEmpty()) {
        setMessage(QStringLiteral("Registration failed: ") + problem);
        co_return;
    }
    setBusy(true);
    // Removes the message of an earlier attempt, so that it is not taken for the outcome of this
    // one.
    setMessage({});
    // The body is a local of the coroutine, so it stays alive for the whole request and is not
    // affected by typing in the meantime.
    const QJsonObject body = registrationBody();
    QPointer<RegisterUserScreen> self(this);

    const ApiResult<QString> registered = co_await m_api.registerUser(body);
    // If the page was closed during the request, the answer is dropped, because the message box
    // and the fields no longer exist.
    if (!self)
        co_return;
    const QString result = messageOf(registered);
    // Done before the cases part, so that each of them leaves the button usable again.
    setBusy(false);
    if (result == kRegisteredOffline) {
        // Kept on this machine only: nobody can sign in as it, so the administrator stays
        // signed in and is told so.
        setMessage(offlineNotice());
        // The toast carries the short text, while the message box keeps the full explanation. The
        // fields are left filled, so the same account can be sent again once the server can be
        // reached.
        showToast(kRegisteredOffline, ToastKind::Warning);
        co_return;
    }
    // Shown before the outcome is tested: success and refusal both appear in the box, and
    // messageStyle() gives them their different looks.
    setMessage(result);
    if (result != kRegistered)
        co_return; // the message box tells why; the fields keep what was typed

    // The administrator stays signed in: what they do next is theirs, not the new user's.
    // The fields are emptied so that a second press cannot send the same account again.
    for (QLineEdit *field : {m_name, m_username, m_email, m_password, m_school})
        field->clear();
    // The message box keeps the success text after the fields are emptied. The role is not reset,
    // so the next account starts with the same choice.
    showToast(result, ToastKind::Success);
}

} // namespace korvane
