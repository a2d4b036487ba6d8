#include "demo.h"

#include "auth.h"
#include "storage.h"

#include <QRandomGenerator>

#include <cstdio>

namespace korvane::server {

namespace {
QString generatedPassword()
{
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString out;
    QRandomGenerator *rng = QRandomGenerator::system();
    for (int i = 0; i < 20; ++i)
        out.append(QLatin1Char(alphabet[rng->bounded(int(sizeof(alphabet) - 1))]));
    return out;
}
} // namespace

void createDemoAccounts(Storage &db, Auth &auth)
{
    struct Account {
        const char *username;
        const char *role;
        const char *name;
    };
    const Account accounts[] = {
        {"admin", "admin", "Demo Administrator"},
        {"bursar", "Senior Bursar", "Demo Bursar"},
        {"clerk", "clerk", "Demo Clerk"},
    };
    QStringList missing;
    for (const Account &a : accounts) {
        if (!db.scalar(QStringLiteral("SELECT id FROM users WHERE username = ?"),
                       {QString::fromLatin1(a.username)}))
            missing.append(QString::fromLatin1(a.username));
    }
    if (missing.isEmpty())
        return;
    const QString fromEnv = qEnvironmentVariable("KORVANE_DEMO_PASSWORD");
    const QString password = fromEnv.isEmpty() ? generatedPassword() : fromEnv;
    Transaction tx(db);
    for (const Account &a : accounts) {
        if (missing.contains(QString::fromLatin1(a.username)))
            auth.createUser(QString::fromLatin1(a.username), password,
                            QString::fromLatin1(a.role), QString::fromLatin1(a.name),
                            QStringLiteral("%1@demo.school").arg(QString::fromLatin1(a.username)),
                            QStringLiteral("1"));
    }
    tx.commit();
    if (fromEnv.isEmpty()) {
        // The one and only time this password is shown; only its hash is kept.
        const QByteArray line = QStringLiteral("🔑 Demo accounts created (%1); password: %2\n")
                                    .arg(missing.join(QStringLiteral(", ")), password)
                                    .toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
}

void fillDemoSchool(Storage &)
{
}

} // namespace korvane::server
