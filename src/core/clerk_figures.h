#pragma once

#include "currency_totals.h"

#include "money.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

namespace korvane {

// The day's collections of the clerk's page, per fee type code ("TUITION", "LEVY", "GPF",
// "SPECIAL_LEVY"; always all four keys). A receipt with a split (`fee_breakdown`, else a
// "Fee Breakdown:" note) adds each share to its own code, never its whole amount to each.
// A receipt without a split adds its amount (`amount_paid`, else `amount`) to its
// `receipt_type`, else `fee_type`, else "TUITION". Money that belongs to none of the four
// (a "COMBINED" receipt without any split, an unknown code) is kept in `uncounted` so the page
// can say so instead of dropping it silently.
struct TodayCollections {
    QMap<QString, Money> byCode;
    Money uncounted;
    int uncountedReceipts = 0;
    // The same receipts per currency paid in; the codes above are their dollars.
    QList<CurrencyTotal> byCurrency;
};
TodayCollections todayCollections(const QJsonArray &receipts);

// The tiles of the day's collections, in the order the page shows them: each code that
// todayCollections counts, once, with its caption ("Tuition", "Levy", "GPF", "Special Levy").
struct CollectionTile {
    QString label;
    QString code;
};
const QList<CollectionTile> &collectionTiles();

// Money text of the page: absent "0.00"; a number or a decimal text with two decimals; any
// other text unchanged; other values as text. No "$" and no thousands separators.
QString formatMoney(const QJsonValue &value);

// A receipt's amount: `amount_paid` when present, else the sum of its `fee_breakdown` lines,
// else `amount`.
Money receiptActualAmount(const QJsonObject &receipt);

// The receipt with `student_name`, `student_grade` and `actual_amount` set for the page.
QJsonObject enrichRecentReceipt(const QJsonObject &receipt);

// The enriched receipts, newest first (by `created_at`, else `date_paid`, else `date`; ties
// and undated records by `id`, undated ones after the dated), at most `limit` of them.
QList<QJsonObject> recentReceipts(const QJsonArray &receipts, int limit = 10);

// Texts of one row of the recent receipts table (from an enriched receipt).
struct RecentReceiptRow {
    QString initials;
    QString name;
    QString grade;   // "Grade 4" / "Grade N/A"
    QString feeType; // upper-cased, blanks for underscores
    QString number;  // "#R-1" / "#N/A"
    QString method;  // "BANK TRANSFER" / "cash" as stored / "CASH"
    QString amount;  // "$120.00"
    QString mark;    // "VOID" / "CANCELLED" for a receipt that took no money, else empty
};
RecentReceiptRow recentReceiptRow(const QJsonObject &enriched);

} // namespace korvane
