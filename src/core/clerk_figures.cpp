/*
 * Turns receipt records held as JSON into collection totals per fee code and into display rows for
 * the latest receipts. The totals come from one pass over the array, which takes a receipt's money
 * from its breakdown lines, else its notes, else its single amount. For the rows, recentReceipts
 * copies each record, adds a name, grade and `actual_amount`, then sorts and cuts the list.
 * recentReceiptRow reads those added keys first and has fallbacks for a record without them. Input
 * records are left unchanged, and the constant tile list is the only state kept between calls.
 */
#include "clerk_figures.h"

#include "funds.h"
#include "json_util.h"
#include "receipt_books.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// An absent key and a null one count alike; zero or empty text still counts as present.
bool present(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    return !v.isUndefined() && !v.isNull();
}

// "special levy" and "SPECIAL_LEVY" name the same code.
QString codeOf(const QString &text)
{
    // Trimming has to come before the replacement, or outer blanks would turn into underscores: "
    // levy " would give "_LEVY_" rather than "LEVY".
    QString code = text.trimmed().toUpper();
    code.replace(QLatin1Char(' '), QLatin1Char('_'));
    return code;
}

// The id may be a number or text, so 42 and " 42 " both give 42. Anything else gives 0, which
// places the record after positive ids in a tie on date.
qint64 idOf(const QJsonObject &o)
{
    const QJsonValue v = o.value(QLatin1String("id"));
    if (v.isDouble())
        return qint64(v.toDouble());
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

// The first key that is neither absent nor null decides, even if its text is empty; the later keys
// are then not tried and the record sorts as undated.
QString dateKey(const QJsonObject &o)
{
    for (const char *k : {"created_at", "date_paid", "date"}) {
        const QJsonValue v = o.value(QLatin1String(k));
        if (!v.isUndefined() && !v.isNull())
            return jsonText(v);
    }
    return {};
}

} // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QList<CollectionTile> &collectionTiles()
{
    static const QList<CollectionTile> tiles{
        {QStringLiteral("Tuition"), feecodes::tuition},
        {QStringLiteral("Levy"), feecodes::levy},
        {QStringLiteral("GPF"), feecodes::gpf},
        {QStringLiteral("Special Levy"), feecodes::specialLevy},
    };
    return tiles;
}

// No date is checked here: the caller's array decides which day is summed.
TodayCollections todayCollections(const QJsonArray &receipts)
{
    TodayCollections out;
    for (const QString &code : feeTypeCodes())
        out.byCode.insert(code, Money());

    // Looks the code up with find so that an unknown one never creates a new entry. Its money goes
    // to `uncounted` instead, and the false result lets the caller flag the receipt. This relies
    // on every known code having been seeded above.
    auto add = [&out](const QString &code, Money amount) {
        auto it = out.byCode.find(code);
        if (it != out.byCode.end()) {
            *it += amount;
            return true;
        }
        out.uncounted += amount;
        return false;
    };

    for (const QJsonValue &v : receipts) {
        if (!v.isObject())
            continue;
        const QJsonObject r = v.toObject();
        // A spoilt receipt took no money.
        if (receiptState(r) != ReceiptState::Used)
            continue;
        bool allCounted = true;
        const QJsonArray lines = r.value(QLatin1String("fee_breakdown")).toArray();
        const QList<FeeBreakdownEntry> noted =
            parseFeeBreakdownNotes(r.value(QLatin1String("notes")).toString());
        if (!lines.isEmpty()) {
            for (const QJsonValue &line : lines) {
                if (!line.isObject())
                    continue;
                const QJsonObject l = line.toObject();
                // `&=` evaluates its right side even when `allCounted` is already false. A
                // short-circuiting `&&` would stop adding the remaining lines after the first
                // unknown code.
                allCounted &= add(codeOf(jsonText(l.value(QLatin1String("type")))),
                                  Money::fromJson(l.value(QLatin1String("amount"))));
            }
        } else if (!noted.isEmpty()) {
            // An amount that does not parse adds zero, but its name is still looked up, so an
            // unknown name marks the receipt as uncounted.
            for (const FeeBreakdownEntry &e : noted)
                allCounted &= add(codeOf(e.name), Money::parse(e.amount).value_or(Money()));
        } else {
            // An `amount_paid` of 0 is present and therefore wins over `amount`.
            const Money amount = present(r, QLatin1StringView("amount_paid"))
                                     ? Money::fromJson(r.value(QLatin1String("amount_paid")))
                                     : Money::fromJson(r.value(QLatin1String("amount")));
            const QString code = codeOf(
                firstText(r, {QLatin1StringView("receipt_type"), QLatin1StringView("fee_type")},
                          feecodes::tuition));
            allCounted = add(code, amount);
        }
        // Counted once per receipt: two lines with unknown codes add two amounts to `uncounted`
        // but only one here.
        if (!allCounted)
            ++out.uncountedReceipts;
    }
    out.byCurrency = receiptTotalsByCurrency(receipts);
    return out;
}

// Money text for any JSON value, without a currency sign. Absent and null read as zero, while text
// that is not a number is returned unchanged.
QString formatMoney(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return QStringLiteral("0.00");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Beyond what cents can hold, the plain number is still shown, not 0.
        if (std::fabs(d) >= 9.0e13)
            return QString::number(d, 'f', 2);
        return Money::fromJson(value).toPlainText();
    }
    case QJsonValue::String: {
        const QString text = value.toString();
        bool ok = false;
        text.trimmed().toDouble(&ok);
        if (ok)
            if (const std::optional<Money> m = Money::parse(text.trimmed()))
                return m->toPlainText();
        return text;
    }
    case QJsonValue::Bool:
        return jsonText(value);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

// `amount_paid` is preferred to the breakdown, the reverse of todayCollections. Once
// `fee_breakdown` is an array its sum is final, so an empty one gives zero and `amount` is not
// read.
Money receiptActualAmount(const QJsonObject &receipt)
{
    if (present(receipt, QLatin1StringView("amount_paid")))
        return Money::fromJson(receipt.value(QLatin1String("amount_paid")));
    const QJsonValue breakdown = receipt.value(QLatin1String("fee_breakdown"));
    if (breakdown.isArray()) {
        Money sum;
        for (const QJsonValue &line : breakdown.toArray())
            if (line.isObject())
                sum += Money::fromJson(line.toObject().value(QLatin1String("amount")));
        return sum;
    }
    return Money::fromJson(receipt.value(QLatin1String("amount")));
}

QJsonObject enrichRecentReceipt(const QJsonObject &receipt)
{
    QString name;
    QString grade = QStringLiteral("N/A");
    const QJsonValue student = receipt.value(QLatin1String("student"));
    if (student.isObject()) {
        const QJsonObject s = student.toObject();
        const QString given =
            firstText(s, {QLatin1StringView("first_name"), QLatin1StringView("name")});
        const QString family =
            firstText(s, {QLatin1StringView("surname"), QLatin1StringView("last_name")});
        // Trimming removes the joining blank when only one of the two names is known, and leaves
        // nothing when both are missing.
        name = (given + QLatin1Char(' ') + family).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Student #") + jsonText(s.value(QLatin1String("id")));
        grade = firstText(s, {QLatin1StringView("grade"), QLatin1StringView("class_year")},
                          QStringLiteral("N/A"));
    } else {
        name = firstText(receipt, {QLatin1StringView("student_name")},
                         QStringLiteral("Unknown Student"));
    }
    // Works on a copy; the inserts replace any values already under these three keys.
    QJsonObject out = receipt;
    out.insert(QStringLiteral("student_name"), name);
    out.insert(QStringLiteral("student_grade"), grade);
    out.insert(QStringLiteral("actual_amount"), receiptActualAmount(receipt).toJson());
    return out;
}

// Every record is enriched and sorted before the limit applies, so the cut keeps the newest rather
// than the first received. A limit of zero or less gives an empty list.
QList<QJsonObject> recentReceipts(const QJsonArray &receipts, int limit)
{
    struct Keyed {
        QString date;
        qint64 id;
        QJsonObject record;
    };
    QList<Keyed> keyed;
    for (const QJsonValue &v : receipts) {
        if (!v.isObject())
            continue;
        const QJsonObject r = v.toObject();
        keyed.append({dateKey(r), idOf(r), enrichRecentReceipt(r)});
    }
    // A total order: dated records newest first, then the undated, each by id descending.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        const bool aDated = !a.date.isEmpty();
        const bool bDated = !b.date.isEmpty();
        if (aDated != bDated)
            return aDated;
        // Dates are compared as text, which follows time only when they are written year first:
        // "2024-05-02T08:00" ranks above "2024-05-02", and both above "2024-05-01".
        if (aDated && a.date != b.date)
            return a.date > b.date;
        return a.id > b.id;
    });
    QList<QJsonObject> out;
    for (const Keyed &k : std::as_const(keyed)) {
        if (out.size() >= limit)
            break;
        out.append(k.record);
    }
    return out;
}

RecentReceiptRow recentReceiptRow(const QJsonObject &r)
{
    RecentReceiptRow row;
    row.name = firstText(r, {QLatin1StringView("student_name")}, QStringLiteral("Unknown Student"));
    // Skipping empty parts keeps front() from being called on an empty string when the name has
    // doubled blanks. "Mary Ann Smith" gives "MA".
    const QStringList words = row.name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < std::min<qsizetype>(2, words.size()); ++i)
        row.initials += words.at(i).front();
    row.grade = QStringLiteral("Grade ") +
                firstText(r, {QLatin1StringView("student_grade")}, QStringLiteral("N/A"));

    QString fee;
    const QJsonArray lines = r.value(QLatin1String("fee_breakdown")).toArray();
    if (!lines.isEmpty()) {
        QStringList parts;
        for (const QJsonValue &line : lines) {
            if (!line.isObject())
                continue;
            const QJsonObject l = line.toObject();
            const QJsonValue amount = l.value(QLatin1String("amount"));
            // The amount is shown as the record writes it, without formatMoney; a missing or null
            // one reads "$0".
            parts << jsonText(l.value(QLatin1String("type"))) + QStringLiteral(": $") +
                         (amount.isUndefined() || amount.isNull() ? QStringLiteral("0")
                                                                  : jsonText(amount));
        }
        fee = parts.join(QStringLiteral(", "));
    } else {
        fee = firstText(r, {QLatin1StringView("fee_type_name")});
        if (fee.isEmpty())
            fee = firstText(r, {QLatin1StringView("receipt_type")}, QStringLiteral("N/A"));
    }
    // Applies to the joined breakdown as well: "special_levy: $20, gpf: $5" becomes "SPECIAL LEVY:
    // $20, GPF: $5".
    row.feeType = fee.toUpper().replace(QLatin1Char('_'), QLatin1Char(' '));

    row.number = QStringLiteral("#") +
                 firstText(r, {QLatin1StringView("receipt_number")}, QStringLiteral("N/A"));
    row.method = firstText(r, {QLatin1StringView("payment_method")}, QStringLiteral("CASH"))
                     .replace(QLatin1Char('_'), QLatin1Char(' '));
    // `actual_amount` comes first because enrichRecentReceipt has already settled which source
    // counts; the other two serve records that did not pass through it.
    const QJsonValue amount =
        firstPresent(r, {QLatin1StringView("actual_amount"), QLatin1StringView("amount_paid"),
                         QLatin1StringView("amount")});
    row.amount = QStringLiteral("$") + formatMoney(amount);
    row.mark = receiptVoidMark(r);
    return row;
}

} // namespace korvane
