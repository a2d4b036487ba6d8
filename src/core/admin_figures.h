#pragma once

#include "money.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace korvane {

// Figures of the administrator's dashboard, computed from the lists it reads. Amounts are read
// leniently (a number, or a text spelling a decimal; other texts 0); elements that are not
// objects are skipped.

// Receipts' `amount`, voided and cancelled receipts left out: they are not money received.
Money adminIncome(const QJsonArray &receipts);
// Expenses' `amount`, only amounts above zero.
Money adminExpenses(const QJsonArray &expenses);
// Balances owed: `outstanding_balance` above zero only (the rule of core/outstanding.h), so
// credits do not lower what the school is owed.
Money adminOutstanding(const QJsonArray &report);

// One month of the income-versus-expenses trend.
struct MonthTotals {
    QDate month; // the first day of the month
    Money income;
    Money expenses;
    bool operator==(const MonthTotals &) const = default;
};

// The six calendar months ending with the month of `today`, oldest first: income from the
// receipts by the month of `date_paid` (else `date`), expenses (above zero) by the month of
// `date`. Months without records are zero; records outside the six months or without a
// readable date are not counted.
QList<MonthTotals> lastSixMonths(const QJsonArray &receipts, const QJsonArray &expenses,
                                 const QDate &today);

// The same six months read from a summary's `monthly` list ({month: "yyyy-MM", income,
// expenses}); months the list does not name are zero. Nothing when the list is absent or names
// no month of the six.
std::optional<QList<MonthTotals>> monthsFromSummary(const QJsonValue &monthly, const QDate &today);

// What one load of the administrator's dashboard read: the server's summary (empty when it
// failed) and the lists, each nothing when it was not read or its read failed.
struct AdminReads {
    QJsonObject summary;
    std::optional<QJsonArray> students;
    std::optional<QJsonArray> receipts;
    std::optional<QJsonArray> expenses;
    std::optional<QJsonArray> outstanding;
};

// The dashboard's figures; each nothing while unknown.
struct AdminFigures {
    std::optional<Money> income;
    std::optional<Money> expenses;
    std::optional<Money> outstanding;
    std::optional<QJsonArray> students;
    std::optional<QJsonArray> receipts;
    std::optional<QList<MonthTotals>> months;
    bool operator==(const AdminFigures &) const = default;
};

// The figures one load gives. The summary speaks first (`total_income`, `total_expenses`,
// `total_outstanding`, `students`, `receipts` else `recent_receipts`, `monthly`); the lists
// fill what it does not say. The trend from the lists needs both receipts and expenses.
AdminFigures mergeAdminFigures(const AdminReads &reads, const QDate &today);

// Takes into `shown` every figure `fresh` gives; a figure it does not give keeps its older
// value. Yields the names of those ("income", "expenses", "outstanding", "students",
// "recent activity", "monthly trend"), in that order.
QStringList keepFreshFigures(AdminFigures &shown, const AdminFigures &fresh);

// "Jan" ... "Dec" of each month.
QStringList monthLabels(const QList<MonthTotals> &months);

// A money figure of the summary: a number, or a text read as a decimal; absent or anything
// else is 0.
Money summaryMoney(const QJsonValue &value);

// One grade of the enrolment card.
struct GradeCount {
    QString grade; // "Unknown" for students without one
    int count = 0;
    bool operator==(const GradeCount &) const = default;
};
// Students counted by the text of their `grade`, in grade order: by the number the grade's
// digits spell when both have one, else by text (2 before 10; "ECD A" and "Unknown" by text).
QList<GradeCount> enrolmentByGrade(const QJsonArray &students);
// The first letter A-Z or digit of the upper-cased grade, else its first character.
QString gradeBadge(const QString &grade);
// The grade's number (its digits), or -1 without digits; chooses the badge colours.
int gradeNumber(const QString &grade);
// "12.5% of total enrollment": the share with one decimal.
QString gradeShareText(int count, int total);

// The latest payments: receipts enriched with `student_name`, `student_grade` and
// `actual_amount`, newest first, one per student name, at most `limit`.
QList<QJsonObject> adminRecentActivity(const QJsonArray &students, const QJsonArray &receipts,
                                       int limit = 5);
// The fee text of an activity row: `fee_type_name`, else `fee_type`, else `receipt_type` with
// blanks for underscores, else "Payment".
QString activityFeeText(const QJsonObject &receipt);
// `payment_method` with blanks for underscores, else "CASH".
QString activityMethodText(const QJsonObject &receipt);

} // namespace korvane
