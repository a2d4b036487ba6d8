#pragma once

#include "app/page.h"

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
    explicit AccountMenuScreen(ApiService &api, QWidget *parent = nullptr);

    // The entries, top to bottom.
    static QStringList entryLabels();

    // "Profile": name, role and school, from the server or, when it cannot be reached, from
    // this sign-in. The dialog is the page's child and deletes itself when closed.
    QCoro::Task<void> showProfile();
    // "Change Password": current, new, repeat. Returns the dialog (the page's child).
    FormDialog *showChangePassword();
    // "Logout": the dashboards' sign-out; whatever waits to be sent stays for the next session.
    // The dashboards' safe sign-out: what waits stays and is told.
    QCoro::Task<bool> logout();

private:
    QCoro::Task<void> submitPassword(FormDialog *dialog, QLineEdit *current, QLineEdit *next,
                                     QLineEdit *repeat);

    ApiService &m_api;
};

} // namespace korvane
