#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace korvane {

// An account that can always sign in without the server. The configuration holds the
// password's SHA-256 digest, never the password.
struct SeedAccount {
    QString username;
    QString passwordDigest;
    QString role;
    QString userId;
    QString schoolId;
};

// Deployment settings: read from an INI file (KORVANE_CONFIG, else korvane/korvane.ini in the
// user's config folder); KORVANE_BASE_URL overrides the server URL.
struct AppConfig {
    QUrl baseUrl = QUrl(QStringLiteral("http://127.0.0.1:8000"));
    QList<SeedAccount> seedAccounts;
    QString sourceFile; // empty when no file was found

    static AppConfig load();
    static AppConfig fromIni(const QString &path);
};

// Tokens travel only over HTTPS, except to this machine. Empty text when the URL is acceptable,
// otherwise the reason it is refused.
QString checkBaseUrl(const QUrl &url);

} // namespace korvane
