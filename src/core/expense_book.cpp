/*
 * Turns raw expense records into what the expense book shows, totals and exports. Records are
 * first reduced to one per id, can be narrowed by range and category when the server has not done
 * it, and then pass through `shownExpenses`, which drops invoice postings and sorts. The totals
 * and the CSV rows work on that shown list, so they agree with each other only when given the same
 * one. The functions keep no state between calls, and the current time or day comes in as an
 * argument.
 */
#include "expense_book.h"

#include "currency_totals.h"
#include "json_util.h"
#include "record_fields.h"

#include <QLocale>
#include <QSet>

#include <algorithm>

namespace korvane {

namespace {

QString lowerText(const QJsonObject &r, QLatin1StringView key)
{
    return fieldText(r, key).toLower();
}

} // namespace

QList<QJsonObject> uniqueExpensesById(const QJsonArray &records)
{
    QList<QJsonObject> out;
    QSet<QString> seen;
    for (const QJsonValue &v : records) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        const QJsonValue id = o.value(QLatin1StringView("id"));
        if (id.isUndefined() || id.isNull())
            continue;
        // Ids are compared as text, and the first record with an id wins; later ones are dropped
        // even if their other fields differ.
        const QString key = jsonText(id);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(o);
    }
    return out;
}

bool isInvoicePosting(const QJsonObject &record)
{
    if (fieldText(record, QLatin1StringView("transaction_type")).toUpper() == u"INVOICE")
        return true;
    if (fieldText(record, QLatin1StringView("source")) == u"invoice")
        return true;
    if (record.value(QLatin1StringView("is_invoice")).toBool())
        return true;
    // The order matters. The explicit marks above win even over an "EXP-" number, while this test
    // must come before the description test: "EXP-12" described as "Paid invoice 88" remains an
    // expense.
    if (fieldText(record, QLatin1StringView("entry_number")).startsWith(u"EXP-"))
        return false;
    return lowerText(record, QLatin1StringView("description")).contains(u"invoice");
}

bool matchesExpenseSearch(const QJsonObject &record, const QString &search)
{
    if (search.isEmpty())
        return true;
    // The search text is not trimmed, so a blank at its end has to be found too.
    const QString s = search.toLower();
    return lowerText(record, QLatin1StringView("description")).contains(s) ||
           lowerText(record, QLatin1StringView("vendor")).contains(s) ||
           lowerText(record, QLatin1StringView("reference")).contains(s);
}

QDate expenseDate(const QJsonObject &record)
{
    // Only the first ten characters count, so "2027-01-04T09:30:00" is dated 2027-01-04 whatever
    // its time.
    return QDate::fromString(fieldText(record, QLatin1StringView("date")).trimmed().left(10),
                             Qt::ISODate);
}

QList<QJsonObject> filterExpensesLocally(const QList<QJsonObject> &records, const QDate &from,
                                         const QDate &to, const QString &categoryId,
                                         const QJsonArray &categories)
{
    // The name stays empty when `categories` does not hold the id; records can then match only by
    // having the id itself in `category`.
    QString categoryName;
    for (const QJsonValue &c : categories) {
        if (jsonText(c.toObject().value(QLatin1StringView("id"))) == categoryId)
            categoryName = fieldText(c.toObject(), QLatin1StringView("name"));
    }
    QList<QJsonObject> out;
    for (const QJsonObject &r : records) {
        const QDate d = expenseDate(r);
        // Both ends of the range are included, and an invalid bound leaves its side open.
        if (d.isValid() && ((from.isValid() && d < from) || (to.isValid() && d > to)))
            continue;
        if (!categoryId.isEmpty()) {
            const QString cat = fieldText(r, QLatin1StringView("category"));
            // The test for an empty name matters: without it, a record with no `category_name`
            // would equal a category whose name is unknown and slip through the filter.
            const bool match = cat.compare(categoryId, Qt::CaseInsensitive) == 0 ||
                               (!categoryName.isEmpty() &&
                                (cat.compare(categoryName, Qt::CaseInsensitive) == 0 ||
                                 fieldText(r, QLatin1StringView("category_name"))
                                         .compare(categoryName, Qt::CaseInsensitive) == 0));
            if (!match)
                continue;
        }
        out.append(r);
    }
    return out;
}

QList<QJsonObject> shownExpenses(const QList<QJsonObject> &all, const QString &search,
                                 const QDateTime &now)
{
    std::vector<std::pair<QDateTime, QJsonObject>> kept;
    for (const QJsonObject &r : all) {
        if (isInvoicePosting(r) || !matchesExpenseSearch(r, search))
            continue;
        // The whole text is read here, unlike in `expenseDate`, so records of the same day are
        // ordered by their time where they have one.
        QDateTime when =
            QDateTime::fromString(fieldText(r, QLatin1StringView("date")).trimmed(), Qt::ISODate);
        if (!when.isValid())
            when = now;
        kept.emplace_back(when, r);
    }
    // Sorting has to be stable for equal dates to keep their order, and the comparison strict, as
    // the sort requires. Records without a readable date all carry the same `now`, so they stay
    // together in the order they came.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QJsonObject> out;
    for (auto &k : kept)
        out.append(std::move(k.second));
    return out;
}

QString expenseCategoryText(const QJsonObject &record)
{
    return firstFieldText(record,
                          {QLatin1StringView("category_name"), QLatin1StringView("category")},
                          QStringLiteral("Uncategorized"));
}

ExpenseTotals expenseTotals(const QList<QJsonObject> &shown)
{
    ExpenseTotals t;
    for (const QJsonObject &r : shown) {
        const Money amount = entryDollars(r);
        t.grandTotal += amount;
        const QString cat = expenseCategoryText(r);
        // Category names are compared exactly, so "Fuel" and "fuel" get separate totals. Each
        // amount goes both into the grand total and into one category, so the categories add up to
        // the grand total.
        auto it = std::find_if(t.byCategory.begin(), t.byCategory.end(),
                               [&cat](const auto &p) { return p.first == cat; });
        if (it == t.byCategory.end())
            t.byCategory.append({cat, amount});
        else
            it->second += amount;
    }
    return t;
}

QString expenseAmountText(const QJsonObject &record)
{
    const auto currency = CurrencyCode::fromWire(record.value(QLatin1String("currency")));
    if (!currency || currency->isUsd())
        return entryDollars(record).display();
    // `amount` is in the currency paid, not in dollars. `Money` serves only to read its cents,
    // which are then labelled with the record's own currency; the dollar value comes from
    // `entryDollars`.
    const Money paid = fieldMoney(record, QLatin1StringView("amount"));
    return QStringLiteral("%1 (%2)").arg(CurrencyAmount{*currency, paid.cents()}.display(),
                                         CurrencyAmount::base(entryDollars(record)).display());
}

QString expensePayee(const QJsonObject &record)
{
    const QString vendor = fieldText(record, QLatin1StringView("vendor"));
    if (!vendor.isEmpty())
        return vendor;
    const QString d = fieldText(record, QLatin1StringView("description"));
    // "Diesel | Payee: Garage | Ref: 44" gives "Garage": the text after the marker is " Garage |
    // Ref: 44", which is cut at the next bar and trimmed. Without the marker the payee is empty.
    static const QString marker = QStringLiteral("| Payee:");
    const qsizetype at = d.indexOf(marker);
    if (at < 0)
        return {};
    QString rest = d.mid(at + marker.size());
    const qsizetype bar = rest.indexOf(u'|');
    if (bar >= 0)
        rest = rest.left(bar);
    return rest.trimmed();
}

QString expenseReference(const QJsonObject &record)
{
    const QString ref = fieldText(record, QLatin1StringView("reference"));
    if (!ref.isEmpty())
        return ref;
    const QString d = fieldText(record, QLatin1StringView("description"));
    static const QString marker = QStringLiteral("| Ref:");
    const qsizetype at = d.indexOf(marker);
    // The text is not cut at a later bar, so a reference may contain one, but whatever is written
    // after the reference is taken as part of it.
    return at < 0 ? QString() : d.mid(at + marker.size()).trimmed();
}

QString expenseCleanDescription(const QJsonObject &record)
{
    if (!record.contains(QLatin1StringView("description")) ||
        record.value(QLatin1StringView("description")).isNull())
        return QStringLiteral("No description");
    QString d = fieldText(record, QLatin1StringView("description"));
    // The second cut works on what the first one left, so the text ends at whichever marker comes
    // first, in either order. A description that is present but empty gives empty text, not "No
    // description".
    for (const char *marker : {"| Payee:", "| Ref:"}) {
        const qsizetype at = d.indexOf(QLatin1StringView(marker));
        if (at >= 0)
            d = d.left(at);
    }
    return d.trimmed();
}

QString formatExpenseDate(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("N/A");
    const QDate d = QDate::fromString(text.trimmed().left(10), Qt::ISODate);
    if (!d.isValid())
        return text;
    // The C locale keeps the month names in English whatever the machine's language: "2027-01-04"
    // becomes "Jan 04, 2027".
    return QLocale::c().toString(d, QStringLiteral("MMM dd, yyyy"));
}

// Builds the rows in a fixed order: title, period, time of export, column heads, one row per
// expense, then the summary. Empty rows separate the sections. The description goes out whole,
// with its payee and reference markers.
QList<QStringList> expenseBookCsvRows(const QList<QJsonObject> &shown, const QDate &from,
                                      const QDate &to, const QDateTime &now)
{
    const QLocale c = QLocale::c();
    QList<QStringList> rows;
    rows << QStringList{QStringLiteral("MASTER EXPENSE BOOK")};
    rows << QStringList{QStringLiteral("Period: ") +
                        c.toString(from, QStringLiteral("MMM dd, yyyy")) + QStringLiteral(" - ") +
                        c.toString(to, QStringLiteral("MMM dd, yyyy"))};
    rows << QStringList{QStringLiteral("Generated: ") +
                        c.toString(now, QStringLiteral("MMM dd, yyyy HH:mm"))};
    rows << QStringList{};
    rows << QStringList{QStringLiteral("Date"),      QStringLiteral("Description"),
                        QStringLiteral("Category"),  QStringLiteral("Vendor"),
                        QStringLiteral("Reference"), QStringLiteral("Amount")};
    for (const QJsonObject &r : shown) {
        rows << QStringList{formatExpenseDate(fieldText(r, QLatin1StringView("date"))),
                            fieldText(r, QLatin1StringView("description")),
                            fieldText(r, QLatin1StringView("category_name")),
                            fieldText(r, QLatin1StringView("vendor")),
                            fieldText(r, QLatin1StringView("reference")),
                            expenseAmountText(r)};
    }
    // Counted from the same list as the rows above, so the summary covers exactly the expenses
    // exported.
    const ExpenseTotals totals = expenseTotals(shown);
    rows << QStringList{};
    rows << QStringList{QStringLiteral("SUMMARY BY CATEGORY")};
    for (const auto &[cat, total] : totals.byCategory)
        rows << QStringList{cat, total.display()};
    rows << QStringList{};
    rows << QStringList{QStringLiteral("GRAND TOTAL"), totals.grandTotal.display()};
    rows << QStringList{QStringLiteral("Total Transactions"), QString::number(shown.size())};
    return rows;
}

QString expenseBookCsvFileName(const QDate &today)
{
    return QStringLiteral("master_expense_book_") + today.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".csv");
}

std::optional<QDateTime> expenseRangeReadAt(const QList<ExpenseRangeRead> &reads, const QDate &from,
                                            const QDate &to)
{
    std::optional<QDateTime> latest;
    for (const ExpenseRangeRead &r : reads) {
        // A read open on a side covers every start or end there, but a request open on a side is
        // covered only by a read open there too. A read of 1 to 31 January covers 5 to 10 January,
        // not "from 5 January on".
        const bool startsInTime = r.from.isNull() || (from.isValid() && r.from <= from);
        const bool endsInTime = r.to.isNull() || (to.isValid() && to <= r.to);
        if (startsInTime && endsInTime && (!latest || r.at > *latest))
            latest = r.at;
    }
    return latest;
}

} // namespace korvane
