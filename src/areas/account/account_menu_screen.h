#pragma once

#include "ui/page.h"
#include "ui/sign_out.h"

#include <QCoroTask>
#include <QJsonObject>

class QLineEdit;

namespace korvane {

class ApiService;
class FormDialog;

// The bursar's "Settings": the signed-in user's profile, the change of password, the way to
// the settings and sync page, and sign-out.
class AccountMenuScreen : public Page {
    Q_OBJECT
public:
    // `signOut` is what "Logout" must look at before the session goes, as on the dashboards.
    AccountMenuScreen(ApiService &api, SignOutServices signOut, QWidget *parent = nullptr);

    // The entries, top to bottom.
    static QStringList entryLabels();

    // "Profile": name, role and school, from the server or, when it cannot be reached, from
    // this sign-in. The dialog is the page's child and deletes itself when closed.
    QCoro::Task<void> showProfile();
    // "Change Password": current, new, repeat. Returns the dialog (the page's child).
    FormDialog *showChangePassword();
    // "Logout": the dashboards' sign-out; what waits or was refused is told first and stays for
    // the next session.
    QCoro::Task<bool> logout();

private:
    QCoro::Task<void> submitPassword(FormDialog *dialog, QLineEdit *current, QLineEdit *next,
                                     QLineEdit *repeat);

    ApiService &m_api;
    SignOutServices m_signOut;
};

} // namespace korvane
