/*
 * Turns one payment request into a stored, numbered and ledger-posted receipt, or answers the
 * receipt already stored under the same reference. parseReceipt uses the helpers of the unnamed
 * namespace to read and check the JSON body and fill a ReceiptRequest, which the later steps take
 * as const. storeReceipt then runs claim, check, place, insert and book in that order: a repeat
 * leaves before the checks, and a number is drawn only once the checks have passed. Nothing here
 * commits, so the steps must share the caller's transaction.
 */
#include "receipt_store.h"

#include "audit.h"
#include "closed_periods.h"
#include "day_closes.h"
#include "general_ledger.h"
#include "http.h"
#include "idempotency.h"
#include "json_input.h"
#include "ledger.h"
#include "storage.h"
#include "store_banks.h"

#include "core/entry_dates.h"
#include "core/funds.h"

namespace korvane::server {

namespace {

// Keys of the sent record kept beside the columns; local bookkeeping is dropped.
const QStringList kKeptKeys = {QStringLiteral("fee_type_name"), QStringLiteral("notes"),
                               QStringLiteral("term"),          QStringLiteral("academic_year"),
                               QStringLiteral("description"),   QStringLiteral("levy_description"),
                               QStringLiteral("levies")};
// The refusal in breakdownOf quotes this constant, so limit and message change together. A list of
// exactly 20 lines passes.
constexpr int kMaxBreakdownLines = 20;

// Accepts the student in three shapes: {"student": {"id": 7}}, {"student": 7} and {"student_id":
// 7} all give 7. The id is looked up for the given school before it is returned, so the later
// steps store it without asking again.
qint64 studentOf(Storage &db, SchoolId school, const QJsonObject &data)
{
    std::optional<qint64> student;
    const QJsonValue sv = data.value(QStringLiteral("student"));
    if (sv.isObject())
        student = korvane::server::id(sv.toObject(), QStringLiteral("id"));
    else if (data.contains(QStringLiteral("student")) && !sv.isNull())
        student = korvane::server::id(data, QStringLiteral("student"));
    // Also reached when student is an object from which no id was read, so student_id can still
    // fill in.
    if (!student)
        student = korvane::server::id(data, QStringLiteral("student_id"));
    if (!student)
        badRequest(QStringLiteral("student: This field is required."));
    if (!studentExists(db, school, *student))
        badRequest(QStringLiteral("student: No such student."));
    return *student;
}

// Reads amount, or amount_paid when amount is not given; the refusals raised here name the field
// amount in both cases. The result is above zero, and breakdownOf later holds the lines to it.
Money amountOf(const QJsonObject &data)
{
    const auto amount = has(data, QStringLiteral("amount"))
                            ? money(data, QStringLiteral("amount"))
                            : money(data, QStringLiteral("amount_paid"));
    if (!amount)
        badRequest(QStringLiteral("amount: This field is required."));
    if (*amount <= Money())
        badRequest(QStringLiteral("amount: The amount must be above zero."));
    return *amount;
}

// Brings the method to one of the spellings in receiptMethods before it is stored or
// fingerprinted, so "Bank " and "bank_transfer" count as the same payment when a request is
// repeated. A missing or blank method means cash.
QString methodOf(const QJsonObject &data)
{
    QString method = text(data, QStringLiteral("payment_method"), 30).trimmed().toLower();
    if (method.isEmpty())
        method = QStringLiteral("cash");
    // The short form must be replaced before the check below, because the list of methods does not
    // contain it.
    if (method == QLatin1String("bank"))
        method = QStringLiteral("bank_transfer");
    if (!receiptMethods().contains(method))
        badRequest(
            QStringLiteral("payment_method: Choose cash, bank_transfer, ecocash or cheque."));
    return method;
}

// A blank bank is not an error: it gives no value, and the receipt is stored with a null bank. A
// text that matches neither an id nor a name is refused instead of being dropped, so a mistyped
// bank cannot turn into a receipt without one.
std::optional<qint64> bankOf(Storage &db, SchoolId school, const QJsonObject &data)
{
    const QString bankText = text(data, QStringLiteral("bank"), 100).trimmed();
    if (bankText.isEmpty())
        return std::nullopt;
    const auto found = BankStore(db, school).byIdOrName(bankText);
    if (!found)
        badRequest(QStringLiteral("bank: No such bank."));
    return found;
}

// The day of a payment is the school's: 00:30 in the school's zone is that day, wherever the
// server runs.
QDateTime paidAtOf(const QJsonObject &data, const QTimeZone &zone)
{
    // Stands when no date is sent: the payment then counts as made now.
    QDateTime paidAt = QDateTime::currentDateTimeUtc();
    const QString paidText = text(data, QStringLiteral("date_paid"), 64).trimmed();
    if (!paidText.isEmpty()) {
        paidAt = QDateTime::fromString(paidText, Qt::ISODateWithMs);
        // Text without an offset parses as the server's local time. Its date and clock time are
        // kept and read again in the school's zone, while text ending in Z or an offset already
        // names an instant and is left alone.
        if (paidAt.isValid() && paidAt.timeSpec() == Qt::LocalTime)
            paidAt = QDateTime(paidAt.date(), paidAt.time(), zone);
        if (!paidAt.isValid()) {
            // A date alone; a date-time that does not read (an hour of 25) is refused, not cut
            // down to its date.
            const QDate d =
                paidText.size() == 10 ? QDate::fromString(paidText, Qt::ISODate) : QDate();
            if (!d.isValid())
                badRequest(QStringLiteral("date_paid: Use an ISO 8601 date or date-time."));
            paidAt = d.startOfDay(zone);
        }
    }
    refuseIf(QStringLiteral("date_paid"),
             recordDateProblem(QStringLiteral("date_paid"), paidAt.toLocalTime().date(),
                               DatedRecord::Receipt, QDate::currentDate()));
    return paidAt;
}

// Returns the lines in a normal form, with the type in upper case and the amount rewritten from
// Money, so the fingerprint and the stored column do not depend on how the client spelled them.
// Other keys of a line are dropped. A missing, null or empty list gives an empty array, which
// typeOf reads as no breakdown.
QJsonArray breakdownOf(const QJsonObject &data, Money amount)
{
    QJsonArray breakdown;
    const QJsonValue bv = data.value(QStringLiteral("fee_breakdown"));
    if (bv.isUndefined() || bv.isNull())
        return breakdown;
    if (!bv.isArray())
        badRequest(QStringLiteral("fee_breakdown: Must be a list of {type, amount}."));
    if (bv.toArray().size() > kMaxBreakdownLines)
        badRequest(QStringLiteral("fee_breakdown: At most %1 lines.").arg(kMaxBreakdownLines));
    Money sum;
    int index = 0;
    for (const QJsonValue &line : bv.toArray()) {
        if (!line.isObject())
            badRequest(QStringLiteral("fee_breakdown: Must be a list of {type, amount}."));
        const QJsonObject l = line.toObject();
        const QString type = requiredText(l, QStringLiteral("type"), 30).toUpper();
        if (!feeTypeCodes().contains(type))
            badRequest(QStringLiteral("fee_breakdown: Unknown fee type \"%1\".").arg(type));
        // The index moves on once per line and starts at 0, so a bad amount on the second line is
        // reported as fee_breakdown[1].amount.
        const Money m = requiredMoney(l, QStringLiteral("amount"),
                                      QStringLiteral("fee_breakdown[%1].amount").arg(index++));
        if (m <= Money())
            badRequest(QStringLiteral("fee_breakdown: Each line must be above zero."));
        // The total is checked at every step, before it is compared with the amount, so a long
        // list of large lines is refused by name and never reaches the comparison.
        const auto next = checkedSum(sum, m);
        if (!next)
            badRequest(QStringLiteral("fee_breakdown: The lines add up to more than %1.")
                           .arg(kMaxAmount.toPlainText()));
        sum = *next;
        breakdown.append(
            QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("amount"), m.toJson()}});
    }
    // The lines must account for the whole payment: 60 and 40 fit an amount of 100, while 60 and
    // 30 are refused. An empty list claims nothing and skips the test.
    if (!breakdown.isEmpty() && sum != amount)
        badRequest(QStringLiteral("fee_breakdown: The lines add up to %1, not the amount %2.")
                       .arg(sum.toPlainText(), amount.toPlainText()));
    return breakdown;
}

// Uses the type that was sent, or derives it from the lines: none gives TUITION, a single GPF line
// gives GPF, and two or more give COMBINED even if they share one type. It relies on breakdownOf
// having already put the line types in upper case, since they are compared exactly.
QString typeOf(const QJsonObject &data, const QJsonArray &breakdown)
{
    QString type = text(data, QStringLiteral("receipt_type"), 30).trimmed().toUpper();
    if (type.isEmpty())
        type = breakdown.size() > 1 ? QStringLiteral("COMBINED")
               : breakdown.size() == 1
                   ? breakdown.first().toObject().value(QStringLiteral("type")).toString()
                   : QStringLiteral("TUITION");
    if (type != QLatin1String("COMBINED") && !feeTypeCodes().contains(type))
        badRequest(
            QStringLiteral("receipt_type: Choose TUITION, LEVY, SPECIAL_LEVY, GPF or COMBINED."));
    // A combined receipt names its lines (one line is fine: the client combines even one
    // fee); a receipt of one fee type holds no line of another type.
    if (type == QLatin1String("COMBINED") && breakdown.isEmpty())
        badRequest(QStringLiteral("fee_breakdown: A combined receipt needs its lines."));
    // Without lines the loop has nothing to compare, so a plain LEVY receipt needs no breakdown.
    if (type != QLatin1String("COMBINED")) {
        for (const QJsonValue &l : breakdown) {
            if (l.toObject().value(QStringLiteral("type")).toString() != type)
                badRequest(QStringLiteral("fee_breakdown: A %1 receipt cannot hold a %2 line; "
                                          "send it as COMBINED.")
                               .arg(type, l.toObject().value(QStringLiteral("type")).toString()));
        }
    }
    return type;
}

// Copies the listed keys as they were sent and ignores the others. A kept string may have up to
// 2000 characters; a longer one is refused, not cut.
QJsonObject keptOf(const QJsonObject &data, const QJsonArray &breakdown, const QString &type)
{
    QJsonObject kept;
    for (const QString &k : kKeptKeys) {
        if (data.contains(k)) {
            const QJsonValue v = data.value(k);
            if (v.isString() && v.toString().size() > 2000)
                badRequest(k + QStringLiteral(": Too long."));
            kept.insert(k, v);
        }
    }
    // Gives the receipt a label when the client sent none: lines of TUITION and LEVY make
    // "TUITION, LEVY", and without lines the receipt type serves. An empty string sent by the
    // client counts as present and is kept.
    if (!kept.contains(QStringLiteral("fee_type_name"))) {
        QStringList codes;
        for (const QJsonValue &l : breakdown)
            codes << l.toObject().value(QStringLiteral("type")).toString();
        kept.insert(QStringLiteral("fee_type_name"),
                    codes.isEmpty() ? type : codes.join(QStringLiteral(", ")));
    }
    return kept;
}

// What makes this payment this payment. Notes, labels and the time stamp may differ between
// deliveries of one payment (a later delivery may leave out what the first defaulted).
QString fingerprintOf(const ReceiptRequest &r)
{
    // Changing a key or the form of a value here changes the fingerprint of every new request, so
    // repeats of receipts stored earlier would no longer match.
    QJsonObject canonical{{QStringLiteral("student"), r.student},
                          {QStringLiteral("amount_cents"), r.amount.cents()},
                          {QStringLiteral("payment_method"), r.method},
                          {QStringLiteral("bank"), r.bank ? QJsonValue(*r.bank) : QJsonValue()},
                          {QStringLiteral("bank_reference"), r.bankReference},
                          {QStringLiteral("receipt_type"), r.type},
                          {QStringLiteral("fee_breakdown"), r.breakdown}};
    if (r.tender.foreign()) {
        // Dollar receipts keep the fingerprint they always had, so their replays still match.
        canonical.insert(QStringLiteral("currency"), r.tender.currency.code);
        // A foreign tender must have its rate set by now, because the optional is dereferenced
        // here.
        canonical.insert(QStringLiteral("tendered_cents"), r.tender.tenderedCents);
        canonical.insert(QStringLiteral("rate_micros"), *r.tender.rateMicros);
    }
    return idempotency::fingerprint(canonical);
}

// Gives a missing value as a typed null, so the column becomes NULL and not 0. insertReceipt uses
// it for the exchange rate as well as for the bank id.
QVariant nullableId(const std::optional<qint64> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::LongLong));
}

} // namespace

// These are the stored spellings, in lower case. The refusal in methodOf lists them by hand, so a
// new method has to be added there too.
const QStringList &receiptMethods()
{
    static const QStringList methods = {QStringLiteral("cash"), QStringLiteral("bank_transfer"),
                                        QStringLiteral("ecocash"), QStringLiteral("cheque")};
    return methods;
}

// The order of the reads matters. The amount comes before the tender and the breakdown, the zone
// before the paid time and its day, and the breakdown before the type and the kept keys. The
// fingerprint comes last because it covers fields set by the steps above it.
ReceiptRequest parseReceipt(Storage &db, SchoolId school, const QJsonObject &data, QString ref)
{
    ReceiptRequest r;
    r.ref = std::move(ref);
    r.student = studentOf(db, school, data);
    r.amount = amountOf(data);
    r.method = methodOf(data);
    r.bank = bankOf(db, school, data);
    r.bankReference = text(data, QStringLiteral("bank_reference"), 200).trimmed();
    if (r.bankReference.isEmpty())
        r.bankReference = text(data, QStringLiteral("reference"), 200).trimmed();
    r.zone = schoolZone(db, school);
    r.paidAt = paidAtOf(data, r.zone);
    r.paidDay = schoolDayOf(r.paidAt, r.zone);
    r.tender = readTender(data, r.amount);
    r.breakdown = breakdownOf(data, r.amount);
    r.type = typeOf(data, r.breakdown);
    r.kept = keptOf(data, r.breakdown, r.type);
    r.fingerprint = fingerprintOf(r);
    return r;
}

// An id returned here ends storeReceipt early, so a repeated request draws no new number and posts
// nothing a second time.
std::optional<qint64> claimReceipt(Storage &db, const AuthUser &user, const ReceiptRequest &r)
{
    if (const auto first =
            idempotency::replay(db, user, idempotency::kReceipt, r.ref, r.fingerprint))
        return first->recordId;
    return std::nullopt;
}

void checkReceipt(Storage &db, SchoolId school, const ReceiptRequest &r)
{
    refuseIfClosed(db, school, r.paidDay);
    // Checked after the replay: a repeat of what is stored is answered whoever is named, and
    // whatever rate the day has since.
    requireTenderAllowed(db, school, r.tender, r.paidDay);
    // Money paid straight into a bank is in the bank's currency.
    if (r.bank &&
        countsAsBankMoney(QJsonObject{{QStringLiteral("payment_method"), r.method},
                                      {QStringLiteral("bank"), QString::number(*r.bank)}}))
        gl::refuseOtherCurrencyBank(db, school, *r.bank, r.tender.currency.code,
                                    QStringLiteral("bank"));
}

ReceiptPlace placeReceipt(Storage &db, const AuthUser &user, const QJsonObject &data,
                          const ReceiptRequest &r)
{
    ReceiptPlace place;
    place.taker = takerOf(db, user, data);
    place.day = r.paidDay;
    place.paidAt = r.paidAt;
    // A day the taker has closed takes no more receipts: the payment is filed on their next
    // open day, so the counted drawer stays what was counted.
    if (const QDate open = dayOpenFor(db, user.school, place.taker, place.day); open != place.day) {
        // Day and time move together, or the receipt would show a payment time outside the day it
        // is filed under. If the taker has closed the 3rd and the 4th is open, a payment made at
        // 15:00 on the 3rd is filed at the start of the 4th in the school's zone.
        place.day = open;
        place.paidAt = open.startOfDay(r.zone);
    }
    // Numbered inside the storing transaction: unique, increasing, no gaps.
    place.number = takeNumber(db, user.school, kReceiptCounter);
    return place;
}

qint64 insertReceipt(Storage &db, const AuthUser &user, const ReceiptRequest &r,
                     const ReceiptPlace &place)
{
    // The time is stored in UTC but the day is the school's: 00:30 on the 2nd in a zone two hours
    // ahead of UTC is stored as 22:30 on the 1st, with the 2nd as paid_date. The status is a
    // literal, so there are 20 columns but 19 bound values, and both lists must stay in step.
    // created_by is the taker and sent_by the signed-in user. An empty reference is stored as
    // NULL.
    return db.insertKept(
        QStringLiteral("INSERT INTO receipts (school_id, number, student_id, amount_cents, "
                       "payment_method, bank_id, bank_reference, receipt_type, date_paid, "
                       "paid_date, status, breakdown, data, ref, created_by, sent_by, created_at, "
                       "currency, tendered_amount_cents, exchange_rate_micros) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'used', ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {user.school.id, place.number, r.student, r.amount.cents(), r.method, nullableId(r.bank),
         r.bankReference, r.type, place.paidAt.toUTC().toString(Qt::ISODateWithMs),
         isoDate(place.day), encodeJson(r.breakdown), encodeJson(r.kept),
         r.ref.isEmpty() ? QVariant(QMetaType(QMetaType::LongLong)) : QVariant(r.ref), place.taker,
         user.id, nowIsoUtc(), r.tender.currency.code, r.tender.tenderedCents,
         nullableId(r.tender.rateMicros)});
}

// Needs the id of the inserted row, since the ledger entry, the remembered reference and the audit
// line all point at it. The JSON is read back from the store, so the audit line and the answer
// show the same receipt.
ReceiptOutcome bookReceipt(Storage &db, const HttpRequest &req, const ReceiptRequest &r,
                           const ReceiptPlace &place, qint64 id)
{
    const SchoolId school = req.user.school;
    gl::postReceipt(db, school, id, place.taker);
    idempotency::remember(db, req.user, idempotency::kReceipt, r.ref, r.fingerprint, id);
    ReceiptOutcome made{true, id, receiptJson(db, school, id)};
    audit::record(db, req, audit::kCreate, QStringLiteral("receipt"), id,
                  made.receipt.value(QStringLiteral("receipt_number")).toString(), {},
                  made.receipt);
    return made;
}

ReceiptOutcome storeReceipt(Storage &db, const HttpRequest &req, const QJsonObject &data,
                            QString ref)
{
    const SchoolId school = req.user.school;
    const ReceiptRequest r = parseReceipt(db, school, data, std::move(ref));
    // A repeat is answered with the receipt as it reads now, and created is false so the caller
    // can tell it from a new one.
    if (const auto first = claimReceipt(db, req.user, r))
        return ReceiptOutcome{false, *first, receiptJson(db, school, *first)};
    checkReceipt(db, school, r);
    const ReceiptPlace place = placeReceipt(db, req.user, data, r);
    const qint64 id = insertReceipt(db, req.user, r, place);
    return bookReceipt(db, req, r, place, id);
}

} // namespace korvane::server
