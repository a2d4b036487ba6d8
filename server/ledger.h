#pragma once

#include "core/money.h"
#include "schools.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <optional>
#include <utility>

namespace korvane::server {

struct AuthUser;

class Storage;

// What a student owes: every invoice not void, less every receipt not void or cancelled.
struct StudentBalance {
    Money invoiced;
    Money paid;
    Money outstanding() const { return invoiced - paid; }
};
QHash<qint64, StudentBalance> studentBalances(Storage &db, SchoolId school);
StudentBalance studentBalance(Storage &db, SchoolId school, qint64 studentId);

// What each invoice not void has been paid: a student's live receipts shared among the
// student's invoices by the one allocation rule (allocatePayment). With `asAt`, only receipts
// paid and invoices issued on or before that day count. An invoice absent from the answer
// has been paid nothing.
QHash<qint64, Money> invoicePaidAmounts(Storage &db, SchoolId school,
                                        const std::optional<QDate> &asAt = {});
// The same, for the invoices of the given students only.
QHash<qint64, Money> invoicePaidAmounts(Storage &db, SchoolId school, const QSet<qint64> &students);

// A deposit's state from what has been matched to it: UNMATCHED, PARTIAL or MATCHED.
QString depositState(Money amount, Money matched, qint64 matchedCount);

// Receipt states that carry money.
QString liveReceiptCondition(const QString &alias = QStringLiteral("r"));

// A SELECT of the school's invoices not void, each with the status the list answers: columns
// id, invoice_date, total_cents, applied (its share of the student's live receipts) and status.
// Its binds are the school's id, twice, then today's date (`invoiceStandingBinds`).
QString invoiceStandingSql();
QVariantList invoiceStandingBinds(SchoolId school);

// What a stored receipt holds of each fee type code: its breakdown lines, else the whole
// amount under its receipt type.
QList<std::pair<QString, Money>> feeCodeAmounts(qint64 amountCents, const QString &receiptType,
                                                const QString &breakdownJson);

// Invoice status as answered: the stored status counts only for VOID; the rest comes from
// the money (invoiceStatusFromMoney).
QString invoiceStatusAsAnswered(const QString &stored, const QDate &dueDate, Money total,
                                Money allocated);

// Whether the student is one of the school's: another school's student is as unknown as a
// missing one.
bool studentExists(Storage &db, SchoolId school, qint64 id);

// Who took a payment or entry: the user named by `taken_by` (a username), when it was taken
// under one session and is sent under another on the same computer, else the sender. The
// record is counted for this user (`created_by`); the sender is kept beside it (`sent_by`).
// Refused (400, naming the field) when it names no user of the sender's school.
qint64 takerOf(Storage &db, const AuthUser &sender, const QJsonObject &body);

// Cash on hand and bank balance by the general ledger as at the end of `asAt` (deposits move
// cash to the bank; see general_ledger.h for which money is which), with the live receipts,
// other income and expenses dated on or before it.
struct CashPosition {
    Money cash;
    Money bank;
    Money receipts;    // sum of receipts
    Money otherIncome; // INCOME entries
    Money expenses;    // EXPENSE and BANK_CHARGE entries
};
CashPosition cashPosition(Storage &db, SchoolId school, const QDate &asAt);

// Money per currency: in its own currency (`cents`) and in dollars (`baseCents`), dollars
// first, then by code.
struct CurrencyTotal {
    QString currency;
    qint64 count = 0;
    qint64 cents = 0, baseCents = 0;
};
// The live receipts of a day per currency they were paid in (of one taker when `userId`).
QList<CurrencyTotal> receiptsByCurrency(Storage &db, SchoolId school, const QDate &day,
                                        qint64 userId = 0);
// Cash on hand per currency at the end of a day, by the ledger, its dollars as carried.
QList<CurrencyTotal> cashByCurrency(Storage &db, SchoolId school, const QDate &asAt);
// [{"currency","amount","base_amount"(,"count")}]
QJsonArray byCurrencyJson(const QList<CurrencyTotal> &totals, bool withCount = false);

// Records as answered (read by ledger_records, shaped in ledger_json). `where` is an SQL
// condition over the aliases of the matching reader in ledger_records.h, with bound values;
// only the school's records are read. One record of another school is answered as unknown.
// `order` is SQL after ORDER BY (with a LIMIT for a page); empty keeps the reader's order.
QJsonArray studentsJson(Storage &db, SchoolId school,
                        const QString &where = QStringLiteral("1 = 1"),
                        const QVariantList &binds = {}, const QString &order = {});
QJsonObject studentJson(Storage &db, SchoolId school, qint64 id); // empty when unknown

QJsonArray receiptsJson(Storage &db, SchoolId school,
                        const QString &where = QStringLiteral("1 = 1"),
                        const QVariantList &binds = {},
                        const QString &order = QStringLiteral("r.number"));
QJsonObject receiptJson(Storage &db, SchoolId school, qint64 id);

// Requests for receipts' voids (aliases of readVoidRequests), newest first unless ordered.
QJsonArray voidRequestsJson(Storage &db, SchoolId school,
                            const QString &where = QStringLiteral("1 = 1"),
                            const QVariantList &binds = {}, const QString &order = {});
QJsonObject voidRequestJson(Storage &db, SchoolId school, qint64 id); // empty when unknown

QJsonArray invoicesJson(Storage &db, SchoolId school,
                        const QString &where = QStringLiteral("1 = 1"),
                        const QVariantList &binds = {}, bool full = false,
                        const QString &order = {});
QJsonObject invoiceJson(Storage &db, SchoolId school, qint64 id, bool full = true);

QJsonArray cashbookJson(Storage &db, SchoolId school,
                        const QString &where = QStringLiteral("1 = 1"),
                        const QVariantList &binds = {}, const QString &order = {});
QJsonObject cashbookEntryJson(Storage &db, SchoolId school, qint64 id);

QJsonArray depositsJson(Storage &db, SchoolId school,
                        const QString &where = QStringLiteral("1 = 1"),
                        const QVariantList &binds = {}, const QString &order = {});

QString receiptNumberText(qint64 number);
QString invoiceNumberText(qint64 number);

// JSON text of a stored blob, and back.
QJsonObject decodeObject(const QString &json);
QString encodeJson(const QJsonObject &o);
QString encodeJson(const QJsonArray &a);

} // namespace korvane::server
