// Invoices: the list by date range, one invoice with its lines, status changes, generation for
// one student, a grade or everyone, and the plain single-invoice entry.
#include "audit.h"
#include "closed_periods.h"
#include "general_ledger.h"
#include "idempotency.h"
#include "json_input.h"
#include "ledger.h"
#include "paging.h"
#include "routes.h"
#include "storage.h"

#include <QSqlQuery>

namespace korvane::server {

namespace {

// Bills students, lists invoices, and changes or voids them. Both creating paths check the body,
// build a fingerprint from the parsed values, open a transaction, look for an earlier answer to
// the same client reference, and only then write through insertInvoice, which also posts to the
// general ledger. The answer is remembered before the commit, so a repeated request gets it back
// and no second set of invoices. Voiding is a conditional update followed by a ledger reversal,
// both in one transaction. The list filters void invoices by the stored status and others by one
// worked out from the money.
const QStringList kStatuses = {QStringLiteral("PENDING"), QStringLiteral("PAID"),
                               QStringLiteral("OVERDUE"), QStringLiteral("VOID"),
                               QStringLiteral("UNPAID")};

// One invoice line after the checks. The fee type is a QVariant so that a line without one can be
// bound as SQL NULL; in lines from readLines the amount is always unit price times quantity.
struct Line {
    QVariant feeTypeId;
    QString description;
    qint64 quantity = 1;
    Money unitPrice;
    Money amount;
};

// Writes the invoice row, its lines and the ledger posting, and returns the row id, not the
// invoice number. Call it inside a transaction: the number taken, the rows and the posting must
// stand or fall together. The last argument is added to the sum of the lines: generate leaves it
// at zero, while createSingle passes no lines and puts the whole amount there.
qint64 insertInvoice(Storage &db, SchoolId school, qint64 studentId, const QDate &invoiceDate,
                     const QDate &due, const QString &status, const QList<Line> &lines,
                     const QString &title, const QString &description, const QString &notes,
                     const QString &reference, const QVariant &generationId, qint64 userId,
                     Money totalWithoutLines = {})
{
    Money total = totalWithoutLines;
    for (const Line &l : lines)
        total += l.amount;
    // Drawn from the same counter that alreadyBilled touches first, so numbering and the check for
    // earlier invoices queue on one row.
    const qint64 number = takeNumber(db, school, kInvoiceCounter);
    // Generation makes hundreds in one transaction: the statements stay prepared.
    const qint64 id = db.insertKept(
        QStringLiteral("INSERT INTO invoices (school_id, number, student_id, invoice_date, "
                       "due_date, status, total_cents, title, description, notes, reference, "
                       "generation_id, created_by, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {school.id, number, studentId, isoDate(invoiceDate), isoDate(due), status, total.cents(),
         title, description, notes, reference, generationId, userId, nowIsoUtc()});
    // Positions count from 0 and keep the order of the request.
    int position = 0;
    for (const Line &l : lines) {
        db.execKept(QStringLiteral("INSERT INTO invoice_lines (invoice_id, position, fee_type_id, "
                                   "description, quantity, unit_price_cents, amount_cents) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {id, position++, l.feeTypeId, l.description, l.quantity, l.unitPrice.cents(),
                     l.amount.cents()});
    }
    // Comes after the lines, because the posting is handed only the invoice id and must find
    // whatever it needs already in the tables.
    gl::postInvoice(db, school, id, userId);
    return id;
}

QList<Line> readLines(Storage &db, SchoolId school, const QJsonObject &body)
{
    const QJsonValue v = body.value(QStringLiteral("line_items"));
    if (!v.isArray() || v.toArray().isEmpty())
        badRequest(QStringLiteral("line_items: At least one line is required."));
    const QJsonArray arr = v.toArray();
    if (arr.size() > 100)
        badRequest(QStringLiteral("line_items: At most 100 lines."));
    QList<Line> lines;
    int index = 0;
    for (const QJsonValue &item : arr) {
        ++index;
        if (!item.isObject())
            badRequest(QStringLiteral("line_items: Line %1 is not an object.").arg(index));
        const QJsonObject o = item.toObject();
        Line l;
        const auto feeType = korvane::server::id(o, QStringLiteral("fee_type_id"));
        QString feeName;
        if (feeType) {
            // Looked up within the school, so another school's fee type counts as unknown. The
            // name found here serves as the description when the line brings none.
            const auto n = db.scalar(
                QStringLiteral("SELECT name FROM fee_types WHERE id = ? AND school_id = ?"),
                {*feeType, school.id});
            if (!n)
                badRequest(
                    QStringLiteral("line_items: Line %1 names an unknown fee type.").arg(index));
            feeName = n->toString();
            l.feeTypeId = *feeType;
        } else {
            // A typed null, so it binds as NULL; alreadyBilled and the fingerprint recognise a
            // line without a fee type by isNull().
            l.feeTypeId = QVariant(QMetaType(QMetaType::LongLong));
        }
        l.description = text(o, QStringLiteral("description"), 300).trimmed();
        if (l.description.isEmpty())
            l.description = feeName;
        // Reached only when there is neither a typed description nor a fee type name. Such a line
        // must have a text, as alreadyBilled knows a line without a fee type by its description
        // alone.
        if (l.description.isEmpty())
            badRequest(QStringLiteral("line_items: Line %1 needs a description.").arg(index));
        l.quantity = integer(o, QStringLiteral("quantity"), 1);
        // Both ends are allowed: 1 and 10000 pass, 0 and 10001 do not.
        if (l.quantity < 1 || l.quantity > 10000)
            badRequest(
                QStringLiteral("line_items: Line %1 quantity must be 1 to 10000.").arg(index));
        l.unitPrice = requiredMoney(o, QStringLiteral("unit_price"),
                                    QStringLiteral("line_items[%1].unit_price").arg(index - 1));
        // A price of zero passes, so a free item can stand beside paid ones; generate refuses the
        // request if the whole total is zero.
        if (l.unitPrice.isNegative())
            badRequest(QStringLiteral("line_items: Line %1 has a negative price.").arg(index));
        // The server's own product; a differing `amount` sent along is not trusted.
        const auto amount = checkedProduct(l.unitPrice, l.quantity);
        // No product means the line went over the limit. Otherwise 4 at 250.00 gives a line of
        // 1000.00.
        if (!amount)
            badRequest(QStringLiteral("line_items: Line %1 comes to more than %2.")
                           .arg(index)
                           .arg(kMaxAmount.toPlainText()));
        l.amount = *amount;
        lines.append(l);
    }
    return lines;
}

// One entry per student, with the lowest matching invoice number, for the refusal that lists who
// was billed before.
struct AlreadyBilled {
    qint64 studentId = 0;
    QString studentName;
    QString invoiceNumber;
};

// The students of the request (`where` over students) holding an invoice, not void, due the
// same day with a line of one of the request's fee types (a line without a fee type matches by
// its description). Called in the generating transaction: the counter row taken first makes a
// second generation of the school wait for this one, and then see its invoices.
QList<AlreadyBilled> alreadyBilled(Storage &db, SchoolId school, const QString &where,
                                   const QVariantList &binds, const QDate &due,
                                   const QList<Line> &lines)
{
    // Setting the value to itself changes no number but is still a write, and the write is what
    // takes the row. A school without a counter gets one at 0.
    db.exec(QStringLiteral("INSERT INTO counters (school_id, name, value) VALUES (?, ?, 0) "
                           "ON CONFLICT (school_id, name) DO UPDATE SET value = counters.value"),
            {school.id, kInvoiceCounter});
    // One test per line, joined with OR, so a single shared line is enough for a match. Fee type 4
    // plus a free line "Bus" gives "l.fee_type_id = ? OR (l.fee_type_id IS NULL AND l.description
    // = ?)" with binds 4 and "Bus". Texts and binds must grow in step.
    QStringList lineTests;
    QVariantList lineBinds;
    for (const Line &l : lines) {
        if (l.feeTypeId.isNull()) {
            lineTests << QStringLiteral("(l.fee_type_id IS NULL AND l.description = ?)");
            lineBinds << l.description;
        } else {
            lineTests << QStringLiteral("l.fee_type_id = ?");
            lineBinds << l.feeTypeId;
        }
    }
    // The binds follow the question marks from left to right: school, due date, school, those of
    // `where`, then those of the lines. `lines` must not be empty, or the parentheses would hold
    // no condition; readLines sees to that. Grouping gives one row per student, so the size of the
    // result is a number of students, not of invoices.
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT i.student_id, MIN(i.number), s.surname, s.name FROM invoices i "
                       "JOIN students s ON s.id = i.student_id AND s.school_id = i.school_id "
                       "WHERE i.school_id = ? AND i.due_date = ? AND upper(i.status) <> 'VOID' "
                       "AND i.student_id IN (SELECT id FROM students WHERE school_id = ? AND ") +
            where +
            QStringLiteral(") AND EXISTS (SELECT 1 FROM invoice_lines l WHERE l.invoice_id = "
                           "i.id AND (") +
            lineTests.join(QStringLiteral(" OR ")) +
            QStringLiteral(")) GROUP BY i.student_id, s.surname, s.name ORDER BY i.student_id"),
        QVariantList{school.id, isoDate(due), school.id} + binds + lineBinds);
    QList<AlreadyBilled> out;
    while (q.next())
        out.append({q.value(0).toLongLong(),
                    (q.value(2).toString() + QLatin1Char(' ') + q.value(3).toString()).trimmed(),
                    invoiceNumberText(q.value(1).toLongLong())});
    return out;
}

HttpResponse generate(ServerContext &ctx, HttpRequest &req)
{
    // Everything up to the transaction only reads and checks. Inside it the order is replay,
    // closed period, earlier invoices, then the writes, so a refusal at any point leaves nothing
    // committed.
    const SchoolId school = req.user.school;
    const QJsonObject body = objectBody(req);
    const QString ref = clientRef(req, body);
    const QString mode = requiredText(body, QStringLiteral("generation_mode"), 20).toUpper();
    // A condition over `students` made of fixed text, with the request's values kept in `binds`.
    // The student list and alreadyBilled both use this pair, so they select by the same rule.
    QString where;
    QVariantList binds;
    if (mode == QLatin1String("INDIVIDUAL")) {
        const auto sid = korvane::server::id(body, QStringLiteral("student_id"));
        if (!sid)
            badRequest(QStringLiteral("student_id: A student is required for a single invoice."));
        if (!studentExists(ctx.db, school, *sid))
            badRequest(QStringLiteral("student_id: No such student."));
        where = QStringLiteral("id = ?");
        binds << *sid;
    } else if (mode == QLatin1String("GRADE")) {
        where = QStringLiteral("lower(trim(grade)) = lower(?)");
        // The comparison ignores case and spaces around the stored grade: a student with " Grade
        // 5" is found by "grade 5".
        binds << requiredText(body, QStringLiteral("grade"), 100);
    } else if (mode == QLatin1String("BULK")) {
        where = QStringLiteral("1 = 1");
    } else {
        badRequest(QStringLiteral("generation_mode: Choose INDIVIDUAL, GRADE or BULK."));
    }
    const QDate today = schoolToday(ctx.db, school);
    const QTimeZone zone = schoolZone(ctx.db, school);
    const QDate invoiceDate = date(body, QStringLiteral("invoice_date"), zone).value_or(today);
    // Without a due date the invoice falls due 30 days after its own date: 1 March gives 31 March.
    // A due date equal to the invoice date passes the check below.
    const QDate due = date(body, QStringLiteral("due_date")).value_or(invoiceDate.addDays(30));
    if (due < invoiceDate)
        badRequest(QStringLiteral("due_date: The due date is before the invoice date."));
    const QList<Line> lines = readLines(ctx.db, school, body);
    // Summed with the limit checked here, so insertInvoice can add the same lines plainly. No line
    // is negative, so when they are split into separate invoices each part stays within the limit
    // too.
    Money total;
    for (const Line &l : lines) {
        const auto next = checkedSum(total, l.amount);
        if (!next)
            badRequest(QStringLiteral("line_items: The invoice comes to more than %1.")
                           .arg(kMaxAmount.toPlainText()));
        total = *next;
    }
    if (total <= Money())
        badRequest(QStringLiteral("The invoice total must be above zero."));
    const bool separate = boolean(body, QStringLiteral("separate_invoices_per_fee_type"), false);
    // Billing a student twice for the same term is refused unless the request means it:
    // `bill_again` bills every student anyway, `skip_already_billed` bills only the others.
    const bool billAgain = boolean(body, QStringLiteral("bill_again"), false);
    const bool skipBilled = boolean(body, QStringLiteral("skip_already_billed"), false);
    const QString notes = text(body, QStringLiteral("notes"), 2000);
    const QString title = text(body, QStringLiteral("invoice_title"), 200).trimmed();

    // Read in id order, and insertInvoice takes a number at each call, so invoice numbers within a
    // run follow the student ids.
    QList<qint64> students;
    {
        QSqlQuery q =
            ctx.db.exec(QStringLiteral("SELECT id FROM students WHERE school_id = ? AND ") + where +
                            QStringLiteral(" ORDER BY id"),
                        QVariantList{school.id} + binds);
        while (q.next())
            students.append(q.value(0).toLongLong());
    }
    if (students.isEmpty())
        badRequest(QStringLiteral("No students match this request."));

    // Built from the parsed lines and not the raw JSON, so equal requests written differently
    // agree: a fee type sent without a description gives the same entry as one sent with the fee
    // type's name as its description.
    QJsonArray canonicalLines;
    for (const Line &l : lines)
        canonicalLines.append(QJsonObject{
            {QStringLiteral("fee_type_id"),
             l.feeTypeId.isNull() ? QJsonValue() : QJsonValue(l.feeTypeId.toLongLong())},
            {QStringLiteral("description"), l.description},
            {QStringLiteral("quantity"), l.quantity},
            {QStringLiteral("unit_cents"), l.unitPrice.cents()}});
    // The selection goes in as mode and binds, not as the students found. A student who joins the
    // grade between two tries therefore does not turn a repeat into another request.
    QJsonObject canonical{{QStringLiteral("route"), QStringLiteral("generate")},
                          {QStringLiteral("mode"), mode},
                          {QStringLiteral("where"), QJsonArray::fromVariantList(binds)},
                          {QStringLiteral("due_date"), isoDate(due)},
                          {QStringLiteral("lines"), canonicalLines},
                          {QStringLiteral("separate"), separate},
                          {QStringLiteral("notes"), notes},
                          {QStringLiteral("title"), title},
                          {QStringLiteral("bill_again"), billAgain},
                          {QStringLiteral("skip_already_billed"), skipBilled}};
    // Goes in only when the client sent it; a date filled in by the server is not part of what was
    // asked.
    if (has(body, QStringLiteral("invoice_date")))
        canonical.insert(QStringLiteral("invoice_date"), isoDate(invoiceDate));
    const QString print = idempotency::fingerprint(canonical);

    Transaction tx(ctx.db);
    // Has to come before the checks below. The invoices made by the first request would otherwise
    // have its repeat refused as already billed, and a period closed since then would refuse it as
    // well.
    if (const auto first =
            idempotency::replay(ctx.db, req.user, idempotency::kInvoice, ref, print)) {
        const QJsonObject answer = decodeObject(first->answer);
        // createSingle remembers its answers under the same kind, but those hold only an id. An
        // answer without `count` therefore shows that the reference belongs to a single invoice.
        if (!answer.contains(QStringLiteral("count")))
            throw ApiError(422, QStringLiteral("client_ref was already used for another request."));
        HttpResponse r = HttpResponse::json(answer, 200);
        r.markReplay();
        return r;
    }
    refuseIfClosed(ctx.db, school, invoiceDate);
    qsizetype skipped = 0;
    // With neither flag, one student billed before refuses the whole request and lists those
    // found. With `skip_already_billed` they are dropped: of 30 students with 2 billed, 28 go on
    // and `skipped` is 2. `bill_again` leaves out the check altogether, even when both flags are
    // set.
    if (!billAgain) {
        const QList<AlreadyBilled> billed = alreadyBilled(ctx.db, school, where, binds, due, lines);
        if (!billed.isEmpty() && !skipBilled) {
            QJsonArray list;
            for (const AlreadyBilled &b : billed)
                list.append(QJsonObject{{QStringLiteral("student_id"), b.studentId},
                                        {QStringLiteral("student_name"), b.studentName},
                                        {QStringLiteral("invoice_number"), b.invoiceNumber}});
            throw ApiError(409,
                           QStringLiteral("%1 of the %2 student(s) already have an invoice for "
                                          "these fee types due %3.")
                               .arg(billed.size())
                               .arg(students.size())
                               .arg(isoDate(due)),
                           QJsonObject{{QStringLiteral("already_billed"), list}});
        }
        for (const AlreadyBilled &b : billed)
            students.removeAll(b.studentId);
        skipped = billed.size();
        // When skipping leaves nobody, the request is refused, so no empty generation is stored as
        // a success.
        if (students.isEmpty())
            throw ApiError(409, QStringLiteral("Every student of this request already has an "
                                               "invoice for these fee types due %1.")
                                    .arg(isoDate(due)));
    }
    // Inserted first because each invoice carries its id. The answer starts as an empty object and
    // is filled in once the invoices are known.
    const qint64 generationId = ctx.db.lastInsertId(ctx.db.exec(
        QStringLiteral("INSERT INTO invoice_generations (school_id, client_ref, answer, "
                       "created_at) VALUES (?, NULL, '{}', ?)"),
        {school.id, nowIsoUtc()}));
    QJsonArray made;
    Money grand;
    for (const qint64 sid : students) {
        // Each group becomes one invoice. Split lines of 300, 0 and 50 give two invoices, as the
        // zero line would make an invoice for nothing; unsplit, all three lines stay on one. The
        // total was checked to be above zero, so at least one group remains.
        QList<QList<Line>> groups;
        if (separate) {
            for (const Line &l : lines) {
                if (l.amount > Money())
                    groups.append(QList<Line>{l});
            }
        } else {
            groups.append(lines);
        }
        for (const QList<Line> &g : groups) {
            // An invoice of one line is described by that line, whether or not the request was
            // split. Several lines take the title, or "School fees" when there is none.
            const QString description =
                g.size() == 1 ? g.first().description
                              : (title.isEmpty() ? QStringLiteral("School fees") : title);
            const qint64 iid =
                insertInvoice(ctx.db, school, sid, invoiceDate, due, QStringLiteral("PENDING"), g,
                              title, description, notes, {}, generationId, req.user.id);
            // Adds up the same lines that insertInvoice just summed, so the answer agrees with the
            // stored total.
            Money invoiceTotal;
            for (const Line &l : g)
                invoiceTotal += l.amount;
            grand += invoiceTotal;
            // insertInvoice returns the row id, so the number is read back. The row was written in
            // this same transaction, which is why the result is dereferenced without a test.
            const qint64 number =
                ctx.db
                    .scalar(QStringLiteral("SELECT number FROM invoices WHERE id = ? AND "
                                           "school_id = ?"),
                            {iid, school.id})
                    ->toLongLong();
            made.append(QJsonObject{{QStringLiteral("id"), iid},
                                    {QStringLiteral("invoice_number"), invoiceNumberText(number)},
                                    {QStringLiteral("student_id"), sid},
                                    {QStringLiteral("total_amount"), invoiceTotal.toJson()}});
        }
    }
    // `students_count` is taken after the skipped ones were removed and can differ from `count`:
    // 28 students with two separate fee types each give 56 invoices.
    const QJsonObject answer{
        {QStringLiteral("count"), made.size()},
        {QStringLiteral("students_count"), students.size()},
        {QStringLiteral("generation_mode"), mode},
        {QStringLiteral("total_amount"), grand.toJson()},
        {QStringLiteral("invoices"), made},
        {QStringLiteral("skipped_already_billed"), skipped},
        {QStringLiteral("message"),
         QStringLiteral("%1 invoice(s) generated for %2 student(s).")
                 .arg(made.size())
                 .arg(students.size()) +
             (skipped > 0 ? QStringLiteral(" %1 already billed were left out.").arg(skipped)
                          : QString())},
    };
    // The generation row and the idempotency record get the same answer; a repeat returns it as it
    // was, even if the invoices have changed since.
    ctx.db.exec(QStringLiteral("UPDATE invoice_generations SET answer = ? WHERE id = ? AND "
                               "school_id = ?"),
                {encodeJson(answer), generationId, school.id});
    idempotency::remember(ctx.db, req.user, idempotency::kInvoice, ref, print, generationId,
                          encodeJson(answer));
    // The trail gets one entry for the run with its dates, count and total, not one per invoice.
    audit::record(ctx.db, req, audit::kCreate, QStringLiteral("invoice_generation"), generationId,
                  answer.value(QStringLiteral("message")).toString(), {},
                  QJsonObject{{QStringLiteral("invoice_date"), isoDate(invoiceDate)},
                              {QStringLiteral("due_date"), isoDate(due)},
                              {QStringLiteral("generation_mode"), mode},
                              {QStringLiteral("count"), made.size()},
                              {QStringLiteral("total_amount"), grand.toJson()}});
    tx.commit();
    return HttpResponse::json(answer, 201);
}

// What the trail keeps of an invoice changed: what a change may touch.
QJsonObject auditedInvoice(const QJsonObject &invoice)
{
    QJsonObject out;
    // Both states pass through the same keys, so they can be compared one by one. A key the
    // invoice lacks stays out, as inserting an undefined value into a QJsonObject adds nothing.
    for (const char *key : {"status", "due_date", "notes", "void_reason", "total_amount"})
        out.insert(QLatin1String(key), invoice.value(QLatin1String(key)));
    return out;
}

// Only VOID is ever stored: paid, part-paid and overdue are read from the money, so asking
// for PAID is refused and PENDING/OVERDUE change nothing on an invoice that is not void.
HttpResponse changeInvoice(ServerContext &ctx, HttpRequest &req)
{
    const SchoolId school = req.user.school;
    const qint64 iid = pathId(req, 0, QStringLiteral("Invoice"));
    const QJsonObject body = objectBody(req);
    // The school is part of the condition, so an invoice of another school is answered as not
    // found. This status is read before the transaction; the conditional update further down
    // settles what happened in between.
    QSqlQuery q =
        ctx.db.exec(QStringLiteral("SELECT status FROM invoices WHERE id = ? AND school_id = ?"),
                    {iid, school.id});
    if (!q.next())
        notFound(QStringLiteral("Invoice"));
    const QString current = q.value(0).toString();
    // The route lets every role in, so rights are decided here. Someone who is not a manager
    // cannot void or touch the due date or notes; the other statuses accepted from them write
    // nothing to the invoice.
    const bool manager = (req.user.roleClass & ManagerRoles) != 0;
    if (body.contains(QStringLiteral("due_date")) || body.contains(QStringLiteral("notes")) ||
        body.contains(QStringLiteral("status"))) {
        if (!manager &&
            body.value(QStringLiteral("status")).toString().toUpper() == QLatin1String("VOID"))
            throw ApiError(403,
                           QStringLiteral("You do not have permission to perform this action."));
    }
    Transaction tx(ctx.db);
    // Must be read before the updates below, as it becomes the old state in the trail.
    const QJsonObject before = invoiceJson(ctx.db, school, iid, false);
    bool voided = false;
    if (body.contains(QStringLiteral("status"))) {
        const QString status = requiredText(body, QStringLiteral("status"), 20).toUpper();
        if (!kStatuses.contains(status))
            badRequest(QStringLiteral("status: Choose VOID (with a reason) or PENDING."));
        if (status == QLatin1String("PAID"))
            throw ApiError(400,
                           QStringLiteral("status: An invoice is paid by receipts; record the "
                                          "payment instead of marking it paid."),
                           QJsonObject{{QStringLiteral("status"),
                                        QJsonArray{QStringLiteral("PAID cannot be set.")}}});
        // Sending VOID for an invoice already void is no error: it passes here, skips the block
        // below and leaves the first reason and date in place.
        if (current == QLatin1String("VOID") && status != current)
            throw ApiError(409, QStringLiteral("A void invoice cannot change its status."));
        if (status == QLatin1String("VOID") && current != QLatin1String("VOID")) {
            // `void_reason` comes first; `reason` is read only when that one is absent or blank.
            // With neither, nothing is voided.
            QString reason = text(body, QStringLiteral("void_reason"), 500).trimmed();
            if (reason.isEmpty())
                reason = text(body, QStringLiteral("reason"), 500).trimmed();
            if (reason.isEmpty())
                throw ApiError(
                    400, QStringLiteral("void_reason: Say why the invoice is void."),
                    QJsonObject{{QStringLiteral("void_reason"),
                                 QJsonArray{QStringLiteral("This field is required.")}}});
            // The school's own day dates both the void and its reversal in the ledger, whatever
            // the date of the invoice.
            const QDate today = schoolToday(ctx.db, school);
            // Voided once, even by two requests at a time: the reversal is posted by the one
            // whose write changed the status.
            QSqlQuery u = ctx.db.exec(
                QStringLiteral("UPDATE invoices SET status = 'VOID', void_reason = ?, "
                               "voided_on = ?, voided_by = ?, voided_at = ? WHERE id = ? AND "
                               "school_id = ? AND status <> 'VOID'"),
                {reason, isoDate(today), req.user.id, nowIsoUtc(), iid, school.id});
            // No row changed means another request voided the invoice after the status was read
            // above. Throwing here keeps this request from posting a second reversal.
            if (u.numRowsAffected() != 1)
                throw ApiError(409, QStringLiteral("The invoice was voided meanwhile."));
            gl::postInvoiceVoid(ctx.db, school, iid, today, req.user.id);
            voided = true;
        }
    }
    if (body.contains(QStringLiteral("due_date")) || body.contains(QStringLiteral("notes"))) {
        if (!manager)
            throw ApiError(403,
                           QStringLiteral("You do not have permission to perform this action."));
        // A `due_date` key that yields no date leaves the stored one alone.
        if (const auto d = date(body, QStringLiteral("due_date")))
            ctx.db.exec(
                QStringLiteral("UPDATE invoices SET due_date = ? WHERE id = ? AND school_id = ?"),
                {isoDate(*d), iid, school.id});
        // Written whenever the key is present, so an empty text clears the notes.
        if (body.contains(QStringLiteral("notes")))
            ctx.db.exec(
                QStringLiteral("UPDATE invoices SET notes = ? WHERE id = ? AND school_id = ?"),
                {text(body, QStringLiteral("notes"), 2000), iid, school.id});
    }
    // Read after all the updates, so the trail and the answer show the result. An entry is
    // recorded even when nothing changed; its two states are then equal.
    const QJsonObject after = invoiceJson(ctx.db, school, iid, true);
    audit::record(ctx.db, req, voided ? audit::kVoid : audit::kChange, QStringLiteral("invoice"),
                  iid, after.value(QStringLiteral("invoice_number")).toString(),
                  auditedInvoice(before), auditedInvoice(after));
    tx.commit();
    return HttpResponse::json(after);
}

// The plain single-invoice form: the number typed there is kept as the reference, since
// invoice numbers are the server's.
HttpResponse createSingle(ServerContext &ctx, HttpRequest &req)
{
    // The same course as generate for one student and one amount, but without lines and without
    // the check for earlier invoices: a second invoice with the same due date is accepted.
    const SchoolId school = req.user.school;
    const QJsonObject body = objectBody(req);
    const QString ref = clientRef(req, body);
    const auto sid = korvane::server::id(body, QStringLiteral("student"));
    if (!sid)
        badRequest(QStringLiteral("student: This field is required."));
    if (!studentExists(ctx.db, school, *sid))
        badRequest(QStringLiteral("student: No such student."));
    const Money amount = requiredMoney(body, QStringLiteral("amount"));
    if (amount <= Money())
        badRequest(QStringLiteral("amount: The amount must be above zero."));
    // `issued_date` wins over `invoice_date`, and the school's today is the last resort. value_or
    // evaluates its argument in any case, so `invoice_date` is read even when `issued_date` is
    // given.
    const QDate issued =
        date(body, QStringLiteral("issued_date"), schoolZone(ctx.db, school))
            .value_or(date(body, QStringLiteral("invoice_date"), schoolZone(ctx.db, school))
                          .value_or(schoolToday(ctx.db, school)));
    const QDate due = date(body, QStringLiteral("due_date")).value_or(issued.addDays(30));
    if (due < issued)
        badRequest(QStringLiteral("due_date: The due date is before the issue date."));
    // Only a true value is refused; false or no key passes, so a form that always sends the field
    // still works.
    if (boolean(body, QStringLiteral("paid"), false))
        throw ApiError(400,
                       QStringLiteral("paid: An invoice is paid by receipts; record the payment "
                                      "as a receipt."),
                       QJsonObject{{QStringLiteral("paid"),
                                    QJsonArray{QStringLiteral("Only receipts pay an invoice.")}}});
    const QString description = text(body, QStringLiteral("description"), 300).trimmed();
    const QString notes = text(body, QStringLiteral("notes"), 2000);
    const QString typedNumber = text(body, QStringLiteral("invoice_number"), 100).trimmed();
    // Dates the server filled in go in as empty text. A repeat sent after midnight, when the
    // default moves from 3 May to 4 May, therefore still counts as the same request. The route
    // entry keeps these fingerprints apart from those of generate.
    const QString print = idempotency::fingerprint(QJsonObject{
        {QStringLiteral("route"), QStringLiteral("single")},
        {QStringLiteral("student"), *sid},
        {QStringLiteral("amount_cents"), amount.cents()},
        {QStringLiteral("issued"),
         has(body, QStringLiteral("issued_date")) || has(body, QStringLiteral("invoice_date"))
             ? isoDate(issued)
             : QString()},
        {QStringLiteral("due"), has(body, QStringLiteral("due_date")) ? isoDate(due) : QString()},
        {QStringLiteral("description"), description},
        {QStringLiteral("notes"), notes},
        {QStringLiteral("invoice_number"), typedNumber}});
    Transaction tx(ctx.db);
    if (const auto first =
            idempotency::replay(ctx.db, req.user, idempotency::kInvoice, ref, print)) {
        // The remembered answer holds just the id, and the invoice is read anew, so a repeat shows
        // its present state, for instance void if it was voided since.
        const qint64 iid = decodeObject(first->answer).value(QStringLiteral("id")).toInteger();
        // An answer from generate has no `id` at its top level, so the value read is 0 and the
        // reference is refused as used for something else.
        if (iid < 1)
            throw ApiError(422, QStringLiteral("client_ref was already used for another request."));
        HttpResponse r = HttpResponse::json(invoiceJson(ctx.db, school, iid, true), 200);
        r.markReplay();
        return r;
    }
    refuseIfClosed(ctx.db, school, issued);
    // A single invoice gets a generation row too, so both creating paths fill `generation_id` and
    // keep their answer in the same place.
    const qint64 gid = ctx.db.lastInsertId(
        ctx.db.exec(QStringLiteral("INSERT INTO invoice_generations (school_id, client_ref, "
                                   "answer, created_at) VALUES (?, NULL, '{}', ?)"),
                    {school.id, nowIsoUtc()}));
    // With no lines the whole amount goes in as the last argument and becomes the total. The title
    // stays empty, and the typed number lands in the reference.
    const qint64 iid =
        insertInvoice(ctx.db, school, *sid, issued, due, QStringLiteral("PENDING"), {}, {},
                      description, notes, typedNumber, gid, req.user.id, amount);
    const QString answer = encodeJson(QJsonObject{{QStringLiteral("id"), iid}});
    ctx.db.exec(QStringLiteral("UPDATE invoice_generations SET answer = ? WHERE id = ? AND "
                               "school_id = ?"),
                {answer, gid, school.id});
    idempotency::remember(ctx.db, req.user, idempotency::kInvoice, ref, print, gid, answer);
    const QJsonObject made = invoiceJson(ctx.db, school, iid, true);
    audit::record(ctx.db, req, audit::kCreate, QStringLiteral("invoice"), iid,
                  made.value(QStringLiteral("invoice_number")).toString(), {}, made);
    tx.commit();
    return HttpResponse::json(made, 201);
}

} // namespace

// The list takes its filters from the query and answers either with a plain array or with pages;
// the other routes hand over to the functions above. `ctx` is held by reference and must outlive
// the router.
void registerInvoiceRoutes(Router &router, ServerContext &ctx)
{
    // Caps the `ids` filter, and with it the number of placeholders that filter adds to the
    // statement.
    constexpr qsizetype kMaxInvoicesPerRead = 200;
    router.addBoth(
        QStringLiteral("GET"), QStringLiteral("/invoices/"), AnyRole, [&ctx](HttpRequest &req) {
            // The neutral start lets each filter add its own " AND ...". A filter must append its
            // values to `binds` in the order of its question marks, as they are matched by
            // position alone.
            QString where = QStringLiteral("1 = 1");
            QVariantList binds;
            // Both ends of the range are included, so the same day as start and end gives that
            // day's invoices.
            if (const auto d = queryDate(req, QStringLiteral("start_date"))) {
                where += QStringLiteral(" AND i.invoice_date >= ?");
                binds << isoDate(*d);
            }
            if (const auto d = queryDate(req, QStringLiteral("end_date"))) {
                where += QStringLiteral(" AND i.invoice_date <= ?");
                binds << isoDate(*d);
            }
            if (const QString s = req.queryValue(QStringLiteral("student")); !s.isEmpty()) {
                where += QStringLiteral(" AND i.student_id = ?");
                binds << s.toLongLong();
            }
            // Chosen invoices in full, in one request (bulk export).
            if (const QString ids = req.queryValue(QStringLiteral("ids")); !ids.isEmpty()) {
                const QStringList parts = ids.split(QLatin1Char(','));
                if (parts.size() > kMaxInvoicesPerRead)
                    badRequest(QStringLiteral("ids: at most %1 invoices at once")
                                   .arg(kMaxInvoicesPerRead));
                QStringList marks;
                // Spaces around an id are fine, so "12, 15" works. An empty part is refused like
                // any other text that is no number, so "12," fails.
                for (const QString &part : parts) {
                    bool ok = false;
                    const qint64 id = part.trimmed().toLongLong(&ok);
                    if (!ok)
                        badRequest(QStringLiteral("ids: not a list of invoice ids"));
                    binds << id;
                    marks << QStringLiteral("?");
                }
                where += QStringLiteral(" AND i.id IN (") + marks.join(QLatin1Char(',')) + u')';
            }
            if (const QString s = req.queryValue(QStringLiteral("search")).trimmed();
                !s.isEmpty()) {
                // The name as the register prints it ("Surname Name") finds the student too.
                where += searchCondition(s,
                                         {QStringLiteral("s.surname || ' ' || s.name"),
                                          QStringLiteral("s.admission_number"),
                                          QStringLiteral("i.title")},
                                         binds, QStringLiteral("i.number"));
            }
            const bool full = req.queryValue(QStringLiteral("detail")) == QLatin1String("full");
            // One status or several, comma-separated ("PENDING,PARTIAL": all still awaiting
            // money). Only a void invoice's status is stored; the others follow from the
            // money, worked out in SQL over the school's invoices.
            QStringList statuses;
            // Blanks and repeats drop out: "pending,,PENDING" leaves one PENDING. If nothing is
            // left, there is no status filter.
            for (const QString &part :
                 req.queryValue(QStringLiteral("status")).toUpper().split(QLatin1Char(',')))
                if (const QString st = part.trimmed(); !st.isEmpty() && !statuses.contains(st))
                    statuses << st;
            if (!statuses.isEmpty()) {
                // VOID is tested on the invoice row and the others through the worked-out
                // standing, joined with OR. "VOID,PAID" gives i.status = 'VOID' or an id among
                // those whose standing is PAID, with PAID as the one status bound.
                QStringList marks;
                QVariantList wantedBinds;
                for (const QString &st : statuses)
                    if (st != QLatin1String("VOID")) {
                        marks << QStringLiteral("?");
                        wantedBinds << st;
                    }
                QStringList either;
                if (statuses.contains(QStringLiteral("VOID")))
                    either << QStringLiteral("i.status = 'VOID'");
                if (!marks.isEmpty()) {
                    either << QStringLiteral("i.id IN (SELECT a.id FROM (") + invoiceStandingSql() +
                                  QStringLiteral(") a WHERE a.status IN (") +
                                  marks.join(QLatin1Char(',')) + QStringLiteral("))");
                    // The standing query comes before the status marks in the text, so its binds
                    // must go in first.
                    binds += invoiceStandingBinds(req.user.school);
                    binds += wantedBinds;
                }
                where += QStringLiteral(" AND (") + either.join(QStringLiteral(" OR ")) + u')';
            }
            // The status answered is worked out again with each row, as the whole list does.
            const bool anyStatus = statuses.isEmpty();
            // Tests the status in the finished row, as that is the one the client will see.
            // Without a status filter every row passes.
            const auto wanted = [&statuses, anyStatus](const QJsonValue &v) {
                return anyStatus ||
                       statuses.contains(v.toObject().value(QStringLiteral("status")).toString());
            };
            const auto page = pageRequest(req);
            // Without a page request the whole matching list is answered as a bare array, not in
            // the page form.
            if (!page) {
                QJsonArray list;
                for (const QJsonValue &v :
                     invoicesJson(ctx.db, req.user.school, where, binds, full)) {
                    if (wanted(v))
                        list.append(v);
                }
                return HttpResponse::json(list);
            }
            // Holds the same two values the rows are sorted by. The id separates invoices of one
            // day, so a page can end between them without losing or repeating any.
            const auto keyOf = [](const QJsonObject &i) {
                return QJsonArray{i.value(QStringLiteral("invoice_date")).toString(),
                                  i.value(QStringLiteral("id")).toInteger()};
            };
            // Read in runs until the page is full: a row whose status changed since the choice
            // was made (a receipt came in meanwhile) is left out.
            const int run = page->limit + 1;
            QJsonArray rows;
            QJsonArray after = page->after;
            // Goes on until there is more than one page of rows or the table gives out. With a
            // limit of 50, a run of 51 that loses 3 to the status test leaves 48, so another run
            // is read. The rows can then exceed 51, and pageAnswer is given the limit for that
            // reason.
            for (bool more = true; more && rows.size() <= page->limit;) {
                // Fresh copies for each run, since the position condition is added to them; added
                // to the originals, the conditions would pile up from run to run.
                QString w = where;
                QVariantList b = binds;
                keyBeforeDescending(w, b, QStringLiteral("i.invoice_date"), QStringLiteral("i.id"),
                                    after);
                const QJsonArray chunk = invoicesJson(
                    ctx.db, req.user.school, w, b, full,
                    QStringLiteral("i.invoice_date DESC, i.id DESC LIMIT %1").arg(run));
                // Measured on the rows read, before the status test: a short run means the end,
                // while a full one may have more behind it.
                more = chunk.size() == run;
                for (const QJsonValue &v : chunk) {
                    if (wanted(v))
                        rows.append(v);
                }
                // Moves on from the last row read, not the last one kept. If a whole run failed
                // the status test, the loop would otherwise read the same rows again without end.
                if (!chunk.isEmpty())
                    after = keyOf(chunk.last().toObject());
            }
            return HttpResponse::json(pageAnswer(rows, page->limit, keyOf));
        });
    router.addBoth(QStringLiteral("POST"), QStringLiteral("/invoices/"), ManagerRoles,
                   [&ctx](HttpRequest &req) { return createSingle(ctx, req); });
    router.add(QStringLiteral("GET"), QStringLiteral("/api/invoices/{}/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   const QJsonObject o = invoiceJson(
                       ctx.db, req.user.school, pathId(req, 0, QStringLiteral("Invoice")), true);
                   // An empty object stands for an invoice that was not found in this school.
                   if (o.isEmpty())
                       notFound(QStringLiteral("Invoice"));
                   return HttpResponse::json(o);
               });
    // Open to every role because changeInvoice decides by role and by what the body asks to
    // change.
    router.add(QStringLiteral("PATCH"), QStringLiteral("/api/invoices/{}/"), AnyRole,
               [&ctx](HttpRequest &req) { return changeInvoice(ctx, req); });
    // Does not clash with the one-invoice path of the same shape, as that one answers GET and
    // PATCH while this is a POST.
    router.add(QStringLiteral("POST"), QStringLiteral("/api/invoices/generate/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return generate(ctx, req); });
}

} // namespace korvane::server
