/*
 * Shows a short list of account entries and carries out the one chosen: a profile dialog, a
 * password form, a push of the settings route, or sign-out. The rows are built once in the
 * constructor, and a click is told apart by comparing the row's label. Work that needs the server
 * runs in coroutines which suspend while the page stays usable, so the page or a dialog may be
 * gone when they resume; guarded pointers are there to notice that. Both dialogs are children of
 * the page and close with it.
 */
#include "areas/account/account_menu_screen.h"
#include "ui/sign_out.h"

#include "core/json_util.h"
#include "core/password_rules.h"
#include "core/roles.h"
#include "net/api_service.h"
#include "net/auth_service.h"
#include "ui/activator.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/form_dialog.h"
#include "ui/glyphs.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace korvane {

namespace {

// These texts are row labels, the keys by which a click is dispatched and, for the first two,
// dialog titles. Compare against the constants and not against a repeated literal, or a changed
// wording would send the click to the wrong branch.
const QString kProfile = QStringLiteral("Profile");
const QString kChangePassword = QStringLiteral("Change Password");
const QString kSettingsAndSync = QStringLiteral("Settings & Sync");
const QString kLogout = QStringLiteral("Logout");

QLineEdit *passwordField(QWidget *parent, const char *name)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setEchoMode(QLineEdit::Password);
    field->setMinimumHeight(36);
    return field;
}

} // namespace

// The constructor keeps its own list with the icons, so a new or moved entry has to be changed in
// both places.
QStringList AccountMenuScreen::entryLabels()
{
    return {kProfile, kChangePassword, kSettingsAndSync, kLogout};
}

AccountMenuScreen::AccountMenuScreen(ApiService &api, SignOutServices signOut, QWidget *parent)
    : Page(QStringLiteral("Settings"), parent), m_api(api), m_signOut(signOut)
{
    setObjectName(QStringLiteral("accountMenuScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    // Nothing on this page alters the opener's data, so it closes with false and asks for no
    // reload.
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    layout->addWidget(bar);

    auto *list = new QWidget(this);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setSpacing(0);
    const QList<std::pair<QString, QIcon>> entries = {
        {kProfile, QIcon(paintGlyph(Glyph::Account, tone::brand, 24))},
        {kChangePassword, themedIcon(IconKind::Lock, tone::brand, 24)},
        {kSettingsAndSync, glyphIcon(Glyph::Settings, tone::brand, 24)},
        {kLogout, glyphIcon(Glyph::Logout, tone::negative, 24)},
    };
    for (const auto &[label, icon] : entries) {
        auto *row = new QFrame(list);
        row->setObjectName(QStringLiteral("accountEntry:") + label);
        row->setCursor(Qt::PointingHandCursor);
        // QLabel derives from QFrame, so a plain QFrame rule would also draw the line and the
        // hover colour on the labels inside. Selecting by this property limits both to the row
        // itself.
        row->setProperty("accountEntry", true);
        row->setStyleSheet(QStringLiteral("QFrame[accountEntry=\"true\"] { border: none;"
                                          " border-bottom: 1px solid %1; }"
                                          "QFrame[accountEntry=\"true\"]:hover { background: %2; }"
                                          "QLabel { border: none; background: transparent; }")
                               .arg(tone::line.css(), tone::wash.css()));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(12, 14, 12, 14);
        auto *iconLabel = new QLabel(row);
        iconLabel->setPixmap(icon.pixmap(24, 24));
        h->addWidget(iconLabel);
        h->addSpacing(12);
        h->addWidget(
            plainLabel(label, row,
                       QStringLiteral("font-size: %1px; color: %2;")
                           .arg(type::subheading.px)
                           .arg(label == kLogout ? tone::negative.css() : tone::ink.css())),
            1);
        h->addWidget(glyphLabel(Glyph::ChevronRight, tone::faint, 18, row));
        rows->addWidget(row);
        // The label is copied into the handler because the loop variable is gone by the time of a
        // click. The tasks returned by showProfile() and logout() are dropped on purpose: a QCoro
        // task starts at once and runs on without its handle. The final else takes whatever is not
        // matched above, so a new entry needs its own branch or it would sign the user out.
        new Activator(row, [this, label = label] {
            if (label == kProfile)
                showProfile();
            else if (label == kChangePassword)
                showChangePassword();
            else if (label == kSettingsAndSync) {
                // There is no navigator while the page is not shown in one, and then the click
                // does nothing.
                if (Navigator *nav = navigator())
                    nav->pushNamed(QString::fromLatin1(routes::settings));
            } else
                logout();
        });
    }
    rows->addStretch(1);
    layout->addWidget(list, 1);
}

QCoro::Task<bool> AccountMenuScreen::logout()
{
    // As the dashboards sign out: the session goes; payments waiting in the queue or the local
    // box stay and are sent by the next session that reaches the server.
    co_return co_await signOutFrom(this, m_api, m_signOut, false, {});
}

// Opens the dialog with a loading line first, then asks the server and adds the result lines to
// the same dialog. A failed request still ends in a filled dialog, using what this sign-in knows.
QCoro::Task<void> AccountMenuScreen::showProfile()
{
    QPointer<AccountMenuScreen> self(this);
    QPointer<AlertDialog> dialog = new AlertDialog(kProfile, {QStringLiteral("Close")}, this);
    dialog->setObjectName(QStringLiteral("profileDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The reference is to a local of the coroutine, which lives in its frame across the awaits.
    // The lambda uses the dialog without a check, so call it only where the dialog is known to
    // exist.
    const auto addLine = [&dialog](const QString &text, const char *name) {
        QLabel *label = wrappedLabel(text, dialog);
        label->setObjectName(QLatin1String(name));
        dialog->content()->addWidget(label);
        return label;
    };
    QLabel *loading = addLine(QStringLiteral("Loading..."), "profileLoading");
    dialog->open();

    const ApiResult<QJsonObject> profile = co_await m_api.getMyProfile();
    // The user may have closed the dialog, which deletes it, or left the page while the request
    // ran. In either case there is nothing left to fill in.
    if (!self || !dialog)
        co_return;
    // The session's own record of who signed in, should the server not answer.
    const std::optional<QString> username = co_await m_api.auth().getUsername();
    const std::optional<QString> schoolId = co_await m_api.auth().getSchoolId();
    if (!self || !dialog)
        co_return;
    loading->hide();
    // A failed request and a blank value both read as empty, so the steps below need only one test
    // to decide on a fallback.
    const auto text = [&profile](const char *key) {
        return profile ? jsonText(profile->value(QLatin1String(key))).trimmed() : QString();
    };
    // The reply's "name" comes first, then its "username"; the session's name is used only when
    // the request failed. A reply with a blank name and the username "bursar1" shows "bursar1",
    // and a reply with neither shows a dash even if the session knows a name. The school follows
    // the same order, with the session's school id last.
    QString name = text("name");
    if (name.isEmpty())
        name = profile ? text("username") : username.value_or(QString());
    QString role = profile ? text("role") : m_api.getRole().value_or(QString());
    QString school = text("school_name");
    if (school.isEmpty())
        school = profile ? text("school") : schoolId.value_or(QString());
    const auto orDash = [](const QString &s) { return s.isEmpty() ? QStringLiteral("—") : s; };
    addLine(QStringLiteral("Name: ") + orDash(name), "profileName");
    addLine(QStringLiteral("Role: ") + orDash(role), "profileRole");
    addLine(QStringLiteral("School: ") + orDash(school), "profileSchool");
    // Only a failed request gets this note, so the user can tell the session's values from the
    // server's and see the error.
    if (!profile) {
        QLabel *note = addLine(QStringLiteral("Shown as kept for this sign-in: the server could "
                                              "not be read (") +
                                   profile.error + QStringLiteral(")"),
                               "profileNote");
        note->setStyleSheet(QStringLiteral("color: %1;").arg(tone::caution.css()));
    }
}

// Returns as soon as the form is open; the password is sent later, when the form asks to save. The
// caller must not keep the pointer beyond the dialog's life.
FormDialog *AccountMenuScreen::showChangePassword()
{
    auto *dialog = new FormDialog(kChangePassword, this);
    dialog->setObjectName(QStringLiteral("changePasswordDialog"));
    QLineEdit *current = passwordField(dialog, "currentPassword");
    QLineEdit *next = passwordField(dialog, "newPassword");
    QLineEdit *repeat = passwordField(dialog, "repeatPassword");
    dialog->addField(QStringLiteral("Current Password"), current);
    dialog->addField(QStringLiteral("New Password"), next);
    dialog->addNote(
        QStringLiteral("At least %1 characters, no blank at either end.").arg(kMinPasswordLength));
    dialog->addField(QStringLiteral("Repeat New Password"), repeat);
    dialog->addButtons(QStringLiteral("Change Password"));
    // The three fields are created as children of the dialog, so the one guard on the dialog
    // covers them as well.
    connect(dialog, &FormDialog::saveRequested, this,
            [this, d = QPointer<FormDialog>(dialog), current, next, repeat] {
                if (d)
                    submitPassword(d, current, next, repeat);
            });
    dialog->open();
    return dialog;
}

// Checks the entries locally first and sends nothing while there is a problem. The form then stays
// open with the message, so the user can correct it and save again.
QCoro::Task<void> AccountMenuScreen::submitPassword(FormDialog *dialog, QLineEdit *current,
                                                    QLineEdit *next, QLineEdit *repeat)
{
    QPointer<FormDialog> d(dialog);
    QPointer<AccountMenuScreen> self(this);
    const QString problem = passwordChangeProblem(current->text(), next->text(), repeat->text());
    if (!problem.isEmpty()) {
        dialog->showError(problem);
        co_return;
    }
    // The field texts are read before the coroutine suspends, so later typing does not change what
    // is sent. An empty result means success; for an error this method does nothing more.
    const QString error =
        co_await FormDialog::submit(d, m_api.changePassword(current->text(), next->text()),
                                    QStringLiteral("Password not changed: "));
    // Only the page is needed from here on, for the toast, so the dialog is not checked or touched
    // again.
    if (!self)
        co_return;
    if (error.isEmpty())
        showToast(QStringLiteral("Password changed"), ToastKind::Success);
}

} // namespace korvane
