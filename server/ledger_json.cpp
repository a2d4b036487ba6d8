// The JSON shape of each stored record as the server answers it.
#include "ledger.h"
#include "ledger_records.h"

#include "core/exchange_rate.h"

namespace korvane::server {

namespace {

// An empty optional becomes a null QJsonValue, so the caller's key stays in the answer with null
// instead of dropping out. A held value of 0 is still sent as 0, because the test is for presence,
// not for non-zero.
QJsonValue optionalJson(const std::optional<qint64> &v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

// Same rule for text: only an absent value gives null, while a held but empty string is sent as an
// empty string. That is where it differs from textOrNull.
QJsonValue optionalJson(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

// Shapes one student from the record and a balance the caller has already worked out, so no
// database read happens here. Both the list and the single answer end in this overload, which
// keeps their fields the same.
QJsonObject studentJson(const StudentRecord &s, const StudentBalance &b)
{
    // The record's own JSON data is the base and the inserts below go on top. QJsonObject::insert
    // replaces an existing key, so the record's fields win over the same key in the data, and keys
    // not named here pass through to the client unchanged.
    QJsonObject o = s.data;
    o.insert(QStringLiteral("id"), s.id);
    o.insert(QStringLiteral("surname"), s.surname);
    o.insert(QStringLiteral("name"), s.name);
    o.insert(QStringLiteral("first_name"), s.name);
    o.insert(QStringLiteral("last_name"), s.surname);
    // Trimming drops the joining space when either part of the name is empty.
    o.insert(QStringLiteral("full_name"), (s.name + QLatin1Char(' ') + s.surname).trimmed());
    o.insert(QStringLiteral("grade"), s.grade);
    // Must run after the base copy: a non-empty class_name text from the data is kept. A missing,
    // null or non-text value reads as an empty string through toString() and is replaced, so grade
    // "3" then gives "Grade 3".
    if (o.value(QStringLiteral("class_name")).toString().isEmpty())
        o.insert(QStringLiteral("class_name"), QStringLiteral("Grade ") + s.grade);
    o.insert(QStringLiteral("admission_number"), s.admissionNumber);
    o.insert(QStringLiteral("total_invoiced"), b.invoiced.toJson());
    o.insert(QStringLiteral("total_paid"), b.paid.toJson());
    o.insert(QStringLiteral("outstanding_balance"), b.outstanding().toJson());
    o.insert(QStringLiteral("created_at"), s.createdAt);
    o.insert(QStringLiteral("updated_at"), s.updatedAt);
    return o;
}

// The student as a receipt names them.
QJsonObject receiptStudentJson(const ReceiptRecord &r)
{
    // Built from the student fields carried by the receipt record alone, so it needs no student
    // read and holds no balances. class_name comes from the grade here, and the address is an
    // empty string when the student's data has none.
    return QJsonObject{
        {QStringLiteral("id"), r.studentId},
        {QStringLiteral("surname"), r.studentSurname},
        {QStringLiteral("last_name"), r.studentSurname},
        {QStringLiteral("name"), r.studentName},
        {QStringLiteral("first_name"), r.studentName},
        {QStringLiteral("full_name"), (r.studentName + QLatin1Char(' ') + r.studentSurname)},
        {QStringLiteral("grade"), r.studentGrade},
        {QStringLiteral("class_name"), QStringLiteral("Grade ") + r.studentGrade},
        {QStringLiteral("admission_number"), r.studentAdmissionNumber},
        {QStringLiteral("address"), r.studentData.value(QStringLiteral("address")).toString()}};
}

// For texts where empty means "not there": an empty string is answered as null, so a client can
// test for null, for instance on voided_at.
QJsonValue textOrNull(const QString &v)
{
    return v.isEmpty() ? QJsonValue() : QJsonValue(v);
}

// The core shape of a void request, used in two places: nested inside a receipt, and as the base
// to which voidRequestsJson adds the receipt's details. A key added here therefore appears in both
// answers.
QJsonObject voidRequestJson(const VoidRequestRecord &v)
{
    return QJsonObject{
        {QStringLiteral("id"), v.id},
        {QStringLiteral("receipt"), v.receiptId},
        {QStringLiteral("reason"), v.reason},
        {QStringLiteral("state"), v.state},
        {QStringLiteral("requested_by"), v.requestedBy},
        {QStringLiteral("requested_by_name"), v.requestedByName},
        {QStringLiteral("requested_at"), v.requestedAt},
        {QStringLiteral("decided_by"), optionalJson(v.decidedBy)},
        {QStringLiteral("decided_by_name"), textOrNull(v.decidedByName)},
        {QStringLiteral("decided_at"), textOrNull(v.decidedAt)},
        {QStringLiteral("decision_note"), v.decisionNote},
    };
}

// The student part is passed in rather than built here, so a list can hand the same object to many
// receipts.
QJsonObject receiptJson(const ReceiptRecord &r, const QJsonObject &student)
{
    // As with students, the stored data comes first and the record's fields overwrite the same
    // keys. The order matters: copying the data later would let it override amounts and status.
    QJsonObject o = r.data;
    o.insert(QStringLiteral("id"), r.id);
    o.insert(QStringLiteral("receipt_number"), receiptNumberText(r.number));
    o.insert(QStringLiteral("student"), student);
    o.insert(QStringLiteral("student_id"), r.studentId);
    o.insert(QStringLiteral("student_name"),
             (r.studentSurname + QLatin1Char(' ') + r.studentName).trimmed());
    o.insert(QStringLiteral("student_grade"), r.studentGrade);
    o.insert(QStringLiteral("amount"), r.amount.toJson());
    o.insert(QStringLiteral("payment_method"), r.paymentMethod);
    // With a bank, its id goes out as text, unlike the other ids here, which are numbers. Without
    // one, both keys are set to an explicit null, which also overwrites any bank or bank_name
    // carried over from the data.
    if (r.bankId) {
        o.insert(QStringLiteral("bank"), QString::number(*r.bankId));
        o.insert(QStringLiteral("bank_name"), r.bankName);
    } else {
        o.insert(QStringLiteral("bank"), QJsonValue::Null);
        o.insert(QStringLiteral("bank_name"), QJsonValue::Null);
    }
    o.insert(QStringLiteral("bank_reference"), r.bankReference);
    o.insert(QStringLiteral("receipt_type"), r.receiptType);
    o.insert(QStringLiteral("date_paid"), r.datePaid);
    o.insert(QStringLiteral("date"), r.paidDate);
    o.insert(QStringLiteral("status"), r.status);
    o.insert(QStringLiteral("deposit"), optionalJson(r.depositId));
    // Derived from the same optional as the deposit key above, so is_matched is true exactly when
    // deposit is not null.
    o.insert(QStringLiteral("is_matched"), r.depositId.has_value());
    // An empty breakdown inserts nothing, so a fee_breakdown already present in the data stays as
    // it was.
    if (!r.breakdown.isEmpty())
        o.insert(QStringLiteral("fee_breakdown"), r.breakdown);
    o.insert(QStringLiteral("created_at"), r.createdAt);
    o.insert(QStringLiteral("created_by"), r.createdByUsername);
    // Falls back to the username when no display name is held, so a client can show this field
    // without a check of its own.
    o.insert(QStringLiteral("created_by_name"),
             r.createdByName.isEmpty() ? r.createdByUsername : r.createdByName);
    // Who sent it, when not the one who took it (another user's session on the same computer).
    if (!r.sentByUsername.isEmpty())
        o.insert(QStringLiteral("sent_by"), r.sentByUsername);
    // The reference the record was created under, so a client can pair it with its copy.
    o.insert(QStringLiteral("client_ref"), optionalJson(r.clientRef));
    o.insert(QStringLiteral("void_reason"), r.voidReason);
    o.insert(QStringLiteral("voided_by"), optionalJson(r.voidedBy));
    o.insert(QStringLiteral("voided_by_name"), textOrNull(r.voidedByName));
    o.insert(QStringLiteral("voided_at"), textOrNull(r.voidedAt));
    o.insert(QStringLiteral("voided_on"), textOrNull(r.voidedOn));
    // Null when the record carries no request, otherwise the request nested in its core shape,
    // without the receipt number or student name that the request list adds.
    o.insert(QStringLiteral("void_request"),
             r.voidRequest ? QJsonValue(voidRequestJson(*r.voidRequest)) : QJsonValue());
    o.insert(QStringLiteral("currency"), r.currency);
    o.insert(QStringLiteral("tendered_amount"), r.tendered.toPlainText());
    // The rate's text needs both a stored rate and a currency code that parses. The condition
    // below guards both dereferences, so if either is missing exchange_rate is null while currency
    // still shows the stored text.
    const auto code = CurrencyCode::parse(r.currency);
    o.insert(QStringLiteral("exchange_rate"),
             r.rateMicros && code ? QJsonValue(ExchangeRate{*code, *r.rateMicros}.toText())
                                  : QJsonValue());
    return o;
}

// `paid` is the invoice's share from the allocation, supplied by the caller. Status, paid_amount
// and balance all follow from it: a total of 100.00 with 40.00 paid answers a balance of 60.00.
QJsonObject invoiceJson(const InvoiceRecord &i, Money paid, bool full)
{
    // The due date is held as ISO text. Text that does not parse gives an invalid QDate, which is
    // passed on as it is.
    const QString status = invoiceStatusAsAnswered(
        i.storedStatus, QDate::fromString(i.dueDate, Qt::ISODate), i.total, paid);
    const QString studentName = (i.studentSurname + QLatin1Char(' ') + i.studentName).trimmed();
    // Several keys carry one value under different names: three for the invoice date and three for
    // the total. Change such a group together, or clients reading different names will disagree.
    // The `paid` flag is true only for the answered status PAID.
    QJsonObject o{
        {QStringLiteral("id"), i.id},
        {QStringLiteral("invoice_number"), invoiceNumberText(i.number)},
        {QStringLiteral("status"), status},
        {QStringLiteral("paid"), status == QLatin1String("PAID")},
        {QStringLiteral("student_id"), i.studentId},
        {QStringLiteral("student_name"), studentName},
        {QStringLiteral("admission_number"), i.studentAdmissionNumber},
        {QStringLiteral("grade"), i.studentGrade},
        {QStringLiteral("invoice_date"), i.invoiceDate},
        {QStringLiteral("issue_date"), i.invoiceDate},
        {QStringLiteral("issued_date"), i.invoiceDate},
        {QStringLiteral("due_date"), i.dueDate},
        {QStringLiteral("total_amount"), i.total.toJson()},
        {QStringLiteral("subtotal"), i.total.toJson()},
        {QStringLiteral("amount"), i.total.toJson()},
        {QStringLiteral("paid_amount"), paid.toJson()},
        {QStringLiteral("balance"), (i.total - paid).toJson()},
        {QStringLiteral("title"), i.title},
        {QStringLiteral("description"), i.description},
        {QStringLiteral("notes"), i.notes},
        {QStringLiteral("reference"), i.reference},
        {QStringLiteral("void_reason"), i.voidReason},
        {QStringLiteral("voided_by"), optionalJson(i.voidedBy)},
        {QStringLiteral("voided_by_name"), textOrNull(i.voidedByName)},
        {QStringLiteral("voided_at"), textOrNull(i.voidedAt)},
        {QStringLiteral("created_at"), i.createdAt},
    };
    // The type of the student key depends on `full`: a bare id in the short form, an object in the
    // full one. The short form returns here, before i.lines is touched, and has no line_items key.
    if (!full) {
        o.insert(QStringLiteral("student"), i.studentId);
        return o;
    }
    o.insert(QStringLiteral("student"),
             QJsonObject{{QStringLiteral("id"), i.studentId},
                         {QStringLiteral("name"), studentName},
                         {QStringLiteral("first_name"), i.studentName},
                         {QStringLiteral("last_name"), i.studentSurname},
                         {QStringLiteral("admission_number"), i.studentAdmissionNumber},
                         {QStringLiteral("class_name"), QStringLiteral("Grade ") + i.studentGrade},
                         {QStringLiteral("grade"), i.studentGrade}});
    // Starts as an empty array, so a full invoice without lines answers line_items as [] rather
    // than leaving the key out.
    QJsonArray items;
    for (const InvoiceLineRecord &l : i.lines) {
        items.append(QJsonObject{
            {QStringLiteral("id"), l.id},
            {QStringLiteral("fee_type_id"), optionalJson(l.feeTypeId)},
            {QStringLiteral("fee_type_name"), l.feeTypeName},
            {QStringLiteral("description"), l.description},
            {QStringLiteral("quantity"), l.quantity},
            {QStringLiteral("unit_price"), l.unitPrice.toJson()},
            {QStringLiteral("amount"), l.amount.toJson()},
        });
    }
    o.insert(QStringLiteral("line_items"), items);
    return o;
}

// Shapes one cashbook entry over its stored data. Unlike a receipt's absent bank, an empty payment
// method or exchange rate is not written as null: its key is left as the data had it, or absent.
QJsonObject cashbookJson(const CashbookRecord &c)
{
    QJsonObject o = c.data;
    o.insert(QStringLiteral("id"), c.id);
    o.insert(QStringLiteral("entry_number"), c.entryNumber);
    o.insert(QStringLiteral("transaction_type"), c.transactionType);
    o.insert(QStringLiteral("category"), c.category);
    // Three sources in order of preference: the name on the record, then a category_name already
    // in the data, then the category value itself. The key is therefore always present.
    if (c.categoryName)
        o.insert(QStringLiteral("category_name"), *c.categoryName);
    else if (!o.contains(QStringLiteral("category_name")))
        o.insert(QStringLiteral("category_name"), c.category);
    o.insert(QStringLiteral("amount"), c.amount.toJson());
    o.insert(QStringLiteral("date"), c.date);
    if (!c.paymentMethod.isEmpty())
        o.insert(QStringLiteral("payment_method"), c.paymentMethod);
    o.insert(QStringLiteral("description"), c.description);
    o.insert(QStringLiteral("balance_after"), c.balanceAfter.toPlainText());
    o.insert(QStringLiteral("currency"), c.currency);
    // An entry without a separate base amount counts at its own amount, so an amount of 50.00 with
    // no base answers "50.00" in both fields.
    o.insert(QStringLiteral("base_amount"), c.baseAmount.value_or(c.amount).toPlainText());
    if (!c.exchangeRate.isEmpty())
        o.insert(QStringLiteral("exchange_rate"), c.exchangeRate);
    o.insert(QStringLiteral("created_at"), c.createdAt);
    o.insert(QStringLiteral("updated_at"), c.updatedAt);
    o.insert(QStringLiteral("client_ref"), optionalJson(c.clientRef));
    return o;
}

// The status is worked out on each answer from the deposit's amount and what is matched to it,
// through depositState, so matching or unmatching receipts needs no status update on the deposit.
QJsonObject depositJson(const DepositRecord &d)
{
    return QJsonObject{
        {QStringLiteral("id"), d.id},
        {QStringLiteral("bank"), d.bankId},
        {QStringLiteral("bank_name"), d.bankName},
        {QStringLiteral("deposit_date"), d.depositDate},
        {QStringLiteral("date"), d.depositDate},
        {QStringLiteral("amount"), d.amount.toPlainText()},
        {QStringLiteral("currency"), d.currency},
        {QStringLiteral("reference"), d.reference},
        {QStringLiteral("notes"), d.notes},
        {QStringLiteral("created_at"), d.createdAt},
        {QStringLiteral("matched_receipts_count"), d.matchedCount},
        {QStringLiteral("matched_receipts_total"), d.matchedTotal.toJson()},
        {QStringLiteral("status"), depositState(d.amount, d.matchedTotal, d.matchedCount)},
    };
}

} // namespace

// Reads the students first, then their balances, then joins the two by id. `where` and `order`
// become part of the SQL, so values belong in `binds`, in the order of their placeholders.
QJsonArray studentsJson(Storage &db, SchoolId school, const QString &where,
                        const QVariantList &binds, const QString &order)
{
    const QList<StudentRecord> students =
        readStudents(db, school, where, binds, order.isEmpty() ? kStudentOrder : order);
    // A page of students costs what it shows: each balance alone by its indexes. A long list
    // adds up the school's books once.
    constexpr qsizetype kBalancesOneByOne = 200;
    QHash<qint64, StudentBalance> balances;
    // The limit is inclusive: 200 students mean 200 single balance reads, 201 mean one pass over
    // the school. Both ways must give the same figures, as the list's length alone decides which
    // is used.
    if (students.size() > kBalancesOneByOne) {
        balances = studentBalances(db, school);
    } else {
        for (const StudentRecord &s : students)
            balances.insert(s.id, studentBalance(db, school, s.id));
    }
    QJsonArray out;
    // value() gives a default StudentBalance for an id missing from the hash, so a student without
    // an entry is still listed.
    for (const StudentRecord &s : students)
        out.append(studentJson(s, balances.value(s.id)));
    return out;
}

// The balance is read only once the student is found in this school; an unknown id costs one query
// and gives an empty object.
QJsonObject studentJson(Storage &db, SchoolId school, qint64 id)
{
    const QList<StudentRecord> a = readStudents(db, school, QStringLiteral("s.id = ?"), {id});
    return a.isEmpty() ? QJsonObject() : studentJson(a.first(), studentBalance(db, school, id));
}

// `order` goes to the reader as given. The default sits in the declaration, so an explicitly empty
// string is not replaced here, unlike in the other lists.
QJsonArray receiptsJson(Storage &db, SchoolId school, const QString &where,
                        const QVariantList &binds, const QString &order)
{
    // A year's list names each student many times: each student's part is made once.
    QHash<qint64, QJsonObject> students;
    QJsonArray out;
    for (const ReceiptRecord &r : readReceipts(db, school, where, binds, order)) {
        // The iterator is used at once, before another insert could rehash the table and
        // invalidate it. For a student with 12 receipts, the first builds the part and the other
        // 11 reuse it.
        auto student = students.constFind(r.studentId);
        if (student == students.cend())
            student = students.insert(r.studentId, receiptStudentJson(r));
        out.append(receiptJson(r, *student));
    }
    return out;
}

QJsonObject receiptJson(Storage &db, SchoolId school, qint64 id)
{
    const auto r = readReceipt(db, school, id);
    return r ? receiptJson(*r, receiptStudentJson(*r)) : QJsonObject();
}

// Newest first by default, with the id breaking ties, so requests made at the same moment keep a
// fixed order from one page to the next.
QJsonArray voidRequestsJson(Storage &db, SchoolId school, const QString &where,
                            const QVariantList &binds, const QString &order)
{
    QJsonArray out;
    for (const VoidRequestRecord &v : readVoidRequests(
             db, school, where, binds,
             order.isEmpty() ? QStringLiteral("vq.requested_at DESC, vq.id DESC") : order)) {
        QJsonObject o = voidRequestJson(v);
        o.insert(QStringLiteral("receipt_number"), receiptNumberText(v.receiptNumber));
        o.insert(QStringLiteral("student_name"), v.studentName);
        o.insert(QStringLiteral("amount"), v.amount.toPlainText());
        o.insert(QStringLiteral("date_paid"), v.datePaid);
        out.append(o);
    }
    return out;
}

// Goes through the list, so a single request carries the same added receipt fields as a listed
// one.
QJsonObject voidRequestJson(Storage &db, SchoolId school, qint64 id)
{
    const QJsonArray a = voidRequestsJson(db, school, QStringLiteral("vq.id = ?"), {id});
    return a.isEmpty() ? QJsonObject() : a.first().toObject();
}

QJsonArray invoicesJson(Storage &db, SchoolId school, const QString &where,
                        const QVariantList &binds, bool full, const QString &order)
{
    // `full` is used twice and must agree: here for the read, and below for the shape, which takes
    // its line items from the records read.
    const QList<InvoiceRecord> invoices =
        readInvoices(db, school, where, binds, full, order.isEmpty() ? kInvoiceOrder : order);
    // What each invoice has been paid depends on all of its student's invoices and receipts,
    // so the allocation runs for the students shown only, not for the whole school.
    QSet<qint64> students;
    // A set, so a student with several invoices on the page is allocated once.
    for (const InvoiceRecord &i : invoices)
        students.insert(i.studentId);
    const QHash<qint64, Money> paid = invoicePaidAmounts(db, school, students);
    QJsonArray out;
    // An invoice missing from the hash gets a default Money, which by the contract of
    // invoicePaidAmounts means nothing has been paid.
    for (const InvoiceRecord &i : invoices)
        out.append(invoiceJson(i, paid.value(i.id), full));
    return out;
}

// Uses the list with a one-id condition, so paid amounts come from the same allocation over the
// student's other invoices. An unknown id gives an empty object.
QJsonObject invoiceJson(Storage &db, SchoolId school, qint64 id, bool full)
{
    const QJsonArray a = invoicesJson(db, school, QStringLiteral("i.id = ?"), {id}, full);
    return a.isEmpty() ? QJsonObject() : a.first().toObject();
}

QJsonArray cashbookJson(Storage &db, SchoolId school, const QString &where,
                        const QVariantList &binds, const QString &order)
{
    QJsonArray out;
    for (const CashbookRecord &c :
         readCashbook(db, school, where, binds, order.isEmpty() ? kCashbookOrder : order))
        out.append(cashbookJson(c));
    return out;
}

// An empty object means the school has no such entry; callers must check for it, as no error is
// raised here.
QJsonObject cashbookEntryJson(Storage &db, SchoolId school, qint64 id)
{
    const QJsonArray a = cashbookJson(db, school, QStringLiteral("c.id = ?"), {id});
    return a.isEmpty() ? QJsonObject() : a.first().toObject();
}

// An empty `order` falls back to kDepositOrder. Each deposit is shaped on its own from its record,
// with no further read.
QJsonArray depositsJson(Storage &db, SchoolId school, const QString &where,
                        const QVariantList &binds, const QString &order)
{
    QJsonArray out;
    for (const DepositRecord &d :
         readDeposits(db, school, where, binds, order.isEmpty() ? kDepositOrder : order))
        out.append(depositJson(d));
    return out;
}

} // namespace korvane::server
