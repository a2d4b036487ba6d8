#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace korvane {

// SHA-256 of the UTF-8 bytes as 64 lower-case hexadecimal digits.
QString sha256Hex(const QString &text);

// JSON Web Tokens, HS256 only.
QString jwtEncodeHs256(const QJsonObject &payload, const QByteArray &secret);
// The payload when the signature, algorithm and expiry check out at `now`; nothing otherwise.
std::optional<QJsonObject> jwtVerifyHs256(const QString &token, const QByteArray &secret,
                                          const QDateTime &now);
// The payload without checking the signature (for reading the expiry on the client).
std::optional<QJsonObject> jwtPayload(const QString &token);
std::optional<QDateTime> jwtExpiry(const QString &token);

// Compares secrets without leaking where they differ.
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

} // namespace korvane
