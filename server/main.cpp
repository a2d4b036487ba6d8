#include "api_server.h"
#include "auth.h"
#include "connection_guard.h"
#include "core/log.h"
#include "demo.h"
#include "routes.h"
#include "storage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>

#include <sys/stat.h>

using namespace korvane;
using namespace korvane::server;

namespace {
constexpr QFileDevice::Permissions kOwnerDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

int fail(const QString &message)
{
    logLine(QStringLiteral("❌ korvane-server: ") + message);
    return 1;
}
} // namespace

int main(int argc, char **argv)
{
    // Everything this process creates (database, WAL, secret, uploads) is owner-only.
    ::umask(077);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvane-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Korvane school-finance REST server"));
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"),
                                     QStringLiteral("TCP port (0 picks a free one)."),
                                     QStringLiteral("port"), QStringLiteral("8000"));
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("Address to bind."),
                                     QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption dataOpt(QStringLiteral("data"),
                                     QStringLiteral("Folder of the database and the secret."),
                                     QStringLiteral("dir"));
    const QCommandLineOption demoOpt(QStringLiteral("demo"),
                                     QStringLiteral("Create demo accounts and a demo school."));
    const QCommandLineOption accountsOnlyOpt(
        QStringLiteral("demo-accounts-only"),
        QStringLiteral("With --demo: create the demo accounts but leave the school empty."));
    const QCommandLineOption ttlOpt(QStringLiteral("access-ttl"),
                                    QStringLiteral("Access token lifetime in seconds."),
                                    QStringLiteral("seconds"), QStringLiteral("900"));
    const QCommandLineOption quietOpt(QStringLiteral("quiet"),
                                      QStringLiteral("Do not log each request."));
    const QCommandLineOption maxConnOpt(QStringLiteral("max-connections"),
                                        QStringLiteral("Open connections allowed in all."),
                                        QStringLiteral("n"), QStringLiteral("128"));
    const QCommandLineOption maxPerAddressOpt(
        QStringLiteral("max-connections-per-address"),
        QStringLiteral("Open connections allowed from one address."), QStringLiteral("n"),
        QStringLiteral("16"));
    const QCommandLineOption headerTimeoutOpt(
        QStringLiteral("header-timeout"),
        QStringLiteral("Seconds a request may take to send its header."), QStringLiteral("seconds"),
        QStringLiteral("10"));
    const QCommandLineOption idleTimeoutOpt(
        QStringLiteral("idle-timeout"),
        QStringLiteral("Seconds a connection may stay open with nothing to do."),
        QStringLiteral("seconds"), QStringLiteral("60"));
    parser.addOptions({portOpt, hostOpt, dataOpt, demoOpt, accountsOnlyOpt, ttlOpt, quietOpt,
                       maxConnOpt, maxPerAddressOpt, headerTimeoutOpt, idleTimeoutOpt});
    const QCommandLineOption demoSchoolsOpt(
        QStringLiteral("demo-schools"),
        QStringLiteral("With --demo: how many demo schools (admin2, bursar2, clerk2, ...)."),
        QStringLiteral("n"), QStringLiteral("1"));
    parser.addOption(demoSchoolsOpt);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("invalid --port"));
    const int accessTtl = parser.value(ttlOpt).toInt(&ok);
    if (!ok || accessTtl < 1)
        return fail(QStringLiteral("invalid --access-ttl"));
    ServerLimits limits;
    limits.maxConnections = parser.value(maxConnOpt).toInt(&ok);
    if (!ok || limits.maxConnections < 1)
        return fail(QStringLiteral("invalid --max-connections"));
    limits.maxConnectionsPerAddress = parser.value(maxPerAddressOpt).toInt(&ok);
    if (!ok || limits.maxConnectionsPerAddress < 1)
        return fail(QStringLiteral("invalid --max-connections-per-address"));
    const double headerSeconds = parser.value(headerTimeoutOpt).toDouble(&ok);
    if (!ok || headerSeconds <= 0 || headerSeconds > 3600)
        return fail(QStringLiteral("invalid --header-timeout"));
    limits.headerTimeoutMs = int(headerSeconds * 1000);
    const double idleSeconds = parser.value(idleTimeoutOpt).toDouble(&ok);
    if (!ok || idleSeconds <= 0 || idleSeconds > 3600)
        return fail(QStringLiteral("invalid --idle-timeout"));
    limits.idleTimeoutMs = int(idleSeconds * 1000);
    QHostAddress host;
    if (parser.value(hostOpt) == QLatin1String("localhost"))
        host = QHostAddress(QHostAddress::LocalHost);
    else if (!host.setAddress(parser.value(hostOpt)))
        return fail(QStringLiteral("invalid --host"));

    QString dataDir = parser.value(dataOpt);
    if (dataDir.isEmpty())
        dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                  QStringLiteral("/korvane-server");
    if (!QDir().mkpath(dataDir))
        return fail(QStringLiteral("cannot create the data folder"));
    dataDir = QDir(dataDir).absolutePath();
    QFile::setPermissions(dataDir, kOwnerDir);
    QDir(dataDir).mkpath(QStringLiteral("uploads"));
    QFile::setPermissions(dataDir + QStringLiteral("/uploads"), kOwnerDir);

    Storage storage;
    QString error;
    const QString dbPath = dataDir + QStringLiteral("/korvane.sqlite3");
    if (!storage.open(dbPath, &error))
        return fail(QStringLiteral("cannot open the database: ") + error);
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(dbPath + suffix))
            QFile::setPermissions(dbPath + suffix, kOwnerFile);
    }

    const auto secret = Auth::loadOrCreateSecret(dataDir, &error);
    if (!secret)
        return fail(error);
    Auth auth(storage, *secret, accessTtl);

    if (parser.isSet(demoOpt)) {
        try {
            createDemoAccounts(storage, auth);
            if (!parser.isSet(accountsOnlyOpt))
                fillDemoSchool(storage);
            const int demoSchools = parser.value(demoSchoolsOpt).toInt(&ok);
            if (!ok || demoSchools < 1 || demoSchools > 50)
                return fail(QStringLiteral("invalid --demo-schools"));
            createDemoSchools(storage, auth, demoSchools, !parser.isSet(accountsOnlyOpt));
        } catch (const std::exception &e) {
            return fail(QStringLiteral("demo data: ") + QString::fromUtf8(e.what()));
        }
    }

    Router router;
    ServerContext ctx{storage, auth, dataDir};
    auth.registerRoutes(router);
    registerAllRoutes(router, ctx);

    ApiServer server(auth, router, !parser.isSet(quietOpt));
    auto *tcp = new GuardedTcpServer(auth, router, limits, &server);
    if (!tcp->listen(host, quint16(port)))
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(host.toString())
                        .arg(port)
                        .arg(tcp->errorString()));
    server.bind(tcp);
    const QString shownHost = host.protocol() == QAbstractSocket::IPv6Protocol
                                  ? QLatin1Char('[') + host.toString() + QLatin1Char(']')
                                  : host.toString();
    logLine(QStringLiteral("✅ korvane-server listening on http://%1:%2")
                .arg(shownHost)
                .arg(tcp->serverPort()));
    return app.exec();
}
