/*
 * Chooses a role's landing page and decides whether a role may see a guarded page. Both look for
 * words inside the role's text, so a longer title still matches.
 */
#include "roles.h"

#include <QStringList>

namespace korvane {

LandingRoute landingRouteForRole(const QString &lowered)
{
    // The order of the tests settles a role that holds several words: "senior clerk" goes to the
    // bursar's page because "senior" is tested before "clerk".
    if (lowered.contains(QLatin1String("admin")))
        return {QString::fromLatin1(routes::adminDashboard),
                QStringLiteral("DEBUG: Navigating to admin_dashboard")};
    if (lowered.contains(QLatin1String("bursar")) || lowered.contains(QLatin1String("senior")))
        return {QString::fromLatin1(routes::bursarDashboard),
                QStringLiteral("DEBUG: Navigating to bursar_dashboard")};
    if (lowered.contains(QLatin1String("clerk")))
        return {QString::fromLatin1(routes::clerkDashboard),
                QStringLiteral("DEBUG: Navigating to clerk_dashboard")};
    return {
        QString::fromLatin1(routes::clerkDashboard),
        QStringLiteral("DEBUG: Unknown role \"%1\" - defaulting to clerk_dashboard").arg(lowered)};
}

GuardView decideGuard(const std::optional<QString> &role, const QString &requiredRole)
{
    if (!role)
        return GuardView::SignInPrompt;
    if (role->isEmpty())
        return GuardView::Unauthorized;
    const QString lowered = role->toLower();
    for (const QString &alternative : requiredRole.split(QLatin1Char('|'))) {
        const QString wanted = alternative.trimmed().toLower();
        // Blank alternatives are skipped since every text contains the empty one; an empty
        // required role therefore admits nobody.
        if (!wanted.isEmpty() && lowered.contains(wanted))
            return GuardView::Protected;
    }
    return GuardView::Unauthorized;
}

} // namespace korvane
