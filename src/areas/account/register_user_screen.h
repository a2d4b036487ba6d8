#pragma once

#include "ui/message_box.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QJsonObject>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace korvane {

class ApiService;
class Spinner;

// The administrator's page for creating a staff account (clerk or bursar). A registration never
// changes who is signed in: the administrator stays, told "User registered", with the fields
// emptied for the next account; one that could only be kept on this machine is reported as such.
class RegisterUserScreen : public Page {
    Q_OBJECT
public:
    explicit RegisterUserScreen(ApiService &api, QWidget *parent = nullptr);

    QString message() const { return m_messageText; }
    bool isBusy() const { return m_busy; }
    void setMessage(const QString &message);
    void setBusy(bool busy);

    // The registration body made from the fields: texts trimmed, the password as typed.
    QJsonObject registrationBody() const;

    // "Create User Account".
    QCoro::Task<void> submit();

    // The orange notice of an account kept only on this machine.
    static QString offlineNotice();
    // Green with a check for a registration on the server, orange for one kept only on this
    // machine, red with an error sign for anything else.
    static MessageStyle messageStyle(const QString &message);

protected:
    void showEvent(QShowEvent *event) override;

private:
    ApiService &m_api;
    QToolButton *m_back;
    QLineEdit *m_name;
    QLineEdit *m_username;
    QLineEdit *m_email;
    QLineEdit *m_password;
    QLineEdit *m_school;
    QComboBox *m_role;
    QPushButton *m_create;
    Spinner *m_spinner;
    MessageBox *m_messageBox;
    QString m_messageText;
    bool m_busy = false;
};

} // namespace korvane
