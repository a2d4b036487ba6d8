/*
 * Turns database rows of students, receipts, void requests, invoices, cashbook entries and
 * deposits into plain records. A reader joins fixed SELECT text with the caller's condition and
 * order, runs it with the school's id as the first bound value, and copies the columns out by
 * name. Receipts and void requests share one set of request columns, so both fill the request part
 * through the same function. Invoices may need a second query for their lines, and cashbook
 * entries get their balances in a further pass once the whole list is read. The column names in
 * the SQL and the names asked of the row must stay in step.
 */
#include "ledger_records.h"

#include "ledger.h"
#include "sql_row.h"
#include "storage.h"

#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>

namespace korvane::server {

namespace {

// Text that isn't valid JSON, or whose top level is not an array, gives an empty array: Qt returns
// an empty document for the first and an empty array for the second. No error reaches the caller.
QJsonArray decodeArray(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).array();
}

// Keeps a NULL column apart from an empty string: NULL gives nullopt, "" gives a string of no
// characters. Plain row.text() is used where that difference isn't kept.
std::optional<QString> optionalText(const SqlRow &row, const char *column)
{
    return row.isNull(column) ? std::nullopt : std::optional<QString>(row.text(column));
}

// The caller's condition, limited to the school's rows of `alias`; the school binds first.
QString ofSchool(const QString &alias, const QString &where)
{
    // The parentheses hold the caller's condition together, since AND binds tighter than OR in
    // SQL. With "x.a = ? OR x.b = ?" and no parentheses, rows matching the second half would be
    // returned for other schools too.
    return alias + QStringLiteral(".school_id = ? AND (") + where + u')';
}

// Placeholders are filled by position, so this order must match ofSchool(), which writes the
// school's "?" before the caller's. Binds of {7, 9} become {school, 7, 9}. A "?" added to the
// SELECT list or the joins ahead of the condition would shift them all by one.
QVariantList schoolFirst(SchoolId school, const QVariantList &binds)
{
    QVariantList out{school.id};
    out += binds;
    return out;
}

} // namespace

// `where` and `order` become part of the SQL text itself; values belong in `binds`, listed in the
// order of their "?" marks within `where`. `order` has no binds of its own, so a LIMIT in it must
// be written out as a number.
QList<StudentRecord> readStudents(Storage &db, SchoolId school, const QString &where,
                                  const QVariantList &binds, const QString &order)
{
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT s.id, s.surname, s.name, s.grade, "
                               "s.admission_number, s.data, s.created_at, s.updated_at "
                               "FROM students s WHERE ") +
                    ofSchool(QStringLiteral("s"), where) + QStringLiteral(" ORDER BY ") + order,
                schoolFirst(school, binds));
    QList<StudentRecord> out;
    SqlRow row(q);
    while (row.next()) {
        // Filled by position, so these values must follow the order in which StudentRecord
        // declares its fields. Seven of the eight are an id and strings: two strings swapped here
        // would still compile and put, say, a grade in the name.
        out.append({row.id("id"), row.text("surname"), row.text("name"), row.text("grade"),
                    row.text("admission_number"), row.text("created_at"), row.text("updated_at"),
                    decodeObject(row.text("data"))});
    }
    return out;
}

namespace {

// A request's columns as both readers select them, `vq` for the request and `vqr`, `vqd` for
// who asked and who decided.
const QString kVoidRequestColumns =
    QStringLiteral("vq.id AS vr_id, vq.reason AS vr_reason, vq.state AS vr_state, "
                   "vq.requested_by AS vr_requested_by, vq.requested_at AS vr_requested_at, "
                   "COALESCE(NULLIF(vqr.name, ''), vqr.username) AS vr_requested_by_name, "
                   "vq.decided_by AS vr_decided_by, vq.decided_at AS vr_decided_at, "
                   "COALESCE(NULLIF(vqd.name, ''), vqd.username) AS vr_decided_by_name, "
                   "vq.decision_note AS vr_decision_note ");
// Outer joins, so a request without a decider still comes back, with the decider's columns NULL.
// These must stand after the join or FROM that brings in `vq`, which both conditions use.
const QString kVoidRequestJoins = QStringLiteral("LEFT JOIN users vqr ON vqr.id = vq.requested_by "
                                                 "LEFT JOIN users vqd ON vqd.id = vq.decided_by ");

// Fills only what the two readers have in common. receiptId stays 0 until the caller sets it, and
// the receipt's number, amount, date and student are set by readVoidRequests() alone. Where the
// request is outer joined, the caller must first check that vr_id is not NULL.
VoidRequestRecord voidRequestOf(const SqlRow &row)
{
    VoidRequestRecord v;
    v.id = row.id("vr_id");
    v.reason = row.text("vr_reason");
    v.state = row.text("vr_state");
    v.requestedBy = row.id("vr_requested_by");
    v.requestedByName = row.text("vr_requested_by_name");
    v.requestedAt = row.text("vr_requested_at");
    v.decidedBy = row.optionalId("vr_decided_by");
    v.decidedByName = row.text("vr_decided_by_name");
    v.decidedAt = row.text("vr_decided_at");
    v.decisionNote = row.text("vr_decision_note");
    return v;
}

// Builds the one SELECT behind both receipt readers. The student is an inner join, so a receipt
// without one is not returned; bank, users and void request are outer joins and may be missing.
// The sender is joined only when it differs from the user who took the receipt, so
// sent_by_username is NULL when they are the same. The only placeholders are in the WHERE part,
// the school's first.
QString receiptsSql(const QString &where, const QString &order)
{
    return QStringLiteral(
               "SELECT r.id, r.number, r.student_id, r.amount_cents, r.payment_method, r.bank_id, "
               "r.bank_reference, r.receipt_type, r.date_paid, r.paid_date, r.status, "
               "r.deposit_id, r.breakdown, r.data, r.created_at, r.ref, r.currency, "
               "COALESCE(r.tendered_amount_cents, r.amount_cents) AS tendered_cents, "
               "r.exchange_rate_micros, "
               "s.surname AS student_surname, s.name AS student_name, s.grade AS student_grade, "
               "s.admission_number AS student_admission_number, s.data AS student_data, "
               "b.name AS bank_name, u.username AS created_by_username, "
               "u.name AS created_by_name, v.username AS sent_by_username, "
               "r.void_reason, r.voided_by, r.voided_at, r.voided_on, "
               "COALESCE(NULLIF(vu.name, ''), vu.username) AS voided_by_name, ") +
           kVoidRequestColumns +
           QStringLiteral(
               "FROM receipts r JOIN students s ON s.id = r.student_id "
               "LEFT JOIN banks b ON b.id = r.bank_id LEFT JOIN users u ON u.id = r.created_by "
               "LEFT JOIN users v ON v.id = r.sent_by AND r.sent_by <> r.created_by "
               "LEFT JOIN users vu ON vu.id = r.voided_by "
               "LEFT JOIN void_requests vq ON vq.id = r.void_request_id ") +
           kVoidRequestJoins + QStringLiteral("WHERE ") + ofSchool(QStringLiteral("r"), where) +
           QStringLiteral(" ORDER BY ") + order;
}

// Reads the query through to its last row, so it can serve a one-off statement and the kept one
// alike. The columns must be those receiptsSql() selects.
QList<ReceiptRecord> receiptRecords(QSqlQuery &q)
{
    QList<ReceiptRecord> out;
    SqlRow row(q);
    while (row.next()) {
        ReceiptRecord r;
        r.id = row.id("id");
        r.number = row.id("number");
        r.studentId = row.id("student_id");
        r.amount = row.money("amount_cents");
        r.paymentMethod = row.text("payment_method");
        r.bankId = row.optionalId("bank_id");
        r.bankName = row.text("bank_name");
        r.bankReference = row.text("bank_reference");
        r.receiptType = row.text("receipt_type");
        r.datePaid = row.text("date_paid");
        r.paidDate = row.text("paid_date");
        r.status = row.text("status");
        r.depositId = row.optionalId("deposit_id");
        // Most receipts have no breakdown: "[]" needs no parse (a year's list is 100,000 rows).
        if (const QString breakdown = row.text("breakdown");
            !breakdown.isEmpty() && breakdown != QLatin1String("[]"))
            r.breakdown = decodeArray(breakdown);
        r.data = decodeObject(row.text("data"));
        r.createdAt = row.text("created_at");
        // NULL is kept as "no reference given", apart from a reference that is empty.
        r.clientRef = optionalText(row, "ref");
        r.studentSurname = row.text("student_surname");
        r.studentName = row.text("student_name");
        r.studentGrade = row.text("student_grade");
        r.studentAdmissionNumber = row.text("student_admission_number");
        r.studentData = decodeObject(row.text("student_data"));
        r.createdByUsername = row.text("created_by_username");
        r.createdByName = row.text("created_by_name");
        r.sentByUsername = row.text("sent_by_username");
        r.voidReason = row.text("void_reason");
        r.voidedBy = row.optionalId("voided_by");
        r.voidedByName = row.text("voided_by_name");
        r.voidedAt = row.text("voided_at");
        r.voidedOn = row.text("voided_on");
        // The request is outer joined, so a NULL vr_id means the receipt has none. voidRequest
        // then stays unset, rather than holding a record of zeros and empty strings.
        if (!row.isNull("vr_id")) {
            r.voidRequest = voidRequestOf(row);
            // The shared request columns don't carry the receipt's id, so it is taken from the
            // receipt being read.
            r.voidRequest->receiptId = r.id;
        }
        r.currency = row.text("currency");
        // The line above has replaced the field's default with the column's text, so a row with no
        // currency needs the default put back.
        if (r.currency.isEmpty())
            r.currency = QStringLiteral("USD");
        // The SQL falls back to the receipt's own amount: with amount_cents 5000 and no tendered
        // amount stored, this is 5000 too, so readers of the record need no fallback.
        r.tendered = row.money("tendered_cents");
        // This is a rate and not an id; the optional reader serves because it keeps NULL, meaning
        // no rate, apart from a stored number.
        r.rateMicros = row.optionalId("exchange_rate_micros");
        out.append(std::move(r));
    }
    return out;
}

} // namespace

QList<ReceiptRecord> readReceipts(Storage &db, SchoolId school, const QString &where,
                                  const QVariantList &binds, const QString &order)
{
    QSqlQuery q = db.exec(receiptsSql(where, order), schoolFirst(school, binds));
    return receiptRecords(q);
}

// Gives nullopt both for an id that doesn't exist and for a receipt of another school, because the
// school condition applies here as well.
std::optional<ReceiptRecord> readReceipt(Storage &db, SchoolId school, qint64 id)
{
    // Built on the first call and reused, which fits a statement kept prepared under unchanging
    // text. School and id are bound, so the same text serves all schools. The order matters little
    // for a single id but receiptsSql() writes ORDER BY in any case and needs something after it.
    static const QString sql = receiptsSql(QStringLiteral("r.id = ?"), QStringLiteral("r.number"));
    // School before id, as ofSchool() puts the school's placeholder in front of "r.id = ?".
    const QList<ReceiptRecord> a = receiptRecords(db.execKept(sql, {school.id, id}));
    return a.isEmpty() ? std::nullopt : std::optional<ReceiptRecord>(a.first());
}

// The school condition is on the request itself. Receipt and student are inner joins, so a request
// is returned only when both are found.
QList<VoidRequestRecord> readVoidRequests(Storage &db, SchoolId school, const QString &where,
                                          const QVariantList &binds, const QString &order)
{
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT vq.receipt_id, r.number, r.amount_cents, r.date_paid, s.surname, "
                       "s.name, ") +
            kVoidRequestColumns +
            QStringLiteral("FROM void_requests vq JOIN receipts r ON r.id = vq.receipt_id "
                           "JOIN students s ON s.id = r.student_id ") +
            kVoidRequestJoins + QStringLiteral("WHERE ") + ofSchool(QStringLiteral("vq"), where) +
            QStringLiteral(" ORDER BY ") + order,
        schoolFirst(school, binds));
    QList<VoidRequestRecord> out;
    SqlRow row(q);
    while (row.next()) {
        VoidRequestRecord v = voidRequestOf(row);
        v.receiptId = row.id("receipt_id");
        v.receiptNumber = row.id("number");
        v.amount = row.money("amount_cents");
        v.datePaid = row.text("date_paid");
        // Trimming drops the joining space when one of the two parts is empty, so a record with
        // only a surname doesn't end in a blank.
        v.studentName = (row.text("surname") + QLatin1Char(' ') + row.text("name")).trimmed();
        out.append(std::move(v));
    }
    return out;
}

QList<InvoiceRecord> readInvoices(Storage &db, SchoolId school, const QString &where,
                                  const QVariantList &scopeBinds, bool withLines,
                                  const QString &order)
{
    // Used by both queries below, so that the lines are looked up for the same invoices the first
    // one reads. It begins with a space because it follows a column list directly.
    const QString from = QStringLiteral(" FROM invoices i JOIN students s ON s.id = i.student_id "
                                        "LEFT JOIN users vu ON vu.id = i.voided_by WHERE ") +
                         ofSchool(QStringLiteral("i"), where);
    // Both queries contain the condition exactly once and no other placeholders, so the same list
    // fits either.
    const QVariantList binds = schoolFirst(school, scopeBinds);
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT i.id, i.number, i.student_id, i.invoice_date, i.due_date, "
                       "i.status, i.total_cents, i.title, i.description, i.notes, i.reference, "
                       "i.created_at, i.void_reason, i.voided_by, i.voided_at, "
                       "COALESCE(NULLIF(vu.name, ''), vu.username) AS voided_by_name, "
                       "s.surname AS student_surname, "
                       "s.name AS student_name, s.grade AS student_grade, "
                       "s.admission_number AS student_admission_number") +
            from + QStringLiteral(" ORDER BY ") + order,
        binds);
    QList<InvoiceRecord> out;
    // From an invoice's id to its position in `out`, so a line finds its invoice without a search.
    QHash<qint64, qsizetype> at;
    SqlRow row(q);
    while (row.next()) {
        InvoiceRecord r;
        r.id = row.id("id");
        r.number = row.id("number");
        r.studentId = row.id("student_id");
        r.invoiceDate = row.text("invoice_date");
        r.dueDate = row.text("due_date");
        r.storedStatus = row.text("status");
        r.total = row.money("total_cents");
        r.title = row.text("title");
        r.description = row.text("description");
        r.notes = row.text("notes");
        r.reference = row.text("reference");
        r.createdAt = row.text("created_at");
        r.voidReason = row.text("void_reason");
        r.voidedBy = row.optionalId("voided_by");
        r.voidedByName = row.text("voided_by_name");
        r.voidedAt = row.text("voided_at");
        r.studentSurname = row.text("student_surname");
        r.studentName = row.text("student_name");
        r.studentGrade = row.text("student_grade");
        r.studentAdmissionNumber = row.text("student_admission_number");
        // Taken before the append, when the size is the index the record is about to get: 0 for
        // the first. It must also precede the move of `r`.
        at.insert(r.id, out.size());
        out.append(std::move(r));
    }
    if (!withLines || out.isEmpty())
        return out;

    // The condition and order are repeated inside the subquery so that a LIMIT in `order` selects
    // the same page. The outer ORDER BY then brings the lines in by invoice and position, and they
    // can simply be appended in that order.
    QSqlQuery lines = db.exec(
        QStringLiteral("SELECT l.id, l.invoice_id, l.fee_type_id, l.description, l.quantity, "
                       "l.unit_price_cents, l.amount_cents, f.name AS fee_type_name "
                       "FROM invoice_lines l LEFT JOIN fee_types f ON f.id = l.fee_type_id "
                       "WHERE l.invoice_id IN (SELECT i.id") +
            // The invoices read above, a page of them too.
            from + QStringLiteral(" ORDER BY ") + order +
            QStringLiteral(") ORDER BY l.invoice_id, l.position"),
        binds);
    SqlRow line(lines);
    while (line.next()) {
        const auto it = at.constFind(line.id("invoice_id"));
        // The two queries run one after the other, so a line may belong to an invoice the first
        // didn't return. It is passed over, as there is no record to hold it.
        if (it == at.constEnd())
            continue;
        InvoiceLineRecord l;
        l.id = line.id("id");
        l.feeTypeId = line.optionalId("fee_type_id");
        l.description = line.text("description");
        // A line without a fee type, or whose fee type isn't found, is named by its own
        // description.
        l.feeTypeName = line.isNull("fee_type_name") ? l.description : line.text("fee_type_name");
        l.quantity = line.id("quantity");
        l.unitPrice = line.money("unit_price_cents");
        l.amount = line.money("amount_cents");
        out[*it].lines.append(std::move(l));
    }
    return out;
}

namespace {

// The balance after each entry, in date order, from every entry of the school as it stands
// now (a change or removal of an earlier entry shows in every later one): what came before
// the oldest entry read, summed in SQL, then the entries from it to the newest read, in
// order. A page costs its own span, not the cashbook's years.
void addBalances(Storage &db, SchoolId school, QList<CashbookRecord> &entries,
                 const QString &currency);

// Runs the balance pass once per currency found in the list. An empty list gives no currencies and
// so no queries, and the pass below can count on finding at least one entry of its currency.
void addBalances(Storage &db, SchoolId school, QList<CashbookRecord> &entries)
{
    // Each currency keeps its own balance: dollars and ZiG are never added together.
    QSet<QString> currencies;
    for (const CashbookRecord &r : entries)
        currencies.insert(r.currency);
    for (const QString &currency : std::as_const(currencies))
        addBalances(db, school, entries, currency);
}

// Finds the oldest and newest entry of the currency, sums what lies before the oldest, then walks
// the span between them adding as it goes. The list must hold at least one entry of `currency`,
// because both ends are dereferenced without a check.
void addBalances(Storage &db, SchoolId school, QList<CashbookRecord> &entries,
                 const QString &currency)
{
    // Date first, then id for entries of one day. This is the order the two queries below use, and
    // it must stay the same in all three places or balances would be counted from the wrong entry.
    const auto key = [](const CashbookRecord &r) { return std::pair(r.date, r.id); };
    std::optional<std::pair<QString, qint64>> first, last;
    QHash<qint64, qsizetype> at;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].currency != currency)
            continue;
        // Compared entry by entry because the caller chooses the list's order, so the first and
        // last items need not be the oldest and newest.
        first = first ? std::min(*first, key(entries[i])) : key(entries[i]);
        last = last ? std::max(*last, key(entries[i])) : key(entries[i]);
        at.insert(entries[i].id, i);
    }
    const auto oldest = *first, newest = *last;
    // INCOME counts up and any other transaction type counts down.
    const QString signedAmount = QStringLiteral(
        "CASE WHEN transaction_type = 'INCOME' THEN amount_cents ELSE -amount_cents END");
    // Strictly before the oldest entry, which the span below includes itself. The date is bound
    // twice: once for earlier days and once for the same day with a lower id. SUM over no rows is
    // NULL, so COALESCE starts an empty cashbook at 0.
    Money running = Money::fromCents(
        db.scalar(QStringLiteral("SELECT COALESCE(SUM(%1), 0) FROM cashbook_entries WHERE "
                                 "school_id = ? AND deleted = 0 AND currency = ? AND "
                                 "(entry_date < ? OR (entry_date = ? AND id < ?))")
                      .arg(signedAmount),
                  {school.id, currency, oldest.first, oldest.first, oldest.second})
            ->toLongLong());
    // Both ends are included. With 10000 cents before the span, an income of 2500 and then an
    // expense of 1000, the balances are 12500 and 11500.
    QSqlQuery span = db.exec(
        QStringLiteral("SELECT id, %1 AS signed_cents FROM cashbook_entries WHERE school_id = ? "
                       "AND deleted = 0 AND currency = ? AND (entry_date > ? OR (entry_date = ? "
                       "AND id >= ?)) AND (entry_date < ? OR (entry_date = ? AND id <= ?)) "
                       "ORDER BY entry_date, id")
            .arg(signedAmount),
        {school.id, currency, oldest.first, oldest.first, oldest.second, newest.first, newest.first,
         newest.second});
    SqlRow row(span);
    while (row.next()) {
        running += row.money("signed_cents");
        // Entries the caller's condition left out still move the running balance; they just have
        // no record to write it to.
        if (const auto it = at.constFind(row.id("id")); it != at.constEnd())
            entries[*it].balanceAfter = running;
    }
}

} // namespace

QList<CashbookRecord> readCashbook(Storage &db, SchoolId school, const QString &where,
                                   const QVariantList &binds, const QString &order)
{
    // The deleted test stands before the school condition but binds nothing, so the school's id is
    // still the first placeholder.
    QSqlQuery q = db.exec(
        QStringLiteral(
            "SELECT c.id, c.entry_number, c.transaction_type, c.category, c.amount_cents, "
            "c.entry_date, c.payment_method, c.description, "
            "c.data, c.created_at, c.updated_at, c.ref, c.currency, c.exchange_rate, "
            "c.base_amount_cents, "
            // A category is named by its id or its name; the first that fits names it.
            "(SELECT ec.name FROM expense_categories ec WHERE ec.school_id = c.school_id AND "
            "(CAST(ec.id AS TEXT) = c.category OR lower(ec.name) = lower(c.category)) "
            "ORDER BY ec.id LIMIT 1) AS category_name "
            "FROM cashbook_entries c WHERE c.deleted = 0 AND ") +
            ofSchool(QStringLiteral("c"), where) + QStringLiteral(" ORDER BY ") + order,
        schoolFirst(school, binds));
    QList<CashbookRecord> out;
    SqlRow row(q);
    while (row.next()) {
        CashbookRecord r;
        r.id = row.id("id");
        r.entryNumber = row.text("entry_number");
        r.transactionType = row.text("transaction_type");
        r.category = row.text("category");
        // Unset when no category matches; the stored text remains in `category`.
        r.categoryName = optionalText(row, "category_name");
        r.amount = row.money("amount_cents");
        r.date = row.text("entry_date");
        r.paymentMethod = row.text("payment_method");
        r.description = row.text("description");
        r.data = decodeObject(row.text("data"));
        // A client's own "school" is kept beside the entry, but the entry is the school's it
        // was stored in, whatever the client wrote there.
        if (r.data.contains(QStringLiteral("school")))
            r.data.insert(QStringLiteral("school"), QString::number(school.id));
        r.createdAt = row.text("created_at");
        r.updatedAt = row.text("updated_at");
        r.clientRef = optionalText(row, "ref");
        r.currency = row.text("currency");
        r.exchangeRate = row.text("exchange_rate");
        // Left unset when NULL, so that an entry with no dollar value recorded differs from one
        // worth zero.
        if (!row.isNull("base_amount_cents"))
            r.baseAmount = row.money("base_amount_cents");
        out.append(std::move(r));
    }
    // Needs the complete list, since the span to read is set by its oldest and newest entries.
    addBalances(db, school, out);
    return out;
}

QList<DepositRecord> readDeposits(Storage &db, SchoolId school, const QString &where,
                                  const QVariantList &binds, const QString &order)
{
    // The two subqueries work out, for the deposit at hand, how many receipts are matched and
    // their total. A dollar receipt adds its amount; another adds the money handed over, so one
    // worth 1000 dollar cents and tendered as 26000 adds 26000. With nothing matched, count and
    // total are 0.
    QSqlQuery q =
        db.exec(QStringLiteral(
                    "SELECT d.id, d.bank_id, b.name AS bank_name, d.deposit_date, d.amount_cents, "
                    "d.reference, d.notes, d.created_at, d.currency, "
                    "(SELECT COUNT(*) FROM receipts r WHERE r.deposit_id = d.id) AS matched_count, "
                    // In the deposit's currency: only receipts of it are matched to it.
                    "(SELECT COALESCE(SUM(CASE WHEN r.currency = 'USD' THEN r.amount_cents ELSE "
                    "COALESCE(r.tendered_amount_cents, r.amount_cents) END), 0) FROM receipts r "
                    "WHERE r.deposit_id = d.id) AS matched_cents "
                    "FROM bank_deposits d JOIN banks b ON b.id = d.bank_id WHERE ") +
                    ofSchool(QStringLiteral("d"), where) + QStringLiteral(" ORDER BY ") + order,
                schoolFirst(school, binds));
    QList<DepositRecord> out;
    SqlRow row(q);
    while (row.next()) {
        DepositRecord r;
        r.id = row.id("id");
        r.bankId = row.id("bank_id");
        r.bankName = row.text("bank_name");
        r.depositDate = row.text("deposit_date");
        r.amount = row.money("amount_cents");
        r.reference = row.text("reference");
        r.notes = row.text("notes");
        r.createdAt = row.text("created_at");
        r.currency = row.text("currency");
        r.matchedCount = row.id("matched_count");
        r.matchedTotal = row.money("matched_cents");
        out.append(std::move(r));
    }
    return out;
}

} // namespace korvane::server
