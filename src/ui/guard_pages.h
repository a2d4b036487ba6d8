#pragma once

#include "ui/page.h"

class QLabel;
class QPushButton;

namespace korvane {

// Shown by RoleGuard when nobody is signed in. "Sign In" replaces the page with "/login".
class SignInPromptScreen : public Page {
    Q_OBJECT
public:
    explicit SignInPromptScreen(QWidget *parent = nullptr);
};

// Shown by RoleGuard when the signed-in role lacks the required one. "Go to Dashboard"
// replaces the page with "/dashboard", the landing page of the signed-in role.
class UnauthorizedScreen : public Page {
    Q_OBJECT
public:
    explicit UnauthorizedScreen(const QString &requiredRole, QWidget *parent = nullptr);
    QString requiredRole() const { return m_requiredRole; }

private:
    QString m_requiredRole;
};

} // namespace korvane
