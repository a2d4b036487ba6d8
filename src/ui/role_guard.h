#pragma once

#include "core/roles.h"
#include "ui/page.h"

#include <QPointer>

#include <functional>

class QStackedLayout;

namespace korvane {

class RoleNotifier;

// Wraps a page that needs a role: shows the page, the sign-in prompt or UnauthorizedScreen, and
// decides again whenever the published role changes, while shown.
class RoleGuard : public Page {
    Q_OBJECT
public:
    using PageFactory = std::function<Page *()>;

    RoleGuard(RoleNotifier &roleNotifier, QString requiredRole, PageFactory protectedPage,
              QWidget *parent = nullptr);

    QString requiredRole() const { return m_requiredRole; }
    GuardView view() const { return m_view; }
    // The page now shown inside the guard.
    Page *face() const;
    Page *innerPage() const override { return face(); }

protected:
    void beginLoading() override;

private:
    void decide();

    RoleNotifier &m_role;
    QString m_requiredRole;
    PageFactory m_factory;
    QStackedLayout *m_faces;
    GuardView m_view = GuardView::SignInPrompt;
    bool m_decided = false;
    QPointer<Page> m_face;
};

} // namespace korvane
