#pragma once

#include "app/page.h"
#include "widgets/message_box.h"

#include <QCoroTask>
#include <QJsonObject>

class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace korvane {

class ApiService;
class Spinner;

// The administrator's page for creating a staff account (clerk or bursar). After a successful
// registration on the server it signs in as the new user and opens that user's landing page; an
// account that could only be kept on this machine is reported as such, without signing in.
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
    // Where the page goes after signing in as the new user, for a lower-cased role.
    static QString landingRoute(const QString &loweredRole);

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
