/*
 * Gathers the deployment settings and judges whether the server address may be used. load() picks
 * the INI path, lets fromIni() read it over the built-in defaults, then applies the environment's
 * URL last so that it wins. Neither checks the address, so the caller must pass baseUrl to
 * checkBaseUrl() before using it.
 */
#include "app_config.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>

namespace korvane {

AppConfig AppConfig::fromIni(const QString &path)
{
    AppConfig config;
    // A missing file is no error: the defaults are returned and sourceFile stays empty.
    if (!QFileInfo::exists(path))
        return config;
    config.sourceFile = path;
    QSettings ini(path, QSettings::IniFormat);
    const QString url = ini.value(QStringLiteral("server/base_url")).toString().trimmed();
    if (!url.isEmpty()) {
        QString trimmed = url;
        // A loop, since there may be several slashes: a path ending "/api//" becomes "/api".
        while (trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        config.baseUrl = QUrl(trimmed);
    }
    const int n = ini.beginReadArray(QStringLiteral("seed_accounts"));
    for (int i = 0; i < n; ++i) {
        // Index 0 is entry 1 in the INI file, and n is the array's stored size, so with size 2 a
        // third entry is not read.
        ini.setArrayIndex(i);
        SeedAccount a;
        a.username = ini.value(QStringLiteral("username")).toString();
        a.passwordDigest = ini.value(QStringLiteral("password_sha256")).toString().toLower();
        a.role = ini.value(QStringLiteral("role")).toString();
        a.userId = ini.value(QStringLiteral("user_id")).toString();
        a.schoolId = ini.value(QStringLiteral("school_id")).toString();
        // A SHA-256 digest is 32 bytes, so 64 hex digits; an entry of another length or without a
        // username is skipped silently.
        if (!a.username.isEmpty() && a.passwordDigest.size() == 64)
            config.seedAccounts.append(a);
    }
    ini.endArray();
    return config;
}

AppConfig AppConfig::load()
{
    QString path = qEnvironmentVariable("KORVANE_CONFIG");
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
               QStringLiteral("/korvane/korvane.ini");
    AppConfig config = fromIni(path);
    const QString env = qEnvironmentVariable("KORVANE_BASE_URL").trimmed();
    if (!env.isEmpty()) {
        QString trimmed = env;
        while (trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        config.baseUrl = QUrl(trimmed);
    }
    return config;
}

QString checkBaseUrl(const QUrl &url)
{
    // An address typed without a scheme can parse as a valid relative URL, but its host is then
    // empty.
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("The server address \"%1\" is not a valid URL.").arg(url.toString());
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    if (scheme != QLatin1String("http"))
        return QStringLiteral("The server address must start with https://.");
    const QString host = url.host().toLower();
    // A host name other than localhost does not parse as an address, so it is refused over http
    // even if it resolves to this machine.
    if (host == QLatin1String("localhost") || QHostAddress(host).isLoopback())
        return {};
    return QStringLiteral("The server address %1 uses plain http. Sign-in tokens are only sent "
                          "over https, or over http to this computer (127.0.0.1, ::1, "
                          "localhost).")
        .arg(url.toString());
}

} // namespace korvane
