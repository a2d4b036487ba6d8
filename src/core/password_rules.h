#pragma once

#include <QString>

namespace korvane {

// The one rule for a new password, wherever it is set (registration, a change, the server's
// routes and its create-user command): at least `kMinPasswordLength` characters and no blank at
// either end (a blank there is too easily lost when typed or pasted). Passwords are never
// trimmed, so what is set is what signs in.
inline constexpr int kMinPasswordLength = 8;

// Why a new password cannot be taken, or empty when it can.
QString newPasswordProblem(const QString &password);

// The change-password form: the current password given, the new one acceptable and typed the
// same twice.
QString passwordChangeProblem(const QString &current, const QString &next, const QString &repeat);

} // namespace korvane
