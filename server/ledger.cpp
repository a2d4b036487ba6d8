#include "ledger.h"

#include "storage.h"

#include "core/funds.h"
#include "core/invoice_allocation.h"

#include <QJsonDocument>
#include <QSqlQuery>

#include <algorithm>

namespace korvane::server {

QJsonObject decodeObject(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QString encodeJson(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString encodeJson(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

QString receiptNumberText(qint64 number)
{
    return QStringLiteral("RCT-%1").arg(number, 6, 10, QLatin1Char('0'));
}

QString invoiceNumberText(qint64 number)
{
    return QStringLiteral("INV-%1").arg(number, 6, 10, QLatin1Char('0'));
}

QString liveReceiptCondition(const QString &alias)
{
    return alias + QStringLiteral(".status NOT IN ('void','voided','canceled','cancelled')");
}

QList<std::pair<QString, Money>> feeCodeAmounts(qint64 amountCents, const QString &receiptType,
                                                const QString &breakdownJson)
{
    const QJsonArray lines = QJsonDocument::fromJson(breakdownJson.toUtf8()).array();
    if (lines.isEmpty())
        return {{receiptType, Money::fromCents(amountCents)}};
    QList<std::pair<QString, Money>> out;
    for (const QJsonValue &l : lines)
        out.append({l.toObject().value(QStringLiteral("type")).toString(),
                    Money::fromJson(l.toObject().value(QStringLiteral("amount")))});
    return out;
}

QString invoiceStatusAsAnswered(const QString &stored, const QDate &dueDate, Money total,
                                Money allocated)
{
    return invoiceStatusFromMoney(stored.compare(QLatin1String("VOID"), Qt::CaseInsensitive) == 0,
                                  total, allocated, dueDate, QDate::currentDate());
}

bool studentExists(Storage &db, qint64 id)
{
    return db.scalar(QStringLiteral("SELECT 1 FROM students WHERE id = ?"), {id}).has_value();
}

CashPosition cashPosition(Storage &db, const QDate &asAt)
{
    CashPosition p;
    QSqlQuery r = db.exec(QStringLiteral("SELECT r.amount_cents, r.payment_method, r.bank_id "
                                         "FROM receipts r WHERE r.paid_date <= ? AND ")
                              + liveReceiptCondition(),
                          {asAt.toString(Qt::ISODate)});
    while (r.next()) {
        const Money m = Money::fromCents(r.value(0).toLongLong());
        p.receipts += m;
        const QJsonObject paid{{QStringLiteral("payment_method"), r.value(1).toString()},
                               {QStringLiteral("bank"), r.value(2).isNull() ? QJsonValue()
                                                                            : QJsonValue(r.value(2).toString())}};
        (countsAsBankMoney(paid) ? p.bank : p.cash) += m;
    }
    QSqlQuery c = db.exec(QStringLiteral("SELECT amount_cents, transaction_type, payment_method "
                                         "FROM cashbook_entries WHERE deleted = 0 AND entry_date <= ?"),
                          {asAt.toString(Qt::ISODate)});
    while (c.next()) {
        const Money m = Money::fromCents(c.value(0).toLongLong());
        const QString type = c.value(1).toString();
        const bool bank = type == QLatin1String("BANK_CHARGE")
            || countsAsBankMoney(QJsonObject{{QStringLiteral("payment_method"), c.value(2).toString()}});
        if (type == QLatin1String("INCOME")) {
            p.otherIncome += m;
            (bank ? p.bank : p.cash) += m;
        } else {
            p.expenses += m;
            (bank ? p.bank : p.cash) -= m;
        }
    }
    return p;
}

QHash<qint64, StudentBalance> studentBalances(Storage &db)
{
    QHash<qint64, StudentBalance> out;
    QSqlQuery inv = db.exec(QStringLiteral(
        "SELECT student_id, SUM(total_cents) FROM invoices WHERE status <> 'VOID' "
        "GROUP BY student_id"));
    while (inv.next())
        out[inv.value(0).toLongLong()].invoiced = Money::fromCents(inv.value(1).toLongLong());
    QSqlQuery rec = db.exec(QStringLiteral("SELECT r.student_id, SUM(r.amount_cents) FROM receipts r "
                                           "WHERE ")
                            + liveReceiptCondition() + QStringLiteral(" GROUP BY r.student_id"));
    while (rec.next())
        out[rec.value(0).toLongLong()].paid = Money::fromCents(rec.value(1).toLongLong());
    return out;
}

StudentBalance studentBalance(Storage &db, qint64 studentId)
{
    StudentBalance b;
    b.invoiced = Money::fromCents(
        db.scalar(QStringLiteral("SELECT COALESCE(SUM(total_cents),0) FROM invoices "
                                 "WHERE status <> 'VOID' AND student_id = ?"),
                  {studentId})
            ->toLongLong());
    b.paid = Money::fromCents(
        db.scalar(QStringLiteral("SELECT COALESCE(SUM(r.amount_cents),0) FROM receipts r WHERE ")
                      + liveReceiptCondition() + QStringLiteral(" AND r.student_id = ?"),
                  {studentId})
            ->toLongLong());
    return b;
}

QHash<qint64, Money> invoicePaidAmounts(Storage &db, const std::optional<QDate> &asAt)
{
    QHash<qint64, Money> paid;
    QVariantList binds;
    QString receiptWhere = liveReceiptCondition();
    QString invoiceWhere = QStringLiteral("status <> 'VOID'");
    if (asAt) {
        receiptWhere += QStringLiteral(" AND r.paid_date <= ?");
        invoiceWhere += QStringLiteral(" AND invoice_date <= ?");
        binds << asAt->toString(Qt::ISODate);
    }
    QSqlQuery rec = db.exec(QStringLiteral("SELECT r.student_id, SUM(r.amount_cents) FROM receipts r "
                                           "WHERE ")
                                + receiptWhere + QStringLiteral(" GROUP BY r.student_id"),
                            binds);
    while (rec.next())
        paid.insert(rec.value(0).toLongLong(), Money::fromCents(rec.value(1).toLongLong()));

    QHash<qint64, QList<AllocationInvoice>> byStudent;
    QSqlQuery q = db.exec(QStringLiteral("SELECT id, student_id, total_cents, due_date, invoice_date "
                                         "FROM invoices WHERE ")
                              + invoiceWhere,
                          binds);
    while (q.next())
        byStudent[q.value(1).toLongLong()].append(
            {q.value(0).toString(), Money::fromCents(q.value(2).toLongLong()),
             QDate::fromString(q.value(3).toString(), Qt::ISODate),
             QDate::fromString(q.value(4).toString(), Qt::ISODate)});

    QHash<qint64, Money> out;
    for (auto it = byStudent.cbegin(); it != byStudent.cend(); ++it) {
        const Allocation a = allocatePayment(it.value(), paid.value(it.key()));
        for (const AllocationShare &share : a.shares)
            out.insert(share.id.toLongLong(), share.applied);
    }
    return out;
}

namespace {

const QString kStudentColumns = QStringLiteral(
    "s.id, s.surname, s.name, s.grade, s.admission_number, s.data, s.created_at, s.updated_at");

QJsonObject studentFromRow(const QSqlQuery &q, const QHash<qint64, StudentBalance> &balances)
{
    QJsonObject o = decodeObject(q.value(5).toString());
    const qint64 id = q.value(0).toLongLong();
    const QString grade = q.value(3).toString();
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("surname"), q.value(1).toString());
    o.insert(QStringLiteral("name"), q.value(2).toString());
    o.insert(QStringLiteral("first_name"), q.value(2).toString());
    o.insert(QStringLiteral("last_name"), q.value(1).toString());
    o.insert(QStringLiteral("full_name"),
             (q.value(2).toString() + QLatin1Char(' ') + q.value(1).toString()).trimmed());
    o.insert(QStringLiteral("grade"), grade);
    if (o.value(QStringLiteral("class_name")).toString().isEmpty())
        o.insert(QStringLiteral("class_name"), QStringLiteral("Grade ") + grade);
    o.insert(QStringLiteral("admission_number"), q.value(4).toString());
    const StudentBalance b = balances.value(id);
    o.insert(QStringLiteral("total_invoiced"), b.invoiced.toJson());
    o.insert(QStringLiteral("total_paid"), b.paid.toJson());
    o.insert(QStringLiteral("outstanding_balance"), b.outstanding().toJson());
    o.insert(QStringLiteral("created_at"), q.value(6).toString());
    o.insert(QStringLiteral("updated_at"), q.value(7).toString());
    return o;
}

} // namespace

QJsonArray studentsJson(Storage &db, const QString &where, const QVariantList &binds)
{
    const auto balances = studentBalances(db);
    QSqlQuery q = db.exec(QStringLiteral("SELECT ") + kStudentColumns
                              + QStringLiteral(" FROM students s WHERE ") + where
                              + QStringLiteral(" ORDER BY s.surname COLLATE NOCASE, "
                                               "s.name COLLATE NOCASE, s.id"),
                          binds);
    QJsonArray out;
    while (q.next())
        out.append(studentFromRow(q, balances));
    return out;
}

QJsonObject studentJson(Storage &db, qint64 id)
{
    const QJsonArray a = studentsJson(db, QStringLiteral("s.id = ?"), {id});
    return a.isEmpty() ? QJsonObject() : a.first().toObject();
}

namespace {

QString receiptsSql(const QString &where, const QString &order)
{
    return QStringLiteral(
               "SELECT r.id, r.number, r.student_id, r.amount_cents, r.payment_method, r.bank_id, "
               "r.bank_reference, r.receipt_type, r.date_paid, r.paid_date, r.status, r.deposit_id, "
               "r.breakdown, r.data, r.created_at, s.surname, s.name, s.grade, s.admission_number, "
               "s.data, b.name, u.username, u.name, r.ref "
               "FROM receipts r JOIN students s ON s.id = r.student_id "
               "LEFT JOIN banks b ON b.id = r.bank_id LEFT JOIN users u ON u.id = r.created_by "
               "WHERE ")
        + where + QStringLiteral(" ORDER BY ") + order;
}

QJsonArray receiptRows(QSqlQuery &q)
{
    // A year's list names each student many times: each student's part is made once.
    struct StudentPart {
        QJsonObject student;
        QString name;
        QString grade;
    };
    QHash<qint64, StudentPart> students;
    QJsonArray out;
    while (q.next()) {
        QJsonObject o = decodeObject(q.value(13).toString());
        const qint64 studentId = q.value(2).toLongLong();
        auto part = students.constFind(studentId);
        if (part == students.cend()) {
            const QString surname = q.value(15).toString();
            const QString first = q.value(16).toString();
            const QString grade = q.value(17).toString();
            const QJsonObject sdata = decodeObject(q.value(19).toString());
            part = students.insert(
                studentId,
                {QJsonObject{{QStringLiteral("id"), studentId},
                             {QStringLiteral("surname"), surname},
                             {QStringLiteral("last_name"), surname},
                             {QStringLiteral("name"), first},
                             {QStringLiteral("first_name"), first},
                             {QStringLiteral("full_name"), (first + QLatin1Char(' ') + surname)},
                             {QStringLiteral("grade"), grade},
                             {QStringLiteral("class_name"), QStringLiteral("Grade ") + grade},
                             {QStringLiteral("admission_number"), q.value(18).toString()},
                             {QStringLiteral("address"),
                              sdata.value(QStringLiteral("address")).toString()}},
                 (surname + QLatin1Char(' ') + first).trimmed(), grade});
        }
        o.insert(QStringLiteral("id"), q.value(0).toLongLong());
        o.insert(QStringLiteral("receipt_number"), receiptNumberText(q.value(1).toLongLong()));
        o.insert(QStringLiteral("student"), part->student);
        o.insert(QStringLiteral("student_id"), studentId);
        o.insert(QStringLiteral("student_name"), part->name);
        o.insert(QStringLiteral("student_grade"), part->grade);
        o.insert(QStringLiteral("amount"), Money::fromCents(q.value(3).toLongLong()).toJson());
        o.insert(QStringLiteral("payment_method"), q.value(4).toString());
        if (q.value(5).isNull()) {
            o.insert(QStringLiteral("bank"), QJsonValue::Null);
            o.insert(QStringLiteral("bank_name"), QJsonValue::Null);
        } else {
            o.insert(QStringLiteral("bank"), q.value(5).toString());
            o.insert(QStringLiteral("bank_name"), q.value(20).toString());
        }
        o.insert(QStringLiteral("bank_reference"), q.value(6).toString());
        o.insert(QStringLiteral("receipt_type"), q.value(7).toString());
        o.insert(QStringLiteral("date_paid"), q.value(8).toString());
        o.insert(QStringLiteral("date"), q.value(9).toString());
        o.insert(QStringLiteral("status"), q.value(10).toString());
        o.insert(QStringLiteral("deposit"),
                 q.value(11).isNull() ? QJsonValue() : QJsonValue(q.value(11).toLongLong()));
        o.insert(QStringLiteral("is_matched"), !q.value(11).isNull());
        const QString breakdownText = q.value(12).toString();
        if (breakdownText != QLatin1String("[]")) {
            const QJsonArray breakdown = QJsonDocument::fromJson(breakdownText.toUtf8()).array();
            if (!breakdown.isEmpty())
                o.insert(QStringLiteral("fee_breakdown"), breakdown);
        }
        o.insert(QStringLiteral("created_at"), q.value(14).toString());
        o.insert(QStringLiteral("created_by"), q.value(21).toString());
        o.insert(QStringLiteral("created_by_name"),
                 q.value(22).toString().isEmpty() ? q.value(21).toString()
                                                  : q.value(22).toString());
        // The reference the record was created under, so a client can pair it with its copy.
        o.insert(QStringLiteral("client_ref"),
                 q.value(23).isNull() ? QJsonValue() : QJsonValue(q.value(23).toString()));
        out.append(o);
    }
    return out;
}

} // namespace

QJsonArray receiptsJson(Storage &db, const QString &where, const QVariantList &binds,
                        const QString &order)
{
    QSqlQuery q = db.exec(receiptsSql(where, order), binds);
    return receiptRows(q);
}

QJsonObject receiptJson(Storage &db, qint64 id)
{
    // Answered once per entry of a batch: the statement stays prepared.
    static const QString sql = receiptsSql(QStringLiteral("r.id = ?"), QStringLiteral("r.number"));
    const QJsonArray a = receiptRows(db.execKept(sql, {id}));
    return a.isEmpty() ? QJsonObject() : a.first().toObject();
}

QJsonArray invoicesJson(Storage &db, const QString &where, const QVariantList &binds, bool full)
{
    const QHash<qint64, Money> paid = invoicePaidAmounts(db);
    QSqlQuery q = db.exec(
        QStringLiteral(
            "SELECT i.id, i.number, i.student_id, i.invoice_date, i.due_date, i.status, "
            "i.total_cents, i.title, i.description, i.notes, i.reference, i.created_at, "
            "s.surname, s.name, s.grade, s.admission_number, i.void_reason "
            "FROM invoices i JOIN students s ON s.id = i.student_id WHERE ")
            + where + QStringLiteral(" ORDER BY i.invoice_date DESC, i.number DESC"),
        binds);
    QJsonArray out;
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        const Money total = Money::fromCents(q.value(6).toLongLong());
        const Money paidAmount = paid.value(id);
        const QDate due = QDate::fromString(q.value(4).toString(), Qt::ISODate);
        const QString surname = q.value(12).toString();
        const QString first = q.value(13).toString();
        const QString grade = q.value(14).toString();
        const QString status = invoiceStatusAsAnswered(q.value(5).toString(), due, total, paidAmount);
        QJsonObject o{
            {QStringLiteral("id"), id},
            {QStringLiteral("invoice_number"), invoiceNumberText(q.value(1).toLongLong())},
            {QStringLiteral("status"), status},
            {QStringLiteral("paid"), status == QLatin1String("PAID")},
            {QStringLiteral("student_id"), q.value(2).toLongLong()},
            {QStringLiteral("student_name"), (surname + QLatin1Char(' ') + first).trimmed()},
            {QStringLiteral("admission_number"), q.value(15).toString()},
            {QStringLiteral("grade"), grade},
            {QStringLiteral("invoice_date"), q.value(3).toString()},
            {QStringLiteral("issue_date"), q.value(3).toString()},
            {QStringLiteral("issued_date"), q.value(3).toString()},
            {QStringLiteral("due_date"), q.value(4).toString()},
            {QStringLiteral("total_amount"), total.toJson()},
            {QStringLiteral("subtotal"), total.toJson()},
            {QStringLiteral("amount"), total.toJson()},
            {QStringLiteral("paid_amount"), paidAmount.toJson()},
            {QStringLiteral("balance"), (total - paidAmount).toJson()},
            {QStringLiteral("title"), q.value(7).toString()},
            {QStringLiteral("description"), q.value(8).toString()},
            {QStringLiteral("notes"), q.value(9).toString()},
            {QStringLiteral("reference"), q.value(10).toString()},
            {QStringLiteral("void_reason"), q.value(16).toString()},
            {QStringLiteral("created_at"), q.value(11).toString()},
        };
        if (full) {
            o.insert(QStringLiteral("student"),
                     QJsonObject{{QStringLiteral("id"), q.value(2).toLongLong()},
                                 {QStringLiteral("name"),
                                  (surname + QLatin1Char(' ') + first).trimmed()},
                                 {QStringLiteral("first_name"), first},
                                 {QStringLiteral("last_name"), surname},
                                 {QStringLiteral("admission_number"), q.value(15).toString()},
                                 {QStringLiteral("class_name"), QStringLiteral("Grade ") + grade},
                                 {QStringLiteral("grade"), grade}});
            QSqlQuery lines = db.exec(
                QStringLiteral("SELECT l.id, l.fee_type_id, l.description, l.quantity, "
                               "l.unit_price_cents, l.amount_cents, f.name FROM invoice_lines l "
                               "LEFT JOIN fee_types f ON f.id = l.fee_type_id "
                               "WHERE l.invoice_id = ? ORDER BY l.position"),
                {id});
            QJsonArray items;
            while (lines.next()) {
                items.append(QJsonObject{
                    {QStringLiteral("id"), lines.value(0).toLongLong()},
                    {QStringLiteral("fee_type_id"),
                     lines.value(1).isNull() ? QJsonValue() : QJsonValue(lines.value(1).toLongLong())},
                    {QStringLiteral("fee_type_name"),
                     lines.value(6).isNull() ? lines.value(2).toString() : lines.value(6).toString()},
                    {QStringLiteral("description"), lines.value(2).toString()},
                    {QStringLiteral("quantity"), lines.value(3).toLongLong()},
                    {QStringLiteral("unit_price"),
                     Money::fromCents(lines.value(4).toLongLong()).toJson()},
                    {QStringLiteral("amount"), Money::fromCents(lines.value(5).toLongLong()).toJson()},
                });
            }
            o.insert(QStringLiteral("line_items"), items);
        } else {
            o.insert(QStringLiteral("student"), q.value(2).toLongLong());
        }
        out.append(o);
    }
    return out;
}

QJsonObject invoiceJson(Storage &db, qint64 id, bool full)
{
    const QJsonArray a = invoicesJson(db, QStringLiteral("i.id = ?"), {id}, full);
    return a.isEmpty() ? QJsonObject() : a.first().toObject();
}

QJsonArray cashbookJson(Storage &db, const QString &where, const QVariantList &binds)
{
    QSqlQuery q = db.exec(
        QStringLiteral(
            "SELECT c.id, c.entry_number, c.transaction_type, c.category, c.amount_cents, "
            "c.entry_date, c.payment_method, c.description, bal.running, c.data, "
            "c.created_at, c.updated_at, ec.name, c.ref FROM cashbook_entries c "
            // The balance after each entry, in date order, from the entries as they stand
            // now: a change or removal of an earlier entry shows in every later one.
            "JOIN (SELECT id, SUM(CASE WHEN transaction_type = 'INCOME' THEN amount_cents "
            "ELSE -amount_cents END) OVER (ORDER BY entry_date, id) AS running "
            "FROM cashbook_entries WHERE deleted = 0) bal ON bal.id = c.id "
            "LEFT JOIN expense_categories ec ON CAST(ec.id AS TEXT) = c.category "
            "OR lower(ec.name) = lower(c.category) WHERE c.deleted = 0 AND ")
            + where + QStringLiteral(" GROUP BY c.id ORDER BY c.entry_date, c.id"),
        binds);
    QJsonArray out;
    while (q.next()) {
        QJsonObject o = decodeObject(q.value(9).toString());
        o.insert(QStringLiteral("id"), q.value(0).toLongLong());
        o.insert(QStringLiteral("entry_number"), q.value(1).toString());
        o.insert(QStringLiteral("transaction_type"), q.value(2).toString());
        o.insert(QStringLiteral("category"), q.value(3).toString());
        if (!q.value(12).isNull())
            o.insert(QStringLiteral("category_name"), q.value(12).toString());
        else if (!o.contains(QStringLiteral("category_name")))
            o.insert(QStringLiteral("category_name"), q.value(3).toString());
        o.insert(QStringLiteral("amount"), Money::fromCents(q.value(4).toLongLong()).toJson());
        o.insert(QStringLiteral("date"), q.value(5).toString());
        if (!q.value(6).toString().isEmpty())
            o.insert(QStringLiteral("payment_method"), q.value(6).toString());
        o.insert(QStringLiteral("description"), q.value(7).toString());
        o.insert(QStringLiteral("balance_after"),
                 Money::fromCents(q.value(8).toLongLong()).toPlainText());
        o.insert(QStringLiteral("created_at"), q.value(10).toString());
        o.insert(QStringLiteral("updated_at"), q.value(11).toString());
        o.insert(QStringLiteral("client_ref"),
                 q.value(13).isNull() ? QJsonValue() : QJsonValue(q.value(13).toString()));
        out.append(o);
    }
    return out;
}

QJsonObject cashbookEntryJson(Storage &db, qint64 id)
{
    const QJsonArray a = cashbookJson(db, QStringLiteral("c.id = ?"), {id});
    return a.isEmpty() ? QJsonObject() : a.first().toObject();
}

QJsonArray depositsJson(Storage &db, const QString &where, const QVariantList &binds)
{
    QSqlQuery q = db.exec(
        QStringLiteral(
            "SELECT d.id, d.bank_id, b.name, d.deposit_date, d.amount_cents, d.reference, "
            "d.notes, d.created_at, "
            "(SELECT COUNT(*) FROM receipts r WHERE r.deposit_id = d.id), "
            "(SELECT COALESCE(SUM(r.amount_cents),0) FROM receipts r WHERE r.deposit_id = d.id) "
            "FROM bank_deposits d JOIN banks b ON b.id = d.bank_id WHERE ")
            + where + QStringLiteral(" ORDER BY d.deposit_date DESC, d.id DESC"),
        binds);
    QJsonArray out;
    while (q.next()) {
        const Money amount = Money::fromCents(q.value(4).toLongLong());
        const Money matched = Money::fromCents(q.value(9).toLongLong());
        const qint64 count = q.value(8).toLongLong();
        QString state = QStringLiteral("UNMATCHED");
        if (count > 0)
            state = amount == matched ? QStringLiteral("MATCHED") : QStringLiteral("PARTIAL");
        out.append(QJsonObject{
            {QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("bank"), q.value(1).toLongLong()},
            {QStringLiteral("bank_name"), q.value(2).toString()},
            {QStringLiteral("deposit_date"), q.value(3).toString()},
            {QStringLiteral("date"), q.value(3).toString()},
            {QStringLiteral("amount"), amount.toPlainText()},
            {QStringLiteral("reference"), q.value(5).toString()},
            {QStringLiteral("notes"), q.value(6).toString()},
            {QStringLiteral("created_at"), q.value(7).toString()},
            {QStringLiteral("matched_receipts_count"), count},
            {QStringLiteral("matched_receipts_total"), matched.toJson()},
            {QStringLiteral("status"), state},
        });
    }
    return out;
}

} // namespace korvane::server
