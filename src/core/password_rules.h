#pragma once

#include <QString>

namespace korvane {

// Why a new password cannot be taken, or empty when it can. Sign-in trims what is typed, so a
// password with a blank at either end could never be used; `minLength` 0 leaves the length to
// the server.
QString newPasswordProblem(const QString &password, int minLength);

// The change-password form: the current password given, the new one acceptable (at least
// `kMinPasswordLength` characters) and typed the same twice.
inline constexpr int kMinPasswordLength = 8;
QString passwordChangeProblem(const QString &current, const QString &next, const QString &repeat);

} // namespace korvane
