#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace korvane {

// What an entry of the audit trail changed, one line a key, in key order: "key: old → new" for a
// change, "key: value" for a record made or a key added, "key: value (removed)" for one gone.
// Keys equal before and after are left out; nested values are shown as compact JSON.
QStringList auditChangeLines(const QJsonObject &before, const QJsonObject &after);

// The kind of an entry as the office reads it ("sign_in_failed" -> "Failed sign-in"). A close or
// a reopening is named after what it closed: a clerk's day is not the school's books.
QString auditKindLabel(const QString &kind, const QString &recordType = {});

// The entries as CSV: a header row, then one row per entry in the order given, the change as
// its lines joined by "; ".
QString auditTrailCsv(const QList<QJsonObject> &entries);

} // namespace korvane
