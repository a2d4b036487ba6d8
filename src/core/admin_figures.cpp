/*
 * Works out the admin dashboard's figures from the server's summary and, for a figure the summary
 * lacks, from the lists that were read. mergeAdminFigures chooses the source of each figure
 * separately, and keepFreshFigures then lays the result over what is already shown. An empty
 * optional means a figure is not known, which is kept apart from a known zero all the way through.
 * The other functions total, group, sort and word the records, and take today's date as an
 * argument where they need it.
 */
#include "admin_figures.h"

#include "outstanding.h"

#include "clerk_figures.h"
#include "json_util.h"
#include "receipt_books.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <tuple>

namespace korvane {

namespace {

// A number, or a text spelling a decimal; other texts 0. Anything else is not an amount.
std::optional<Money> amountOf(const QJsonValue &v)
{
    if (v.isDouble() || v.isString())
        return Money::fromJson(v);
    // Null, missing, boolean, array and object values end here. The callers in this code turn that
    // into zero.
    return std::nullopt;
}

// Months are matched as whole dates, so both sides of a comparison must be brought to the first
// day.
QDate firstOfMonth(const QDate &d)
{
    return QDate(d.year(), d.month(), 1);
}

// The month of a "yyyy-MM-dd" (or longer ISO) date text; invalid when it does not read.
QDate monthOf(const QString &text)
{
    // Ten characters drop any time part: "2024-03-15T08:30:00" gives 2024-03-01. An invalid result
    // matches none of the listed months, so its record is passed over.
    const QDate d = QDate::fromString(text.left(10), Qt::ISODate);
    return d.isValid() ? firstOfMonth(d) : QDate();
}

QList<MonthTotals> emptyMonths(const QDate &today)
{
    QList<MonthTotals> months;
    const QDate current = firstOfMonth(today);
    // Oldest first, ending with the current month: a day in March 2024 gives October 2023 to March
    // 2024. Counting from the first of the month keeps addMonths from clipping the day in shorter
    // months.
    for (int back = 5; back >= 0; --back)
        months.append(MonthTotals{current.addMonths(-back), {}, {}});
    return months;
}

// Only breaks ties when sorting recent activity, so an id that does not read may simply become 0.
qint64 idOf(const QJsonObject &r)
{
    const QJsonValue v = r.value(QLatin1String("id"));
    if (v.isDouble())
        return qint64(v.toDouble());
    return v.toString().toLongLong();
}

// Stricter than idOf because it joins receipts to students: 7.0 gives 7, while 7.5 and the text
// "7" give nothing.
std::optional<qint64> integerId(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d != double(qint64(d)))
        return std::nullopt;
    return qint64(d);
}

// Name and grade from a student record.
std::pair<QString, QString> studentNameGrade(const QJsonObject &s)
{
    const QString given =
        firstText(s, {QLatin1StringView("first_name"), QLatin1StringView("name")});
    const QString family =
        firstText(s, {QLatin1StringView("surname"), QLatin1StringView("last_name")});
    // Trimming removes the joining space when only one of the two names is there, and leaves empty
    // text when neither is.
    QString name = (given + QLatin1Char(' ') + family).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Student #") + jsonText(s.value(QLatin1String("id")));
    const QString grade = firstText(
        s, {QLatin1StringView("grade"), QLatin1StringView("class_year")}, QStringLiteral("N/A"));
    return {name, grade};
}

// Lists created_at first, unlike lastSixMonths, which goes by the payment date and doesn't look at
// created_at. The two can therefore place the same receipt on different days.
QString dateKey(const QJsonObject &r)
{
    return firstText(r, {QLatin1StringView("created_at"), QLatin1StringView("date_paid"),
                         QLatin1StringView("date")});
}

} // namespace

Money adminIncome(const QJsonArray &receipts)
{
    Money total;
    for (const QJsonValue &v : receipts) {
        if (!v.isObject())
            continue;
        const QJsonObject r = v.toObject();
        // Only receipts in the Used state count as income; lastSixMonths applies the same test,
        // and the two must stay in step.
        if (receiptState(r) != ReceiptState::Used)
            continue;
        total += amountOf(r.value(QLatin1String("amount"))).value_or(Money());
    }
    return total;
}

Money adminExpenses(const QJsonArray &expenses)
{
    Money total;
    for (const QJsonValue &v : expenses) {
        if (!v.isObject())
            continue;
        const Money a = amountOf(v.toObject().value(QLatin1String("amount"))).value_or(Money());
        // Zero and negative amounts are left out, not subtracted: 50, -20 and 30 total 80.
        // lastSixMonths follows the same rule.
        if (a > Money())
            total += a;
    }
    return total;
}

Money adminOutstanding(const QJsonArray &report)
{
    // The one rule every dashboard follows.
    return outstandingBalances(report).total;
}

QList<MonthTotals> lastSixMonths(const QJsonArray &receipts, const QJsonArray &expenses,
                                 const QDate &today)
{
    QList<MonthTotals> months = emptyMonths(today);
    // Maps each month to its place in the list, so each record is placed by one lookup.
    QHash<QDate, qsizetype> index;
    for (qsizetype i = 0; i < months.size(); ++i)
        index.insert(months.at(i).month, i);
    for (const QJsonValue &v : receipts) {
        if (!v.isObject())
            continue;
        const QJsonObject r = v.toObject();
        if (receiptState(r) != ReceiptState::Used)
            continue;
        const auto at = index.constFind(
            monthOf(firstText(r, {QLatin1StringView("date_paid"), QLatin1StringView("date")})));
        // Receipts outside the six months, or with no readable date, are dropped here, so the
        // months can add up to less than adminIncome.
        if (at != index.constEnd())
            months[*at].income += amountOf(r.value(QLatin1String("amount"))).value_or(Money());
    }
    for (const QJsonValue &v : expenses) {
        if (!v.isObject())
            continue;
        const QJsonObject e = v.toObject();
        const Money a = amountOf(e.value(QLatin1String("amount"))).value_or(Money());
        if (a <= Money())
            continue;
        const auto at = index.constFind(monthOf(jsonText(e.value(QLatin1String("date")))));
        if (at != index.constEnd())
            months[*at].expenses += a;
    }
    return months;
}

// Gives nothing unless the summary names at least one of the six months, which lets
// mergeAdminFigures fall back to the lists. Once one is named, the months left out stay at zero.
std::optional<QList<MonthTotals>> monthsFromSummary(const QJsonValue &monthly, const QDate &today)
{
    if (!monthly.isArray())
        return std::nullopt;
    QList<MonthTotals> months = emptyMonths(today);
    bool named = false;
    for (const QJsonValue &v : monthly.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject m = v.toObject();
        // The summary writes a month as "2024-03"; adding "-01" makes it the first-of-month date
        // the slots hold. Text that does not read gives an invalid date and matches no slot.
        const QDate month = QDate::fromString(
            jsonText(m.value(QLatin1String("month"))) + QStringLiteral("-01"), Qt::ISODate);
        for (MonthTotals &t : months) {
            if (t.month != month)
                continue;
            // Assigned, not added: if the summary repeats a month, the last one stands.
            t.income = summaryMoney(m.value(QLatin1String("income")));
            t.expenses = summaryMoney(m.value(QLatin1String("expenses")));
            named = true;
        }
    }
    if (!named)
        return std::nullopt;
    return months;
}

QStringList monthLabels(const QList<MonthTotals> &months)
{
    // Fixed to English so the labels don't follow the machine's language. The year is not shown,
    // which is unambiguous for six consecutive months.
    static const QLocale english(QLocale::English);
    QStringList labels;
    for (const MonthTotals &m : months)
        labels << english.toString(m.month, QStringLiteral("MMM"));
    return labels;
}

Money summaryMoney(const QJsonValue &value)
{
    return amountOf(value).value_or(Money());
}

// Joins every digit in the text, wherever it stands: "Grade 10" gives 10, but "10B2" gives 102. No
// digits, or a number too large for an int, gives -1.
int gradeNumber(const QString &grade)
{
    QString digits;
    for (const QChar c : grade)
        if (c.isDigit())
            digits += c;
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok ? n : -1;
}

QList<GradeCount> enrolmentByGrade(const QJsonArray &students)
{
    QList<GradeCount> grades;
    QHash<QString, qsizetype> index;
    for (const QJsonValue &v : students) {
        if (!v.isObject())
            continue;
        QString grade = jsonText(v.toObject().value(QLatin1String("grade")));
        if (grade.isEmpty())
            grade = QStringLiteral("Unknown");
        const auto at = index.constFind(grade);
        if (at == index.constEnd()) {
            // The size before the append is the position the new entry is about to take, so this
            // line must come first.
            index.insert(grade, grades.size());
            grades.append(GradeCount{grade, 1});
        } else {
            ++grades[*at].count;
        }
    }
    // By number where both grades have one, so "Grade 2" comes before "Grade 10", which plain text
    // order would reverse. Otherwise, or when the numbers are equal as in "5" and "Grade 5", the
    // text decides.
    std::stable_sort(grades.begin(), grades.end(), [](const GradeCount &a, const GradeCount &b) {
        const int na = gradeNumber(a.grade);
        const int nb = gradeNumber(b.grade);
        if (na >= 0 && nb >= 0 && na != nb)
            return na < nb;
        return a.grade < b.grade;
    });
    return grades;
}

// The first plain letter or digit, in upper case: "Grade 10" gives "G" and "10B" gives "1". Text
// with neither falls back to its first character, and empty text stays empty.
QString gradeBadge(const QString &grade)
{
    const QString upper = grade.toUpper();
    for (const QChar c : upper)
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return QString(c);
    return upper.left(1);
}

QString gradeShareText(int count, int total)
{
    // 100.0 makes the division a floating-point one: 7 of 30 gives "23.3%". With no students the
    // share is 0.0 instead of a division by zero.
    const double share = total > 0 ? 100.0 * count / total : 0.0;
    return QString::number(share, 'f', 1) + QStringLiteral("% of total enrollment");
}

// Builds one row per receipt with the student's name and grade filled in, sorts the rows newest
// first, then keeps the first row for each name until the limit is reached.
QList<QJsonObject> adminRecentActivity(const QJsonArray &students, const QJsonArray &receipts,
                                       int limit)
{
    QHash<qint64, QJsonObject> byId;
    for (const QJsonValue &v : students) {
        if (!v.isObject())
            continue;
        const QJsonObject s = v.toObject();
        if (const auto id = integerId(s.value(QLatin1String("id"))))
            byId.insert(*id, s);
    }
    struct Keyed {
        QString date;
        qint64 id;
        QJsonObject record;
    };
    QList<Keyed> keyed;
    QSet<QString> seen;
    for (const QJsonValue &v : receipts) {
        if (!v.isObject())
            continue;
        const QJsonObject r = v.toObject();
        const QJsonValue id = r.value(QLatin1String("id"));
        // A repeated id keeps its first receipt. Receipts without an id can't be compared, so they
        // all go through.
        if (!id.isUndefined() && !id.isNull()) {
            const QString key = jsonText(id);
            if (seen.contains(key))
                continue;
            seen.insert(key);
        }
        QString name = QStringLiteral("Unknown Student");
        QString grade = QStringLiteral("N/A");
        const QJsonValue student = r.value(QLatin1String("student"));
        // An embedded student record is used directly. Otherwise the reference, student_id before
        // a bare student value, is looked up among the students given.
        if (student.isObject()) {
            std::tie(name, grade) = studentNameGrade(student.toObject());
        } else if (r.contains(QLatin1String("student_id")) ||
                   r.contains(QLatin1String("student"))) {
            const QJsonValue ref = r.contains(QLatin1String("student_id"))
                                       ? r.value(QLatin1String("student_id"))
                                       : student;
            if (const auto sid = integerId(ref); sid && byId.contains(*sid))
                std::tie(name, grade) = studentNameGrade(byId.value(*sid));
        }
        // Still unresolved, so the name written on the receipt is used if there is one; the grade
        // stays "N/A".
        if (name == QLatin1String("Unknown Student")) {
            const QString given = jsonText(r.value(QLatin1String("student_name")));
            if (!given.isEmpty())
                name = given;
        }
        // Works on a copy: the receipt's own fields stay, and these three keys are added or
        // replaced for display.
        QJsonObject out = r;
        out.insert(QStringLiteral("student_name"), name);
        out.insert(QStringLiteral("student_grade"), grade);
        out.insert(QStringLiteral("actual_amount"), receiptActualAmount(r).toJson());
        keyed.append({dateKey(r), idOf(r), out});
    }
    // A total order: dated records newest first, then the undated, each by id descending.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        const bool aDated = !a.date.isEmpty();
        const bool bDated = !b.date.isEmpty();
        if (aDated != bDated)
            return aDated;
        // Dates are compared as text, which follows time only while they are written year first
        // and in the same form.
        if (aDated && a.date != b.date)
            return a.date > b.date;
        return a.id > b.id;
    });
    QList<QJsonObject> out;
    QSet<QString> names;
    for (const Keyed &k : std::as_const(keyed)) {
        if (out.size() >= limit)
            break;
        const QString name =
            firstText(k.record, {QLatin1StringView("student_name")}, QStringLiteral("Unknown"));
        // Must follow the sort, so that the row kept for a name is its newest. The name is the
        // key, not the id, so receipts with no known student share a single row.
        if (names.contains(name))
            continue;
        names.insert(name);
        out.append(k.record);
    }
    return out;
}

// Fee names are shown as written; only receipt_type has its underscores turned into spaces, as
// "school_fees" to "school fees". The copy is needed because replace() edits the string in place.
QString activityFeeText(const QJsonObject &r)
{
    for (const char *key : {"fee_type_name", "fee_type"}) {
        const QString t = jsonText(r.value(QLatin1String(key)));
        if (!t.isEmpty())
            return t;
    }
    const QString type = jsonText(r.value(QLatin1String("receipt_type")));
    if (!type.isEmpty())
        return QString(type).replace(QLatin1Char('_'), QLatin1Char(' '));
    return QStringLiteral("Payment");
}

QString activityMethodText(const QJsonObject &r)
{
    const QString method = jsonText(r.value(QLatin1String("payment_method")));
    // A receipt that names no method is shown as cash.
    if (method.isEmpty())
        return QStringLiteral("CASH");
    return QString(method).replace(QLatin1Char('_'), QLatin1Char(' '));
}

AdminFigures mergeAdminFigures(const AdminReads &reads, const QDate &today)
{
    const QJsonObject &summary = reads.summary;
    const auto money = [&summary](const char *key) -> std::optional<Money> {
        // The key being present is what counts: a null or unreadable value becomes zero and still
        // wins over the list.
        if (!summary.contains(QLatin1String(key)))
            return std::nullopt;
        return summaryMoney(summary.value(QLatin1String(key)));
    };
    const auto list = [&summary](const char *key) -> std::optional<QJsonArray> {
        const QJsonValue v = summary.value(QLatin1String(key));
        // An empty array is an answer too and stops the fallback; a missing key or any other type
        // does not.
        return v.isArray() ? std::optional(v.toArray()) : std::nullopt;
    };
    AdminFigures f;
    f.income = money("total_income");
    if (!f.income && reads.receipts)
        f.income = adminIncome(*reads.receipts);
    f.expenses = money("total_expenses");
    if (!f.expenses && reads.expenses)
        f.expenses = adminExpenses(*reads.expenses);
    f.outstanding = money("total_outstanding");
    if (!f.outstanding && reads.outstanding)
        f.outstanding = adminOutstanding(*reads.outstanding);
    f.students = list("students");
    if (!f.students)
        f.students = reads.students;
    f.receipts = list("receipts");
    if (!f.receipts)
        f.receipts = list("recent_receipts");
    if (!f.receipts)
        f.receipts = reads.receipts;
    f.months = monthsFromSummary(summary.value(QLatin1String("monthly")), today);
    // Needs both lists, since with one missing its side of the trend would show as zero instead of
    // unknown.
    if (!f.months && reads.receipts && reads.expenses)
        f.months = lastSixMonths(*reads.receipts, *reads.expenses, today);
    return f;
}

// Overwrites only the figures that were read this time and leaves the older value standing for the
// rest. The names returned are those left as they were, including any that had no value before.
QStringList keepFreshFigures(AdminFigures &shown, const AdminFigures &fresh)
{
    QStringList kept;
    const auto take = [&kept](auto &slot, const auto &value, const char *name) {
        if (value)
            slot = value;
        else
            kept << QLatin1String(name);
    };
    take(shown.income, fresh.income, "income");
    take(shown.expenses, fresh.expenses, "expenses");
    take(shown.outstanding, fresh.outstanding, "outstanding");
    take(shown.students, fresh.students, "students");
    take(shown.receipts, fresh.receipts, "recent activity");
    take(shown.months, fresh.months, "monthly trend");
    return kept;
}

} // namespace korvane
