/*
 * Turns request bodies, query values and path parameters into checked values. objectBody() or
 * arrayBody() parses the body as a whole, and the field readers then take single keys out of the
 * object. The optional readers share one pattern: an absent or null key gives an empty value,
 * nothing or the caller's fallback, an accepted form is converted, and what is left over ends in
 * wrong(), which throws the 400. checkedSum() and checkedProduct() hold computed amounts to the
 * limit that money() sets for amounts read, but report failure by returning nothing.
 */
#include "json_input.h"

#include "core/json_util.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace korvane::server {

namespace {
// Does not return, which is why id(), boolean() and integer() can end on a call to it without a
// return value.
[[noreturn]] void wrong(const QString &key, const QString &what)
{
    throw ApiError(400, key + QStringLiteral(": ") + what, QJsonObject{{key, QJsonArray{what}}});
}

// The first key that appears twice in one object of (well-formed) JSON text, if any. The
// parser keeps the last of two and would let a body say one thing to a reader and another
// to the server.
std::optional<QString> duplicateKey(const QByteArray &json)
{
    struct Level {
        bool object;
        QSet<QString> keys;
        // True where the next string is a key: after an opening brace, or after a comma in an
        // object. Reading the key clears it, so a string value after the colon is not taken for
        // one.
        bool expectKey;
    };
    QList<Level> stack;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json[i];
        // Brackets and commas inside strings do not reach these branches, as the quote branch
        // below steps over the whole string. A nested object gets its own level, so
        // {"a":1,"b":{"a":2}} has no duplicate.
        if (c == '{') {
            stack.append({true, {}, true});
        } else if (c == '[') {
            stack.append({false, {}, false});
        } else if (c == '}' || c == ']') {
            if (!stack.isEmpty())
                stack.removeLast();
        } else if (c == ',') {
            if (!stack.isEmpty() && stack.last().object)
                stack.last().expectKey = true;
        } else if (c == '"') {
            const qsizetype start = i;
            for (++i; i < json.size() && json[i] != '"'; ++i) {
                if (json[i] == '\\')
                    ++i;
            }
            if (!stack.isEmpty() && stack.last().object && stack.last().expectKey) {
                QString key;
                const QByteArray raw = json.mid(start, i - start + 1);
                if (raw.contains('\\'))
                    key = QJsonDocument::fromJson("[" + raw + "]").array().first().toString();
                else
                    key = QString::fromUtf8(raw.mid(1, raw.size() - 2));
                if (stack.last().keys.contains(key))
                    return key;
                stack.last().keys.insert(key);
                stack.last().expectKey = false;
            }
        }
    }
    return std::nullopt;
}

QJsonDocument parse(const HttpRequest &req)
{
    if (req.body.trimmed().isEmpty())
        badRequest(QStringLiteral("A JSON body is required."));
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(req.body, &err);
    if (err.error != QJsonParseError::NoError)
        badRequest(QStringLiteral("Malformed JSON: ") + err.errorString());
    // Runs after the parser has accepted the text, since the scan checks no syntax of its own.
    if (const auto key = duplicateKey(req.body))
        badRequest(QStringLiteral("Malformed JSON: the key \"%1\" appears twice in one object.")
                       .arg(key->left(80)));
    return doc;
}
} // namespace

QJsonObject objectBody(const HttpRequest &req)
{
    const QJsonDocument doc = parse(req);
    if (!doc.isObject())
        badRequest(QStringLiteral("Expected a JSON object."));
    return doc.object();
}

QJsonArray arrayBody(const HttpRequest &req)
{
    const QJsonDocument doc = parse(req);
    if (!doc.isArray())
        badRequest(QStringLiteral("Expected a JSON array."));
    return doc.array();
}

bool has(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    return !v.isUndefined() && !v.isNull();
}

QString text(const QJsonObject &o, const QString &key, int maxLength)
{
    const QJsonValue v = o.value(key);
    QString t;
    if (v.isUndefined() || v.isNull())
        return {};
    if (v.isString())
        t = v.toString();
    else if (v.isDouble())
        t = jsonText(v);
    else
        wrong(key, QStringLiteral("Must be text."));
    if (t.size() > maxLength)
        wrong(key,
              QStringLiteral("Ensure this field has no more than %1 characters.").arg(maxLength));
    return t;
}

// The limit is applied before trimming, so blanks at the ends count towards it; a value of blanks
// alone is taken as missing.
QString requiredText(const QJsonObject &o, const QString &key, int maxLength)
{
    const QString t = text(o, key, maxLength).trimmed();
    if (t.isEmpty())
        wrong(key, QStringLiteral("This field is required."));
    return t;
}

namespace {

// More than two decimals is a fraction of a cent: refused rather than rounded.
bool wholeCents(double d)
{
    // 0.29 gives 28.999999999999996, close enough to 29 to pass; 12.345 gives about 1234.5 and is
    // refused.
    const double cents = d * 100.0;
    // Amounts are capped well below 2^53 cents, so a true whole number of cents lands within
    // a few ulps of an integer: the tolerance follows the size of the amount, so that a tiny
    // fraction (1e-9) is not taken for a whole number of cents (0).
    return std::fabs(cents - std::round(cents)) <= std::max(1e-9, std::fabs(cents) * 1e-14);
}

bool textHasWholeCents(const QString &t)
{
    return !Money::hasFractionOfCent(t);
}

} // namespace

std::optional<Money> money(const QJsonObject &o, const QString &key, const QString &label)
{
    const QString name = label.isEmpty() ? key : label;
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    std::optional<Money> m;
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Keeps the amount in cents below 2^53 before it is converted: 1e13 is 1e15 cents.
        if (!std::isfinite(d) || std::fabs(d) > 1e13)
            wrong(name, QStringLiteral("A valid amount is required."));
        // Decimals are checked up to the cap alone; a larger amount goes on to the check at the
        // end and is told of the limit instead.
        if (std::fabs(d) <= double(kMaxAmount.cents()) / 100.0 && !wholeCents(d))
            wrong(name, QStringLiteral("At most two decimal places are allowed."));
        m = Money::fromJson(v);
    } else if (v.isString()) {
        if (v.toString().trimmed().isEmpty())
            return std::nullopt;
        m = Money::parse(v.toString());
        // Checked on the text, because a Money holds whole cents and no longer shows further
        // decimals.
        if (m && !textHasWholeCents(v.toString()))
            wrong(name, QStringLiteral("At most two decimal places are allowed."));
    }
    if (!m)
        wrong(name, QStringLiteral("A valid amount is required."));
    // Negative amounts down to -kMaxAmount pass, so a caller that needs a positive one has to
    // check that itself.
    if (*m > kMaxAmount || *m < -kMaxAmount)
        wrong(name,
              QStringLiteral("Ensure this amount is at most %1.").arg(kMaxAmount.toPlainText()));
    return m;
}

Money requiredMoney(const QJsonObject &o, const QString &key, const QString &label)
{
    const auto m = money(o, key, label);
    if (!m)
        wrong(label.isEmpty() ? key : label, QStringLiteral("This field is required."));
    return *m;
}

std::optional<Money> checkedSum(Money a, Money b)
{
    qint64 out = 0;
    if (__builtin_add_overflow(a.cents(), b.cents(), &out))
        return std::nullopt;
    const Money sum = Money::fromCents(out);
    if (sum > kMaxAmount || sum < -kMaxAmount)
        return std::nullopt;
    return sum;
}

// The quantity has no bound of its own, so the multiplication is checked for 64-bit overflow
// before the cap is applied. 500 cents times 300,000,000 fits in 64 bits but gives 150,000,000,000
// cents, over the cap of 100,000,000,000, and so returns nothing.
std::optional<Money> checkedProduct(Money unit, qint64 quantity)
{
    qint64 out = 0;
    if (__builtin_mul_overflow(unit.cents(), quantity, &out))
        return std::nullopt;
    const Money product = Money::fromCents(out);
    if (product > kMaxAmount || product < -kMaxAmount)
        return std::nullopt;
    return product;
}

std::optional<qint64> id(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Below 9e15 a double still holds whole numbers exactly (2^53 is about 9.007e15), so the
        // cast cannot change the id. 12.5, 0 and negatives fall through to the refusal.
        if (std::floor(d) == d && d >= 1 && d < 9e15)
            return qint64(d);
    } else if (v.isString()) {
        const QString t = v.toString().trimmed();
        if (t.isEmpty())
            return std::nullopt;
        bool ok = false;
        const qint64 n = t.toLongLong(&ok);
        if (ok && n >= 1)
            return n;
    }
    wrong(key, QStringLiteral("A valid identifier is required."));
}

// Empty text means false, whereas null or an absent key gives the fallback. JSON numbers are
// refused, although the text "1" is accepted.
bool boolean(const QJsonObject &o, const QString &key, bool fallback)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (v.isBool())
        return v.toBool();
    if (v.isString()) {
        const QString t = v.toString().trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("1"))
            return true;
        if (t == QLatin1String("false") || t == QLatin1String("0") || t.isEmpty())
            return false;
    }
    wrong(key, QStringLiteral("Must be true or false."));
}

// Negatives are accepted here, and empty text is refused rather than read as absent, as id() does.
qint64 integer(const QJsonObject &o, const QString &key, qint64 fallback)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (std::floor(d) == d && std::fabs(d) < 1e12)
            return qint64(d);
    } else if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    wrong(key, QStringLiteral("A whole number is required."));
}

namespace {
// Has three results: nothing for blank text, an invalid QDate for text that cannot be read, and
// otherwise the day. Callers must test isValid() and turn the invalid one into a 400.
std::optional<QDate> readDate(const QString &raw, const QTimeZone *zone = nullptr)
{
    const QString t = raw.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    QDate d = QDate::fromString(t.left(10), Qt::ISODate);
    if (t.size() > 10) {
        const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (!dt.isValid())
            return QDate();
        // A date-time without an offset has LocalTime and keeps the day written. With a zone two
        // hours ahead of UTC, "2024-03-31T23:30:00Z" is 2024-04-01. Without a zone the server's
        // own time zone decides.
        d = zone && dt.timeSpec() != Qt::LocalTime ? dt.toTimeZone(*zone).date()
                                                   : dt.toLocalTime().date();
    }
    return d;
}
} // namespace

std::optional<QDate> date(const QJsonObject &o, const QString &key)
{
    const auto d = readDate(text(o, key, 64));
    if (d && !d->isValid())
        wrong(key, QStringLiteral("Date has wrong format. Use YYYY-MM-DD."));
    return d;
}

std::optional<QDate> date(const QJsonObject &o, const QString &key, const QTimeZone &zone)
{
    const auto d = readDate(text(o, key, 64), &zone);
    if (d && !d->isValid())
        wrong(key, QStringLiteral("Date has wrong format. Use YYYY-MM-DD."));
    return d;
}

std::optional<QDate> queryDate(const HttpRequest &req, const QString &key)
{
    const auto d = readDate(req.queryValue(key));
    if (d && !d->isValid())
        wrong(key, QStringLiteral("Date has wrong format. Use YYYY-MM-DD."));
    return d;
}

// Adds the full stop itself, so `problem` is passed without one.
void refuseIf(const QString &key, const QString &problem)
{
    if (problem.isEmpty())
        return;
    const QString text = problem + QLatin1Char('.');
    throw ApiError(400, text, QJsonObject{{key, QJsonArray{text}}});
}

qint64 pathId(const HttpRequest &req, int index, const QString &what)
{
    bool ok = false;
    const qint64 n = req.params.value(index).toLongLong(&ok);
    if (!ok || n < 1)
        notFound(what);
    return n;
}

QString clientRef(const HttpRequest &req, const QJsonObject &body)
{
    QString ref = text(body, QStringLiteral("client_ref"), 200).trimmed();
    // A body reference over 200 characters is refused by text(), while the header is cut to 200.
    if (ref.isEmpty())
        ref = QString::fromUtf8(req.header("Idempotency-Key")).trimmed().left(200);
    return ref;
}

QString isoDate(const QDate &d)
{
    return d.toString(Qt::ISODate);
}

} // namespace korvane::server
