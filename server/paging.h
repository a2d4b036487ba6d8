#pragma once

#include "http.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

namespace korvane::server {

inline constexpr int kMaxPageSize = 500;

// A page asked for by `limit` and, after the first, `cursor` (the `next` of the page before):
// URL-safe base64 of a JSON array holding the last row's key. Nothing when `limit` is absent:
// the route then answers its whole list as an array, as it always has.
struct PageRequest {
    int limit = 0;
    QJsonArray after; // empty for the first page
};
std::optional<PageRequest> pageRequest(const HttpRequest &req);

QString cursorText(const QJsonArray &key);

// Rows after the cursor of a key ordered descending on both parts: a text (a date) then an
// integer (an id). Nothing is added for the first page. A cursor of the wrong shape is a 400.
void keyBeforeDescending(QString &where, QVariantList &binds, const QString &first,
                         const QString &second, const QJsonArray &after);

// `rows` read with a limit one above the page's: the page, and the cursor of its last row
// when a further row exists.
QJsonObject pageAnswer(QJsonArray rows, int limit,
                       const std::function<QJsonArray(const QJsonObject &)> &keyOf);

// " LIMIT n" for a page read one row long, so the answer knows whether more follow.
QString pageLimit(const PageRequest &page);

// A page of a list ordered newest first by a date column then an id: `read` is given the
// condition (the cursor's added) and the ORDER BY with its LIMIT; the rows' `dateKey` and
// "id" make the next cursor.
using PageReader = std::function<QJsonArray(const QString &where, const QVariantList &binds,
                                            const QString &order)>;
QJsonObject newestFirstPage(const PageRequest &page, QString where, QVariantList binds,
                            const QString &dateColumn, const QString &idColumn,
                            const QString &dateKey, const PageReader &read);

// The number a search names, as typed or as printed ("RCT-000123", "inv45", "123").
std::optional<qint64> numberSought(const QString &text);

// " AND (...)": any of the columns holds the text, case-blind and as typed (wildcards too), or
// `numberColumn`, when given, is the number the text names.
QString searchCondition(const QString &text, const QStringList &columns, QVariantList &binds,
                        const QString &numberColumn = {});

// A LIKE pattern matching the text as typed, to be used with ESCAPE '!'.
QString containsPattern(const QString &text);

} // namespace korvane::server
