/*
 * Keyset paging for SQL lists, and the LIKE conditions that search them. pageRequest decodes the
 * client's cursor, newestFirstPage turns it into a condition, an order and a limit for the
 * caller's read function, and pageAnswer trims the rows and encodes the next cursor. Conditions
 * hold ? placeholders whose values go into binds in the same order, so text and values must be
 * extended together.
 */
#include "paging.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace korvane::server {

std::optional<PageRequest> pageRequest(const HttpRequest &req)
{
    if (!req.query.hasQueryItem(QStringLiteral("limit"))) {
        if (!req.queryValue(QStringLiteral("cursor")).isEmpty())
            badRequest(QStringLiteral("cursor: A cursor needs its limit."));
        return std::nullopt;
    }
    bool ok = false;
    const int limit = req.queryValue(QStringLiteral("limit")).trimmed().toInt(&ok);
    // A limit that is present but empty, as in "limit=", fails the conversion and ends here, not
    // in the unpaged answer.
    if (!ok || limit < 1 || limit > kMaxPageSize)
        badRequest(QStringLiteral("limit: Give a number from 1 to %1.").arg(kMaxPageSize));
    PageRequest page;
    page.limit = limit;
    const QString cursor = req.queryValue(QStringLiteral("cursor")).trimmed();
    if (!cursor.isEmpty()) {
        const auto decoded = QByteArray::fromBase64Encoding(
            cursor.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                   QByteArray::AbortOnBase64DecodingErrors);
        // Bad base64 leaves a null document, so it gets the same 400 as JSON that is no array. An
        // empty array is refused too, because an empty key means the first page.
        const QJsonDocument doc = decoded ? QJsonDocument::fromJson(*decoded) : QJsonDocument();
        if (!doc.isArray() || doc.array().isEmpty())
            badRequest(QStringLiteral("cursor: Not a cursor of this list; ask for the first "
                                      "page again."));
        page.after = doc.array();
    }
    return page;
}

QString cursorText(const QJsonArray &key)
{
    return QString::fromLatin1(
        QJsonDocument(key)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void keyBeforeDescending(QString &where, QVariantList &binds, const QString &first,
                         const QString &second, const QJsonArray &after)
{
    if (after.isEmpty())
        return;
    if (after.size() != 2 || !after.at(0).isString() || !after.at(1).isDouble())
        badRequest(QStringLiteral("cursor: Not a cursor of this list; ask for the first page "
                                  "again."));
    const QString a = after.at(0).toString();
    const qint64 b = after.at(1).toInteger();
    where += QStringLiteral(" AND (%1 < ? OR (%1 = ? AND %2 < ?))").arg(first, second);
    // The text is bound twice, once for each of its placeholders. After ("2024-05-02", 17) come
    // rows with a smaller date, or with that date and an id below 17.
    binds << a << a << b;
}

QJsonObject pageAnswer(QJsonArray rows, int limit,
                       const std::function<QJsonArray(const QJsonObject &)> &keyOf)
{
    QJsonValue next = QJsonValue::Null;
    if (rows.size() > limit) {
        while (rows.size() > limit)
            rows.removeLast();
        // The key comes from the last row kept, not from a dropped one: the next condition is
        // strictly below the key, so a dropped row's key would skip that row. With limit 50, 51
        // rows give row 50's key, while exactly 50 leave next null.
        next = cursorText(keyOf(rows.last().toObject()));
    }
    return QJsonObject{{QStringLiteral("results"), rows}, {QStringLiteral("next"), next}};
}

QString pageLimit(const PageRequest &page)
{
    return QStringLiteral(" LIMIT %1").arg(page.limit + 1);
}

QJsonObject newestFirstPage(const PageRequest &page, QString where, QVariantList binds,
                            const QString &dateColumn, const QString &idColumn,
                            const QString &dateKey, const PageReader &read)
{
    keyBeforeDescending(where, binds, dateColumn, idColumn, page.after);
    return pageAnswer(
        read(where, binds,
             QStringLiteral("%1 DESC, %2 DESC").arg(dateColumn, idColumn) + pageLimit(page)),
        page.limit, [&dateKey](const QJsonObject &row) {
            // Text first, then integer: keyBeforeDescending refuses a cursor of another shape or
            // order.
            return QJsonArray{row.value(dateKey).toString(),
                              row.value(QStringLiteral("id")).toInteger()};
        });
}

std::optional<qint64> numberSought(const QString &text)
{
    QString digits = text.trimmed();
    // "RCT-000123" becomes "000123", read as 123.
    digits.remove(QRegularExpression(QStringLiteral("^[A-Za-z]+-?")));
    bool numeric = false;
    const qint64 number = digits.toLongLong(&numeric);
    return numeric && number > 0 ? std::optional(number) : std::nullopt;
}

QString searchCondition(const QString &text, const QStringList &columns, QVariantList &binds,
                        const QString &numberColumn)
{
    const QString like = containsPattern(text);
    QStringList either;
    for (const QString &c : columns) {
        either << QStringLiteral("lower(%1) LIKE lower(?) ESCAPE '!'").arg(c);
        binds << like;
    }
    if (const auto number = numberSought(text); number && !numberColumn.isEmpty()) {
        either << numberColumn + QStringLiteral(" = ?");
        binds << *number;
    }
    return QStringLiteral(" AND (") + either.join(QStringLiteral(" OR ")) + u')';
}

QString containsPattern(const QString &text)
{
    QString escaped = text;
    // The escape character must be doubled first. Done last, it would turn the "!%" made from "%"
    // into "!!%", leaving the percent sign a wildcard again.
    escaped.replace(QLatin1Char('!'), QStringLiteral("!!"))
        .replace(QLatin1Char('%'), QStringLiteral("!%"))
        .replace(QLatin1Char('_'), QStringLiteral("!_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

} // namespace korvane::server
