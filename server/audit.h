#pragma once

#include "http.h"

#include <QJsonObject>
#include <QString>

namespace korvane::server {

class Storage;

// The audit trail: one row per write, appended inside the writing transaction so that it
// stands or falls with the write. The table refuses UPDATE and DELETE (triggers).
namespace audit {

inline const QString kCreate = QStringLiteral("create");
inline const QString kChange = QStringLiteral("change");
inline const QString kVoid = QStringLiteral("void");
inline const QString kVoidRequest = QStringLiteral("void_request");
inline const QString kApprove = QStringLiteral("approve");
inline const QString kRefuse = QStringLiteral("refuse");
inline const QString kClose = QStringLiteral("close");
inline const QString kReopen = QStringLiteral("reopen");
inline const QString kConfirm = QStringLiteral("confirm");
inline const QString kSignIn = QStringLiteral("sign_in");
inline const QString kSignInFailed = QStringLiteral("sign_in_failed");
inline const QString kUser = QStringLiteral("user");
inline const QString kSettings = QStringLiteral("settings");

// Who did it, from where, in which school; taken from the signed-in request.
struct Actor {
    qint64 school = 0; // 0: no school known (a failed sign-in under an unknown name)
    qint64 user = 0;
    QString userName;
    QString address;
};
Actor actorOf(const HttpRequest &req);

// Appends one entry. `before` and `after` are the record as it was and as it is (empty for
// none); keys that hold secrets are dropped whatever the caller passed.
void record(Storage &db, const Actor &who, const QString &kind, const QString &recordType,
            const QString &recordId, const QString &label, const QJsonObject &before,
            const QJsonObject &after);
void record(Storage &db, const HttpRequest &req, const QString &kind, const QString &recordType,
            qint64 recordId, const QString &label, const QJsonObject &before = {},
            const QJsonObject &after = {});

} // namespace audit
} // namespace korvane::server
