#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QPixmap>

class QLabel;
class QLineEdit;
class QPushButton;

namespace korvane {

class ApiService;
class MessageBox;
class Spinner;

// The sign-in page: user name and password, the outcome in a coloured message box, and on
// success the landing page of the user's role in place of this page.
class LoginScreen : public Page {
    Q_OBJECT
public:
    static constexpr auto logoAsset = "assets/images/dovrick.png";

    explicit LoginScreen(ApiService &api, QWidget *parent = nullptr);

    QString message() const { return m_messageText; }
    bool isBusy() const { return m_busy; }
    // Shows `message` in the message box (hidden when empty).
    void setMessage(const QString &message);

    // Disables the button and shows the spinner in place of its label.
    void setBusy(bool busy);

    // The sign-in of the "Sign In" button.
    QCoro::Task<void> signIn();

    // The maker's logo, or a null pixmap when it cannot be loaded.
    static QPixmap loadLogo();

signals:
    // The route this page is about to replace itself with.
    void landingRouteChosen(const QString &route);

private:
    bool isShownInNavigator();

    ApiService &m_api;
    QLineEdit *m_username;
    QLineEdit *m_password;
    QPushButton *m_signIn;
    Spinner *m_spinner;
    MessageBox *m_messageBox;
    QString m_messageText;
    bool m_busy = false;
};

} // namespace korvane
