/*
 * Keeps one inner page, the face, in step with the current role. The constructor and each role
 * change run decide(), which asks decideGuard() what to show and swaps the face if the answer
 * differs. Loading and the title are passed between the guard and whichever face is current.
 */
#include "role_guard.h"

#include "net/api_service.h"
#include "ui/guard_pages.h"

#include <QStackedLayout>

namespace korvane {

RoleGuard::RoleGuard(RoleNotifier &roleNotifier, QString requiredRole, PageFactory protectedPage,
                     QWidget *parent)
    : Page({}, parent), m_role(roleNotifier), m_requiredRole(std::move(requiredRole)),
      m_factory(std::move(protectedPage)), m_faces(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("roleGuard"));
    m_faces->setContentsMargins(0, 0, 0, 0);
    connect(&m_role, &RoleNotifier::changed, this, &RoleGuard::decide);
    decide();
}

Page *RoleGuard::face() const
{
    return m_face;
}

void RoleGuard::decide()
{
    const GuardView view = decideGuard(m_role.value(), m_requiredRole);
    // An unchanged answer keeps the face and what the user has done in it. m_face empties itself
    // if the face was deleted elsewhere, and then a new one is built even for the same answer.
    if (m_decided && view == m_view && m_face)
        return;
    m_decided = true;
    m_view = view;

    // A new face each time: a protected page shown again after a sign-in starts fresh.
    Page *next = nullptr;
    switch (view) {
    case GuardView::SignInPrompt:
        next = new SignInPromptScreen(this);
        break;
    case GuardView::Unauthorized:
        next = new UnauthorizedScreen(m_requiredRole, this);
        break;
    case GuardView::Protected:
        // No factory, or one that returns null, falls back to the unauthorized screen, so `next`
        // is set for each of the three views.
        next = m_factory ? m_factory() : nullptr;
        if (!next)
            next = new UnauthorizedScreen(m_requiredRole, this);
        break;
    }
    m_faces->addWidget(next);
    m_faces->setCurrentWidget(next);
    // The new face is already showing when the old one leaves. deleteLater() keeps the old one
    // alive until the event loop runs, in case the role changed from within its own code.
    if (m_face) {
        m_faces->removeWidget(m_face);
        m_face->deleteLater();
    }
    m_face = next;
    // A face made after the guard began loading has missed beginLoading(), so it is started here.
    if (loadingStarted())
        next->startLoading();
    setTitle(next->title());
    connect(next, &Page::titleChanged, this, &Page::setTitle);
}

void RoleGuard::beginLoading()
{
    if (m_face)
        m_face->startLoading();
}

} // namespace korvane
