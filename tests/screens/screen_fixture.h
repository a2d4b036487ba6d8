#pragma once

#include "support/service_fixture.h"

#include <QCryptographicHash>

namespace korvane::test {

// An account that signs in without the server.
inline SeedAccount seed(const QString &username, const QString &password, const QString &role)
{
    const QByteArray digest =
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex();
    return {username, QString::fromLatin1(digest), role, username + QStringLiteral("-id"),
            QStringLiteral("school001")};
}

} // namespace korvane::test
