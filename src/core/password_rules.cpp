/*
 * Checks new passwords and the change-password form, answering with the first problem found as a
 * message for the user, or with empty text when there is none.
 */
#include "core/password_rules.h"

namespace korvane {

QString newPasswordProblem(const QString &password)
{
    if (password.trimmed() != password)
        return QStringLiteral("The password must not begin or end with a blank");
    if (password.size() < kMinPasswordLength)
        return QStringLiteral("The password must have at least %1 characters")
            .arg(kMinPasswordLength);
    return {};
}

QString passwordChangeProblem(const QString &current, const QString &next, const QString &repeat)
{
    if (current.isEmpty())
        return QStringLiteral("Enter your current password");
    if (next.isEmpty())
        return QStringLiteral("Enter a new password");
    // The shared rule runs before the comparisons below, so a password that is too short is
    // reported as such even when the repeat differs too.
    if (const QString problem = newPasswordProblem(next); !problem.isEmpty())
        return problem;
    if (next != repeat)
        return QStringLiteral("The new passwords do not match");
    if (next == current)
        return QStringLiteral("The new password is the same as the current one");
    return {};
}

} // namespace korvane
