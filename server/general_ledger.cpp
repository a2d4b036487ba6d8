/*
 * Turns stored school records (invoices, receipts, deposits, cashbook entries and their voids)
 * into double-entry bookings whose signed dollar amounts add up to zero, debits above zero and
 * credits below. A posting reads its record back from the database, works out the accounts, funds
 * and foreign amounts, collects signed lines in memory and hands them to one writer that checks
 * the balance before inserting. Accounts are looked up by kind, reference and currency and opened
 * on first use. The split between what a student owes and has paid ahead, and the dollar cost of
 * foreign money, come from lines already written, so the order of postings changes the result. The
 * catch-up run therefore books missing events by date and then compares student balances with the
 * records.
 */
#include "general_ledger.h"

#include "currencies.h"
#include "ledger.h"
#include "sql_row.h"
#include "storage.h"

#include "core/cashbook.h"
#include "core/currency.h"
#include "core/exchange_rate.h"
#include "core/funds.h"

#include "http.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>

#include <algorithm>
#include <stdexcept>

namespace korvane::server {

// Falls back to the server's own zone when the school has no settings row, names no zone, or names
// one Qt does not know, so callers get a usable zone in these cases too.
QTimeZone schoolZone(Storage &db, SchoolId school)
{
    const auto raw = db.scalar(
        QStringLiteral("SELECT data FROM school_settings WHERE school_id = ?"), {school.id});
    if (raw) {
        const QString name =
            decodeObject(raw->toString()).value(QStringLiteral("time_zone")).toString().trimmed();
        if (!name.isEmpty()) {
            const QTimeZone zone(name.toUtf8());
            if (zone.isValid())
                return zone;
        }
    }
    return QTimeZone::systemTimeZone();
}

// The day is taken after converting from UTC to the school's zone: at 23:30 UTC a school two hours
// ahead is already on the next date.
QDate schoolToday(Storage &db, SchoolId school)
{
    return QDateTime::currentDateTimeUtc().toTimeZone(schoolZone(db, school)).date();
}

// Finds the calendar day an instant falls on at the school. With a zone two hours ahead, 22:30 UTC
// on 31 March gives 1 April.
QDate schoolDayOf(const QDateTime &t, const QTimeZone &zone)
{
    // A local-time value carries no zone of its own to convert from here, so its date is taken as
    // written and `zone` is not consulted.
    if (t.timeSpec() == Qt::LocalTime)
        return t.date();
    return t.toTimeZone(zone).date();
}

namespace gl {

namespace {

// One side of an entry before it is stored. `cents` is signed: above zero debits the account,
// below zero credits it, whatever the kind of account.
struct Line {
    qint64 account = 0;
    qint64 cents = 0; // dollars
    QString fund;
    QString feeCode;
    std::optional<qint64> foreign; // on a foreign account, the amount in its currency
};

// An entry held in memory until insertEntry writes it. `sourceType` and `sourceId` tie it to the
// record it came from; bookUnbooked and reverseCashbookEntry find entries by that pair, so the
// type strings must match the ones in their queries.
struct Entry {
    QDate date;
    QString sourceType;
    qint64 sourceId = 0;
    QString number;
    QString description;
    // Id of the ledger entry this one undoes; stored as null on an ordinary posting, which is how
    // reverseCashbookEntry tells the two apart.
    std::optional<qint64> reverses;
    QList<Line> lines;
};

// A user id of zero or below means no known user and is stored as a null of integer type rather
// than as 0.
QVariant nullableUser(qint64 userId)
{
    return userId > 0 ? QVariant(userId) : QVariant(QMetaType(QMetaType::LongLong));
}

// The postings in this file all write through here. Lines may come in any order, repeated or zero:
// they are merged and filtered before they are stored. Returns the new entry's id.
qint64 insertEntry(Storage &db, SchoolId school, const Entry &e, qint64 userId)
{
    qint64 sum = 0;
    for (const Line &l : e.lines)
        sum += l.cents;
    // A fault in a posting rule must never reach the books: the whole write is undone.
    if (sum != 0)
        throw std::runtime_error("a ledger entry does not balance");
    // The entry row goes in first because its lines carry its id. It is written even when all
    // lines turn out zero, so bookUnbooked still sees a record of zero value as booked.
    const qint64 id = db.insertKept(
        QStringLiteral("INSERT INTO ledger_entries (school_id, entry_date, source_type, "
                       "source_id, number, description, reverses, created_by, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {school.id, e.date.toString(Qt::ISODate), e.sourceType, e.sourceId, e.number,
         e.description.left(300),
         e.reverses ? QVariant(*e.reverses) : QVariant(QMetaType(QMetaType::LongLong)),
         nullableUser(userId), nowIsoUtc()});
    // One line per account, fund and fee code.
    QList<Line> merged;
    // Two invoice lines of 10.00 and 15.00 on the same income account and fund become one line of
    // 25.00. The currency is not compared, since an account belongs to a single currency.
    for (const Line &l : e.lines) {
        auto same = std::find_if(merged.begin(), merged.end(), [&](const Line &o) {
            return o.account == l.account && o.fund == l.fund && o.feeCode == l.feeCode;
        });
        if (same == merged.end()) {
            merged.append(l);
        } else {
            same->cents += l.cents;
            // A foreign amount stays absent unless at least one merged line had one, so dollar
            // accounts keep a null there and not a zero.
            if (l.foreign)
                same->foreign = same->foreign.value_or(0) + *l.foreign;
        }
    }
    for (const Line &l : merged) {
        // Empty lines are expected, as studentLines adds both halves of a split even when one is
        // zero. A line with foreign money but no dollars is kept, or the foreign balance of the
        // account would be wrong.
        if (l.cents == 0 && l.foreign.value_or(0) == 0)
            continue;
        db.execKept(QStringLiteral("INSERT INTO ledger_lines (entry_id, school_id, account_id, "
                                   "entry_date, source_type, amount_cents, fund, fee_code, "
                                   "foreign_cents) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                    {id, school.id, l.account, e.date.toString(Qt::ISODate), e.sourceType, l.cents,
                     l.fund, l.feeCode,
                     l.foreign ? QVariant(*l.foreign) : QVariant(QMetaType(QMetaType::LongLong))});
    }
    return id;
}

// Dollar balance, debits less credits: a receivable reads above zero while money is owed, an
// advance below zero while money is held. The sum without GROUP BY returns one row even for an
// unused account, so the result can be dereferenced.
qint64 accountBalance(Storage &db, SchoolId school, qint64 accountId)
{
    return db
        .scalar(QStringLiteral("SELECT COALESCE(SUM(amount_cents), 0) FROM ledger_lines "
                               "WHERE school_id = ? AND account_id = ?"),
                {school.id, accountId})
        ->toLongLong();
}

// Reads a rate that was saved with a record. Text that does not parse stops the posting instead of
// letting it go on with a guessed rate.
qint64 storedRate(const QString &text)
{
    const auto micros = parseRateMicros(text);
    if (!micros)
        throw std::runtime_error("a stored exchange rate does not read");
    return *micros;
}

// `whole` × `part` / `of`, rounded half away from zero.
qint64 share(qint64 whole, qint64 part, qint64 of)
{
    // The product of two 64-bit amounts may not fit in 64 bits, so it is formed in 128. `of` must
    // not be zero; callers check that first.
    const __int128 n = __int128(whole) * part;
    const __int128 q = n / of, r = n % of;
    const __int128 twice = (r < 0 ? -r : r) * 2;
    // Division cuts toward zero, so the remainder decides whether to step one further out. For 100
    // × 1 / 3 the quotient is 33 and twice the remainder, 2, is below 3: 33. For -5 × 1 / 2 the
    // quotient is -2 and twice the remainder reaches 2: -3.
    return qint64(twice >= (of < 0 ? -of : of) ? q + ((n < 0) != (of < 0) ? -1 : 1) : q);
}

// Foreign money leaving a foreign account (`foreign` above zero): the dollars it was carried
// at, its share of the account's dollars by average cost; what goes beyond the account's
// foreign balance is carried at the day's rate.
qint64 carriedDollars(Storage &db, SchoolId school, qint64 account, const QString &currency,
                      qint64 foreign, qint64 micros)
{
    // Taken before the balance is read: a posting on the same account in between would change the
    // average cost this one is about to use.
    db.serialise(QStringLiteral("ledger-account-%1").arg(account));
    QSqlQuery q = db.exec(QStringLiteral("SELECT COALESCE(SUM(amount_cents), 0), "
                                         "COALESCE(SUM(foreign_cents), 0) FROM ledger_lines "
                                         "WHERE school_id = ? AND account_id = ?"),
                          {school.id, account});
    q.next();
    const qint64 dollars = q.value(0).toLongLong();
    const qint64 held = q.value(1).toLongLong();
    q.finish();
    // With nothing held there is no average cost to take a share of, so the whole amount is valued
    // at the day's rate.
    if (held <= 0)
        return toDollars(currency, foreign, micros);
    // Taking all that is held takes all its dollars too, so no rounding cent stays behind on an
    // emptied account.
    if (foreign >= held)
        return dollars + toDollars(currency, foreign - held, micros);
    // An account holding 1000.00 foreign carried at 50.00 dollars gives up 15.00 dollars for
    // 300.00: 5000 × 30000 / 100000 = 1500 cents.
    return share(dollars, foreign, held);
}

// The lines of foreign money leaving `money` (a foreign cash or bank account) for something
// valued in dollars at the day's rate: the account gives up what the money was carried at, the
// difference is realised on "Exchange gains and losses".
void foreignOut(Storage &db, SchoolId school, qint64 money, const QString &currency, qint64 foreign,
                qint64 dollars, qint64 micros, const QString &fund, QList<Line> &out)
{
    // The two lines added below come to minus `dollars`, so the caller must add the matching debit
    // of `dollars` itself. Money carried at 15.00 and worth 14.00 today gives -15.00 here and
    // +1.00 on the exchange account, a debit and so a loss.
    const qint64 carried = carriedDollars(db, school, money, currency, foreign, micros);
    out.append({money, -carried, fund, {}, -foreign});
    out.append({accountId(db, school, kFx, 0), carried - dollars, {}, {}, std::nullopt});
}

// Fee codes that belong to no fund give an empty string, which is stored as such on the line.
QString fundOfCode(const QString &feeCode)
{
    const auto f = fundOfFeeCode(feeCode);
    return f ? fundCode(*f) : QString();
}

// A part of an invoice or receipt as it touches the student, with the fund and fee code it is
// reported under.
struct Piece {
    QString fund;
    QString feeCode;
    qint64 cents = 0; // above zero: the student owes more
};

// The student's side of an event: what the student now owes more is first taken from money
// paid ahead, the rest is receivable; what the student paid first settles what is open, the
// rest is paid ahead.
void studentLines(Storage &db, SchoolId school, qint64 student, const QList<Piece> &pieces,
                  QList<Line> &out)
{
    // Read-then-write on the student's two accounts: another process's posting for the same
    // student waits (PostgreSQL; SQLite has one writer).
    db.serialise(QStringLiteral("ledger-student-%1").arg(student));
    // Both accounts are opened even if only one ends up used; the zero half is dropped when the
    // entry is written.
    const qint64 receivable = accountId(db, school, kReceivable, student);
    const qint64 advance = accountId(db, school, kAdvance, student);
    // Only a debit on the receivable counts as open and only a credit on the advance counts as
    // paid ahead; a balance of the other sign is taken as nothing to use.
    qint64 open = std::max<qint64>(0, accountBalance(db, school, receivable));
    qint64 ahead = std::max<qint64>(0, -accountBalance(db, school, advance));
    // The two balances are kept up to date in memory from piece to piece, because no line of this
    // entry is in the database yet. Without that, two pieces could both use the same money paid
    // ahead.
    for (const Piece &p : pieces) {
        if (p.cents > 0) {
            // A bill of 50.00 for a student with 30.00 paid ahead uses up the 30.00 (advance
            // +30.00) and leaves 20.00 owing (receivable +20.00). The two lines add up to the
            // piece, which keeps the entry balanced.
            const qint64 use = std::min(p.cents, ahead);
            ahead -= use;
            open += p.cents - use;
            out.append({advance, use, p.fund, p.feeCode});
            out.append({receivable, p.cents - use, p.fund, p.feeCode});
        } else if (p.cents < 0) {
            const qint64 amount = -p.cents;
            // A payment of 100.00 against 20.00 open puts -20.00 on the receivable and -80.00 on
            // the advance. A voided invoice comes this way too, so a bill already paid turns into
            // money paid ahead.
            const qint64 use = std::min(amount, open);
            open -= use;
            ahead += amount - use;
            out.append({receivable, -use, p.fund, p.feeCode});
            out.append({advance, -(amount - use), p.fund, p.feeCode});
        }
    }
}

// A bank's money per currency: the money's own, which the routes keep to the bank's.
qint64 bankAccount(Storage &db, SchoolId school, const QVariant &bankId,
                   const QString &currency = kBaseCurrency)
{
    // A record without a bank goes to reference 0, a bank account shared by such records of the
    // same school and currency.
    return accountId(db, school, kBank, bankId.isNull() ? 0 : bankId.toLongLong(), currency);
}

// The fund a fee type's name puts its money in; none for a fee of no fund ("Sports Fee").
QString feeTypeFund(const QString &name)
{
    // When a name mentions several funds, the first one found takes the whole line.
    const QList<Fund> funds = fundsNamedIn(name);
    if (!funds.isEmpty())
        return fundCode(funds.first());
    // The fund's name spelled out is checked here, in any letter case, after the usual recognition
    // found nothing.
    if (name.contains(QLatin1String("general purpose"), Qt::CaseInsensitive))
        return fundCode(Fund::Gpf);
    return {};
}

// What an invoice and its void both need, read once, so that the two differ only in sign, date and
// wording.
struct InvoiceParts {
    qint64 student = 0;
    QString number, date, title;
    QList<std::pair<qint64, Piece>> lines; // income account, piece (owed more)
};

// Reads the invoice from the tables, so the invoice and its lines must be stored before it is
// posted. An invoice of another school counts as unknown.
InvoiceParts invoiceParts(Storage &db, SchoolId school, qint64 invoiceId)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT student_id, number, invoice_date, total_cents, "
                                         "title FROM invoices WHERE id = ? AND school_id = ?"),
                          {invoiceId, school.id});
    if (!q.next())
        throw std::runtime_error("posting an unknown invoice");
    InvoiceParts p;
    p.student = q.value(0).toLongLong();
    p.number = invoiceNumberText(q.value(1).toLongLong());
    p.date = q.value(2).toString();
    const qint64 total = q.value(3).toLongLong();
    p.title = q.value(4).toString();
    q.finish();
    QSqlQuery lq = db.exec(
        QStringLiteral("SELECT l.amount_cents, f.id AS fee_id, f.name AS fee_name "
                       "FROM invoice_lines l LEFT JOIN fee_types f ON f.id = l.fee_type_id "
                       "AND f.school_id = ? WHERE l.invoice_id = ? ORDER BY l.position, l.id"),
        {school.id, invoiceId});
    SqlRow l(lq);
    // Every row is read before the accounts are looked up: on PostgreSQL another statement on
    // the connection discards the rows not yet read.
    QList<std::pair<qint64, Piece>> rows;
    qint64 lined = 0;
    while (l.next()) {
        const qint64 cents = l.value("amount_cents").toLongLong();
        lined += cents;
        // A line whose fee type is missing or belongs to another school has no joined id and goes
        // to fee income under reference 0.
        rows.append({l.isNull("fee_id") ? 0 : l.id("fee_id"),
                     Piece{feeTypeFund(l.text("fee_name")), {}, cents}});
    }
    lq.finish();
    // Looking up an account may run an insert as well as a select, which is why this waits until
    // the query is finished.
    for (const auto &[fee, piece] : rows)
        p.lines.append({accountId(db, school, kFeeIncome, fee), piece});
    // The student is charged the invoice's total, not the sum of its lines. A total of 120.00 over
    // lines of 100.00 puts the other 20.00 on general fee income; an invoice without lines goes
    // there whole, and a lower total gives a negative piece.
    if (total != lined)
        p.lines.append({accountId(db, school, kFeeIncome, 0), Piece{{}, {}, total - lined}});
    return p;
}

// Books the invoice or, with `isVoid`, its opposite. `day` must be set for a void, as it is
// dereferenced without a check; otherwise the invoice's own date is used.
void postInvoiceEntry(Storage &db, SchoolId school, qint64 invoiceId, bool isVoid,
                      const std::optional<QDate> &day, qint64 userId)
{
    const InvoiceParts p = invoiceParts(db, school, invoiceId);
    Entry e;
    e.date = isVoid ? *day : QDate::fromString(p.date, Qt::ISODate);
    e.sourceType = isVoid ? QStringLiteral("invoice_void") : QStringLiteral("invoice");
    e.sourceId = invoiceId;
    e.number = p.number;
    e.description = (isVoid ? QStringLiteral("Void of invoice ") : QStringLiteral("Invoice ")) +
                    p.number + (p.title.isEmpty() ? QString() : QStringLiteral(" ") + p.title);
    QList<Piece> student;
    for (const auto &[account, piece] : p.lines) {
        // Income is credited with what the student is debited. A void flips the sign of both but
        // splits the student's side by today's balances, so it need not mirror the lines of the
        // original entry.
        const qint64 owed = isVoid ? -piece.cents : piece.cents;
        e.lines.append({account, -owed, piece.fund, {}});
        student.append({piece.fund, {}, owed});
    }
    studentLines(db, school, p.student, student, e.lines);
    insertEntry(db, school, e, userId);
}

// Books money received against the student, or gives it back when `isVoid` is set; `day` must then
// have a value. One money line and one student piece are made for each fee code in the receipt.
void postReceiptEntry(Storage &db, SchoolId school, qint64 receiptId, bool isVoid,
                      const std::optional<QDate> &day, qint64 userId)
{
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT student_id, number, amount_cents, payment_method, bank_id, "
                               "receipt_type, breakdown, paid_date, currency, "
                               "tendered_amount_cents FROM receipts "
                               "WHERE id = ? AND school_id = ?"),
                {receiptId, school.id});
    SqlRow r(q);
    if (!r.next())
        throw std::runtime_error("posting an unknown receipt");
    // Read whole before any other statement (PostgreSQL discards rows left unread).
    const QString method = r.text("payment_method").toLower();
    const QVariant bankId = r.value("bank_id");
    const qint64 studentId = r.id("student_id");
    const QString paidDate = r.text("paid_date");
    const qint64 number = r.id("number");
    const qint64 dollars = r.id("amount_cents");
    const auto pieces = feeCodeAmounts(dollars, r.text("receipt_type"), r.text("breakdown"));
    const QString currency = r.text("currency").isEmpty() ? kBaseCurrency : r.text("currency");
    // What was handed over in the receipt's currency; a receipt that recorded no separate figure
    // was paid in the dollar amount itself.
    const qint64 tendered =
        r.isNull("tendered_amount_cents") ? dollars : r.id("tendered_amount_cents");
    q.finish();
    const bool foreign = currency != kBaseCurrency;
    const QJsonObject paid{
        {QStringLiteral("payment_method"), method},
        {QStringLiteral("bank"), bankId.isNull() ? QJsonValue() : QJsonValue(bankId.toString())}};
    // The shared rule for what counts as bank money decides between bank and cash, so the ledger
    // agrees with other users of that rule. A void works from the same stored fields and so
    // reaches the same account.
    const qint64 money = countsAsBankMoney(paid) ? bankAccount(db, school, bankId, currency)
                                                 : accountId(db, school, kCash, 0, currency);
    Entry e;
    e.date = isVoid ? *day : QDate::fromString(paidDate, Qt::ISODate);
    e.sourceType = isVoid ? QStringLiteral("receipt_void") : QStringLiteral("receipt");
    e.sourceId = receiptId;
    e.number = receiptNumberText(number);
    e.description =
        (isVoid ? QStringLiteral("Void of receipt ") : QStringLiteral("Receipt ")) + e.number;
    QList<Piece> student;
    // Foreign money is shared among the fee codes as its dollars are, the last taking what
    // rounding leaves; a void gives back the same money at the dollars it was taken for.
    qint64 dollarsLeft = dollars, foreignLeft = tendered;
    for (const auto &[code, amount] : pieces) {
        dollarsLeft -= amount.cents();
        // For 1000.00 foreign worth 300.00 dollars, split 100.00 and 200.00, the first code gets
        // 333.33 and the last the remaining 666.67, so the parts add up to what was tendered. The
        // test for zero dollars also keeps share from dividing by zero.
        const qint64 part = dollarsLeft == 0 || dollars == 0
                                ? foreignLeft
                                : share(tendered, amount.cents(), dollars);
        foreignLeft -= part;
        const qint64 cents = isVoid ? -amount.cents() : amount.cents();
        const QString fund = fundOfCode(code);
        // The money line and the student piece carry opposite cents, which is what makes the entry
        // balance once studentLines has split the piece.
        e.lines.append({money, cents, fund, code,
                        foreign ? std::optional(isVoid ? -part : part) : std::nullopt});
        student.append({fund, code, -cents});
    }
    studentLines(db, school, studentId, student, e.lines);
    insertEntry(db, school, e, userId);
}

// Maps the category text of an expense to a category id of this school. Text that reads as a whole
// number is looked up as an id, other text as a name in any letter case; no match gives the
// uncategorised reference, so an expense is posted all the same.
qint64 expenseCategory(Storage &db, SchoolId school, const QString &category)
{
    const QString c = category.trimmed();
    if (c.isEmpty())
        return kUncategorisedRef;
    bool numeric = false;
    const qint64 id = c.toLongLong(&numeric);
    const auto found =
        numeric ? db.scalar(QStringLiteral("SELECT id FROM expense_categories WHERE id = ? AND "
                                           "school_id = ?"),
                            {id, school.id})
                : db.scalar(QStringLiteral("SELECT MIN(id) FROM expense_categories WHERE "
                                           "lower(name) = lower(?) AND school_id = ?"),
                            {c, school.id});
    // MIN returns a row holding null when no name matches, so having a result is not enough. Where
    // names are repeated, the lowest id is used.
    return found && !found->isNull() ? found->toLongLong() : kUncategorisedRef;
}

} // namespace

// Exchange differences count as income, so a net loss shows there as negative income. A kind not
// named here is treated as an expense.
QString accountType(const QString &kind)
{
    if (kind == kCash || kind == kBank || kind == kReceivable)
        return QStringLiteral("asset");
    if (kind == kAdvance)
        return QStringLiteral("liability");
    if (kind == kSurplus)
        return QStringLiteral("equity");
    if (kind == kFeeIncome || kind == kOtherIncome || kind == kFx)
        return QStringLiteral("income");
    return QStringLiteral("expense");
}

// Tells whether an account of this kind normally stands above zero in the ledger's signs; for the
// others the stored sum has to be negated to read as a usual balance.
bool debitNature(const QString &kind)
{
    const QString t = accountType(kind);
    return t == QLatin1String("asset") || t == QLatin1String("expense");
}

// Finds the account for this kind, reference and currency, and opens it if the school has none. It
// can therefore write, and must not be called while rows of another query are still being read.
qint64 accountId(Storage &db, SchoolId school, const QString &kind, qint64 refId,
                 const QString &currency)
{
    const QString find = QStringLiteral("SELECT id FROM ledger_accounts WHERE school_id = ? AND "
                                        "kind = ? AND ref_id = ? AND currency = ?");
    if (const auto id = db.scalar(find, {school.id, kind, refId, currency}))
        return id->toLongLong();
    static const QHash<QString, QString> codes = {
        {kCash, QStringLiteral("1000")},        {kBank, QStringLiteral("1100")},
        {kReceivable, QStringLiteral("1200")},  {kAdvance, QStringLiteral("2100")},
        {kSurplus, QStringLiteral("3000")},     {kFeeIncome, QStringLiteral("4000")},
        {kOtherIncome, QStringLiteral("4900")}, {kExpense, QStringLiteral("5000")},
        {kFx, QStringLiteral("4950")}};
    // The code is a label for people; lookups go by kind, reference and currency. Student 57's
    // receivable gets 1200-57. Expenses without a category row use 5900 for bank charges and 5999
    // for the rest, and a foreign cash account has its currency added at the end.
    QString code = codes.value(kind, QStringLiteral("9000"));
    if (refId > 0)
        code += QLatin1Char('-') + QString::number(refId);
    else if (kind == kExpense)
        code = refId == kBankChargesRef ? QStringLiteral("5900") : QStringLiteral("5999");
    else if (kind == kBank)
        code = QStringLiteral("1100-0");
    if (currency != kBaseCurrency && kind == kCash)
        code += QLatin1Char('-') + currency;
    return db.insertKept(QStringLiteral("INSERT INTO ledger_accounts (school_id, kind, ref_id, "
                                        "code, created_at, currency) VALUES (?, ?, ?, ?, ?, ?)"),
                         {school.id, kind, refId, code, nowIsoUtc(), currency});
}

// `micros` is the rate in millionths, so 1'000'000 means one to one. Rounding to whole cents is
// left to the core conversion, which keeps it the same wherever toBase is used.
qint64 toDollars(const QString &currency, qint64 foreignCents, qint64 micros)
{
    const CurrencyCode code{currency};
    return toBase(CurrencyAmount{code, foreignCents}, ExchangeRate{code, micros}).cents();
}

// Parsing needs some currency to attach to the rate; US dollars serve, as only the number is
// returned. Text that is not a rate gives no value.
std::optional<qint64> parseRateMicros(const QString &text)
{
    const auto rate = ExchangeRate::parse(text, CurrencyCode::usd());
    return rate ? std::optional(rate->micros) : std::nullopt;
}

QString rateText(qint64 micros)
{
    return ExchangeRate{CurrencyCode::usd(), micros}.toText();
}

QString currencyName(const QString &code)
{
    return displayName(CurrencyCode{code});
}

// Cleans up a currency given in a request: " zar " becomes "ZAR" and empty text means the base
// currency. The last line reads `parsed` unchecked and so depends on badRequest not returning.
QString heldCurrency(Storage &db, SchoolId school, const QString &code)
{
    const QString c = code.trimmed().toUpper();
    if (c.isEmpty())
        return kBaseCurrency;
    const auto parsed = CurrencyCode::parse(c);
    if (!parsed || !schoolCurrencies(db, school).accepts(*parsed))
        badRequest(QStringLiteral("currency: The school does not accept %1.").arg(currencyName(c)));
    return parsed->code;
}

// Refuses only a bank known to keep another currency. A bank id the school does not have passes
// here without a message.
void refuseOtherCurrencyBank(Storage &db, SchoolId school, qint64 bankId, const QString &currency,
                             const QString &field)
{
    const auto held =
        db.scalar(QStringLiteral("SELECT currency FROM banks WHERE id = ? AND school_id = ?"),
                  {bankId, school.id});
    if (held && held->toString() != currency)
        badRequest(QStringLiteral("%1: The bank keeps %2, not %3.")
                       .arg(field, currencyName(held->toString()), currencyName(currency)));
}

// The base currency is one to one by definition and needs no recorded rate. For others, no value
// means that no rate is in force on that day.
std::optional<qint64> rateMicrosOn(Storage &db, SchoolId school, const QString &currency,
                                   const QDate &day)
{
    if (currency == kBaseCurrency)
        return 1'000'000;
    const auto rate = rateInForce(db, school, CurrencyCode{currency}, day);
    return rate ? std::optional(rate->rate.micros) : std::nullopt;
}

// For postings that cannot go on without a rate: a missing one is reported against `field`, so the
// person entering the record sees which date to change or which rate to add.
qint64 requiredRateMicros(Storage &db, SchoolId school, const QString &currency, const QDate &day,
                          const QString &field)
{
    if (const auto r = rateMicrosOn(db, school, currency, day))
        return *r;
    badRequest(QStringLiteral("%1: No rate of %2 is recorded on or before %3.")
                   .arg(field, currencyName(currency), day.toString(Qt::ISODate)));
}

void postInvoice(Storage &db, SchoolId school, qint64 invoiceId, qint64 userId)
{
    postInvoiceEntry(db, school, invoiceId, false, std::nullopt, userId);
}

// The void is dated `day`, not the invoice's date, so the totals of the period the invoice was
// booked in stay as they were.
void postInvoiceVoid(Storage &db, SchoolId school, qint64 invoiceId, const QDate &day,
                     qint64 userId)
{
    postInvoiceEntry(db, school, invoiceId, true, day, userId);
}

void postReceipt(Storage &db, SchoolId school, qint64 receiptId, qint64 userId)
{
    postReceiptEntry(db, school, receiptId, false, std::nullopt, userId);
}

void postReceiptVoid(Storage &db, SchoolId school, qint64 receiptId, const QDate &day,
                     qint64 userId)
{
    postReceiptEntry(db, school, receiptId, true, day, userId);
}

// Moves money from cash to the bank; no fund or fee code is kept on these lines.
void postDeposit(Storage &db, SchoolId school, qint64 depositId, qint64 userId)
{
    QSqlQuery q = db.exec(QStringLiteral("SELECT bank_id, deposit_date, amount_cents, reference, "
                                         "currency FROM bank_deposits WHERE id = ? AND "
                                         "school_id = ?"),
                          {depositId, school.id});
    if (!q.next())
        throw std::runtime_error("posting an unknown deposit");
    const QVariant bank = q.value(0);
    const qint64 amount = q.value(2).toLongLong();
    const QString currency = q.value(4).toString();
    Entry e;
    e.date = QDate::fromString(q.value(1).toString(), Qt::ISODate);
    e.sourceType = QStringLiteral("deposit");
    e.sourceId = depositId;
    // A deposit without a reference still needs a number to be found by, so its id is used:
    // deposit 12 becomes DEP-12.
    e.number = q.value(3).toString().isEmpty() ? QStringLiteral("DEP-%1").arg(depositId)
                                               : q.value(3).toString();
    q.finish();
    e.description = QStringLiteral("Deposit ") + e.number;
    if (currency == kBaseCurrency) {
        e.lines = {{bankAccount(db, school, bank), amount, {}, {}},
                   {accountId(db, school, kCash, 0), -amount, {}, {}}};
    } else {
        // Foreign cash put in the bank is worth its dollars at the day's rate there; what it
        // was carried at in the drawer differs by the exchange gain or loss.
        const qint64 micros =
            requiredRateMicros(db, school, currency, e.date, QStringLiteral("deposit_date"));
        const qint64 dollars = toDollars(currency, amount, micros);
        // Foreign cash of 1000.00 carried at 55.00 dollars and worth 50.00 today gives bank
        // +50.00, cash -55.00 and exchange +5.00, which add up to zero. The bank starts with the
        // new dollar value as its cost.
        e.lines = {{bankAccount(db, school, bank, currency), dollars, {}, {}, amount}};
        foreignOut(db, school, accountId(db, school, kCash, 0, currency), currency, amount, dollars,
                   micros, {}, e.lines);
    }
    insertEntry(db, school, e, userId);
}

// The choice goes from most to least explicit: a recognised fund type, then a category that is
// itself a fund code in capitals, then a reading of the category and description together.
QString cashbookFund(const QString &fundType, const QString &category, const QString &description)
{
    if (const auto f = fundFromKey(fundType.trimmed()))
        return fundCode(*f);
    const QString c = category.trimmed();
    if (c == QLatin1String("SFF") || c == QLatin1String("SDC") || c == QLatin1String("GPF"))
        return c;
    return fundCode(classifyFund(c + QLatin1Char(' ') + description));
}

// Books one cashbook line as income, expense or bank charge. An entry marked deleted is not found
// and throws, as does one of another school.
void postCashbookEntry(Storage &db, SchoolId school, qint64 entryId, qint64 userId)
{
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT transaction_type, category, amount_cents, entry_date, "
                       "payment_method, description, entry_number, data, currency, exchange_rate, "
                       "base_amount_cents FROM cashbook_entries "
                       "WHERE id = ? AND school_id = ? AND deleted = 0"),
        {entryId, school.id});
    SqlRow c(q);
    if (!c.next())
        throw std::runtime_error("posting an unknown cashbook entry");
    // Read whole before any other statement (PostgreSQL discards rows left unread).
    const QString type = c.text("transaction_type");
    const QJsonObject data = decodeObject(c.text("data"));
    const QString method = c.text("payment_method").trimmed().toLower();
    const QString categoryText = c.text("category");
    const QString description = c.text("description");
    const QString entryDate = c.text("entry_date");
    const QString entryNumber = c.text("entry_number");
    const qint64 amount = c.id("amount_cents");
    const QString currency = c.text("currency").isEmpty() ? kBaseCurrency : c.text("currency");
    const QString rateText = c.text("exchange_rate");
    // The entry's value in dollars. Entries without a stored dollar value are taken to be in
    // dollars already.
    const qint64 base = c.isNull("base_amount_cents") ? amount : c.id("base_amount_cents");
    q.finish();
    const bool foreign = currency != kBaseCurrency;
    const QString fund =
        cashbookFund(data.value(QStringLiteral("fund_type")).toString(), categoryText, description);
    // Starts as a null and stays so when the named bank is not the school's; bankAccount then uses
    // reference 0 if the payment method still points to a bank.
    QVariant bank{QMetaType(QMetaType::LongLong)};
    // A bank named on the entry counts when it is one of the school's.
    if (const qint64 b = data.value(QStringLiteral("bank")).toVariant().toLongLong();
        b > 0 && db.scalar(QStringLiteral("SELECT 1 FROM banks WHERE id = ? AND school_id = ?"),
                           {b, school.id}))
        bank = b;
    const bool incoming = type == QLatin1String("INCOME");
    // Cheques the school writes are drawn on its bank; a cheque it receives is money on hand
    // until it is deposited, as with receipts.
    const bool byBank = type == QLatin1String("BANK_CHARGE") || method == QLatin1String("bank") ||
                        method == QLatin1String("bank_transfer") ||
                        method == QLatin1String("ecocash") ||
                        (!incoming && method == QLatin1String("cheque")) || !bank.isNull();
    const qint64 money = byBank ? bankAccount(db, school, bank, currency)
                                : accountId(db, school, kCash, 0, currency);
    Entry e;
    e.date = QDate::fromString(entryDate, Qt::ISODate);
    // Whatever is neither INCOME nor EXPENSE is booked as a bank charge, here and in the choice of
    // expense account below.
    e.sourceType = incoming                           ? QStringLiteral("income")
                   : type == QLatin1String("EXPENSE") ? QStringLiteral("expense")
                                                      : QStringLiteral("bank_charge");
    e.sourceId = entryId;
    e.number = entryNumber;
    e.description = description.isEmpty() ? e.sourceType : description;
    const std::optional<qint64> foreignAmount =
        foreign ? std::optional<qint64>(amount) : std::nullopt;
    if (incoming) {
        // Incoming foreign money enters its account at its dollar value on the entry, which
        // becomes part of the average cost used when money leaves again.
        e.lines = {{money, base, fund, {}, foreignAmount},
                   {accountId(db, school, kOtherIncome, 0), -base, fund, {}}};
    } else {
        const qint64 category = type == QLatin1String("EXPENSE")
                                    ? expenseCategory(db, school, categoryText)
                                    : kBankChargesRef;
        e.lines = {{accountId(db, school, kExpense, category), base, fund, {}}};
        // The expense is debited at the entry's own dollar value, so the rate saved with the entry
        // is used and not one looked up again. The gap between that value and the carried cost
        // goes to exchange differences.
        if (foreign)
            foreignOut(db, school, money, currency, amount, base, storedRate(rateText), fund,
                       e.lines);
        else
            e.lines.append({money, -amount, fund, {}});
    }
    insertEntry(db, school, e, userId);
}

// Undoes the postings of a cashbook entry by copying their lines with the signs turned. Entries
// that are reversals, or already have one, are left out, so a second call does nothing, and an
// entry posted again after a reversal has only its latest posting undone.
void reverseCashbookEntry(Storage &db, SchoolId school, qint64 entryId, const QDate &day,
                          qint64 userId)
{
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT e.id, e.source_type, e.number, e.description FROM ledger_entries e "
                       "WHERE e.school_id = ? AND e.source_id = ? AND e.source_type IN "
                       "('income', 'expense', 'bank_charge') AND e.reverses IS NULL AND "
                       "NOT EXISTS (SELECT 1 FROM ledger_entries r WHERE r.reverses = e.id)"),
        {school.id, entryId});
    // The entries are gathered first and the query finished, as the second loop runs further reads
    // and inserts on the connection.
    QList<Entry> reversals;
    while (q.next()) {
        Entry e;
        e.date = day;
        e.sourceType = q.value(1).toString();
        e.sourceId = entryId;
        e.number = q.value(2).toString();
        e.description = QStringLiteral("Reversal: ") + q.value(3).toString();
        e.reverses = q.value(0).toLongLong();
        reversals.append(e);
    }
    q.finish();
    for (Entry &e : reversals) {
        QSqlQuery lq = db.exec(QStringLiteral("SELECT account_id, amount_cents, fund, fee_code, "
                                              "foreign_cents FROM ledger_lines WHERE entry_id = ?"),
                               {*e.reverses});
        while (lq.next())
            e.lines.append(
                {lq.value(0).toLongLong(), -lq.value(1).toLongLong(), lq.value(2).toString(),
                 lq.value(3).toString(),
                 lq.value(4).isNull() ? std::nullopt : std::optional(-lq.value(4).toLongLong())});
        insertEntry(db, school, e, userId);
    }
}

// Net position per student: above zero the student owes, below zero money is held for them. With
// 20.00 receivable and 80.00 paid ahead the sum is -60.00. Students without ledger lines are not
// in the result.
QHash<qint64, Money> studentLedgerBalances(Storage &db, SchoolId school)
{
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT a.ref_id, SUM(l.amount_cents) FROM ledger_lines l "
                       "JOIN ledger_accounts a ON a.id = l.account_id WHERE a.school_id = ? AND "
                       "a.kind IN ('receivable', 'advance') GROUP BY a.ref_id"),
        {school.id});
    QHash<qint64, Money> out;
    while (q.next())
        out.insert(q.value(0).toLongLong(), Money::fromCents(q.value(1).toLongLong()));
    return out;
}

// Posts the stored records that have no ledger entry yet, for all schools. Running it again is
// harmless to what is booked, since each source query leaves out records that already have an
// entry of the matching type.
void bookUnbooked(Storage &db)
{
    QList<qint64> schools;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT id FROM schools ORDER BY id"));
        while (q.next())
            schools.append(q.value(0).toLongLong());
    }
    // A record waiting to be booked. `rank` has two jobs: it orders events of the same day and
    // picks the posting function in the switch below, so its numbers must agree in both places.
    struct Event {
        QString date;
        int rank;
        qint64 id;
        qint64 user;
    };
    // Builds the condition that skips booked records. It refers to the outer table as `x`, so a
    // query using it has to give its table that alias.
    const auto unbooked = [](const char *type) {
        return QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM ledger_entries e WHERE "
                              "e.school_id = x.school_id AND e.source_type = '%1' AND "
                              "e.source_id = x.id)")
            .arg(QLatin1String(type));
    };
    // Events of one day in the order a bursar records them: bills, payments, banking, the
    // cashbook, then voids.
    const QList<std::pair<int, QString>> sources = {
        {0, QStringLiteral("SELECT id, invoice_date, created_by FROM invoices x WHERE "
                           "school_id = ?") +
                unbooked("invoice")},
        {1, QStringLiteral("SELECT id, paid_date, created_by FROM receipts x WHERE school_id = ?") +
                unbooked("receipt")},
        {2, QStringLiteral("SELECT id, deposit_date, created_by FROM bank_deposits x WHERE "
                           "school_id = ?") +
                unbooked("deposit")},
        {3, QStringLiteral("SELECT id, entry_date, created_by FROM cashbook_entries x WHERE "
                           "school_id = ? AND deleted = 0 AND NOT EXISTS (SELECT 1 FROM "
                           "ledger_entries e WHERE e.school_id = x.school_id AND e.source_type "
                           "IN ('income', 'expense', 'bank_charge') AND e.source_id = x.id)")},
        {4, QStringLiteral("SELECT id, COALESCE(voided_on, invoice_date), created_by FROM "
                           "invoices x WHERE school_id = ? AND status = 'VOID'") +
                unbooked("invoice_void")},
        {5, QStringLiteral("SELECT id, COALESCE(voided_on, paid_date), created_by FROM receipts x "
                           "WHERE school_id = ? AND status IN ('void', 'voided', 'canceled', "
                           "'cancelled')") +
                unbooked("receipt_void")},
    };
    for (const qint64 sid : schools) {
        const SchoolId school{sid};
        QList<Event> events;
        for (const auto &[rank, sql] : sources) {
            QSqlQuery q = db.exec(sql, {sid});
            while (q.next())
                events.append({q.value(1).toString().left(10), rank, q.value(0).toLongLong(),
                               q.value(2).toLongLong()});
        }
        // ISO dates sort correctly as text. The order matters to the amounts: a payment posted
        // before its bill would go to money paid ahead, and foreign cash deposited before it was
        // received would have no cost to carry. The id settles ties, so the order is the same on
        // each run.
        std::sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
            return std::tie(a.date, a.rank, a.id) < std::tie(b.date, b.rank, b.id);
        });
        for (const Event &ev : events) {
            const QDate day = QDate::fromString(ev.date, Qt::ISODate);
            switch (ev.rank) {
            case 0:
                postInvoice(db, school, ev.id, ev.user);
                break;
            case 1:
                postReceipt(db, school, ev.id, ev.user);
                break;
            case 2:
                postDeposit(db, school, ev.id, ev.user);
                break;
            case 3:
                postCashbookEntry(db, school, ev.id, ev.user);
                break;
            case 4:
                postInvoiceVoid(db, school, ev.id, day, ev.user);
                break;
            default:
                postReceiptVoid(db, school, ev.id, day, ev.user);
                break;
            }
        }
        // A school with nothing new is not compared, which spares the two balance queries.
        if (events.isEmpty())
            continue;
        // The books must say what the records say every student owes, to the cent.
        const QHash<qint64, StudentBalance> records = studentBalances(db, school);
        const QHash<qint64, Money> ledger = studentLedgerBalances(db, school);
        // Students from both sides are checked, so one known only to the ledger or only to the
        // records is caught as well; the missing side counts as zero.
        QSet<qint64> students(ledger.keyBegin(), ledger.keyEnd());
        for (auto it = records.cbegin(); it != records.cend(); ++it)
            students.insert(it.key());
        for (const qint64 s : students) {
            // A difference of a single cent stops the run with both figures in the message, and
            // the schools after this one are not reached.
            if (records.value(s).outstanding() != ledger.value(s))
                throw std::runtime_error(
                    QStringLiteral("booking the ledger of school %1: student %2 owes %3 by the "
                                   "records but %4 by the ledger")
                        .arg(sid)
                        .arg(s)
                        .arg(records.value(s).outstanding().toPlainText(),
                             ledger.value(s).toPlainText())
                        .toStdString());
        }
    }
}

} // namespace gl
} // namespace korvane::server
