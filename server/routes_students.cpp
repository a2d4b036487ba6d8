// The student register: list, create, edit, the per-student report and invoices, the CSV
// import of a class, and the outstanding balance (always computed from the ledger).
#include "audit.h"
#include "core/csv_reader.h"
#include "json_input.h"
#include "ledger.h"
#include "ledger_records.h"
#include "multipart.h"
#include "paging.h"
#include "routes.h"
#include "storage.h"
#include "store_students.h"

namespace korvane::server {

namespace {

// Puts the student handlers on the router and holds the steps they share. A create, a PUT or PATCH
// and a CSV row each pass through readStudent, which turns JSON into StudentInput, then through
// insertStudent or updateStudent, which test the admission number before writing through a
// StudentStore built for the user's school. Creates, edits and the import each open one
// Transaction, write, add an audit entry and commit last. Reads build their answer from the ledger
// and store helpers and answer 404 for a student the school does not have.
constexpr qint64 kMaxCsvBytes = 10 * 1024 * 1024;

// Text keys of the student record kept as sent.
const QStringList kTextKeys = {
    QStringLiteral("birth_certificate_number"),
    QStringLiteral("gender"),
    QStringLiteral("contact_name"),
    QStringLiteral("phone_number"),
    QStringLiteral("address"),
    QStringLiteral("religion"),
    QStringLiteral("sport_house"),
    QStringLiteral("residential_address"),
    QStringLiteral("class_name"),
};

using StudentInput = StudentFields;

// Reads a body into the stored form. `partial` (PATCH) keeps what is absent.
StudentInput readStudent(const QJsonObject &body, const QJsonObject &current, bool partial)
{
    // Starting from the stored data means keys this function does not know survive an edit, PUT
    // included. On a create, current is empty.
    StudentInput in;
    in.data = current;
    // The main key wins over its alias, and an absent one falls back to the stored value only on
    // PATCH. A key that is sent blank counts as present, so it yields an empty string and not the
    // stored value.
    auto pick = [&](const QString &key, const QString &alias) {
        if (body.contains(key))
            return text(body, key, 200).trimmed();
        if (!alias.isEmpty() && body.contains(alias))
            return text(body, alias, 200).trimmed();
        return partial ? current.value(key).toString() : QString();
    };
    in.surname = pick(QStringLiteral("surname"), QStringLiteral("last_name"));
    in.name = pick(QStringLiteral("name"), QStringLiteral("first_name"));
    in.grade = pick(QStringLiteral("grade"), {});
    // Checked after the merge, so a PATCH that leaves out the surname passes on the stored one,
    // while a PATCH that sends it blank is refused. The first empty field throws, so an answer
    // names one field at a time.
    for (const auto &[value, key] : {std::pair{in.surname, QStringLiteral("surname")},
                                     std::pair{in.name, QStringLiteral("name")},
                                     std::pair{in.grade, QStringLiteral("grade")}}) {
        if (value.isEmpty())
            throw ApiError(
                400, key + QStringLiteral(": This field is required."),
                QJsonObject{{key, QJsonArray{QStringLiteral("This field is required.")}}});
    }
    // On PUT or create a missing text key is written as an empty string, so a PUT clears what it
    // does not mention. On PATCH the copy taken from current stands.
    for (const QString &k : kTextKeys) {
        if (body.contains(k))
            in.data.insert(k, text(body, k, 500));
        else if (!partial)
            in.data.insert(k, QString());
    }
    // A date that is sent but reads as no value is stored as JSON null, as is one missing from a
    // PUT or create. A PATCH without the key keeps the stored date.
    if (body.contains(QStringLiteral("date_of_birth"))) {
        const auto d = date(body, QStringLiteral("date_of_birth"));
        in.data.insert(QStringLiteral("date_of_birth"),
                       d ? QJsonValue(isoDate(*d)) : QJsonValue(QJsonValue::Null));
    } else if (!partial) {
        in.data.insert(QStringLiteral("date_of_birth"), QJsonValue::Null);
    }
    // A blank number leaves hasAdmission false, which makes insertStudent and updateStudent skip
    // the uniqueness check. Otherwise two students without a number would be compared on an empty
    // one.
    if (body.contains(QStringLiteral("admission_number"))) {
        in.admissionNumber = text(body, QStringLiteral("admission_number"), 50).trimmed();
        in.hasAdmission = !in.admissionNumber.isEmpty();
    }
    // The body is copied key by key, so these can only have come in with current. The names, grade
    // and admission number travel in their own fields of the input and must not be held a second
    // time in data.
    for (const char *k : {"surname", "name", "grade", "admission_number", "id",
                          "outstanding_balance", "first_name", "last_name"})
        in.data.remove(QString::fromLatin1(k));
    return in;
}

// Throws a 400 if another student holds the number. exceptId names the student being edited, so
// that sending back an unchanged number is not taken for a clash.
void checkAdmissionFree(const StudentStore &store, const QString &number, qint64 exceptId)
{
    if (store.byAdmission(number, exceptId))
        throw ApiError(400, QStringLiteral("admission_number: A student with this admission "
                                           "number already exists."));
}

// Passes 0 as exceptId because the new student has no id yet. The check must come before add. The
// import passes an empty clientRef, as its rows have no reference of their own.
qint64 insertStudent(const StudentStore &store, const StudentInput &in, const QString &clientRef)
{
    if (in.hasAdmission)
        checkAdmissionFree(store, in.admissionNumber, 0);
    return store.add(in, clientRef);
}

// The counterpart of insertStudent for an existing id, which it hands to the check as the one
// student allowed to hold the number.
void updateStudent(const StudentStore &store, qint64 id, const StudentInput &in)
{
    if (in.hasAdmission)
        checkAdmissionFree(store, in.admissionNumber, id);
    store.change(id, in);
}

// Reads the record as the store holds it and ends in a 404 if there is none. Callers use it before
// an edit, as the base for the merge and the audit's old state, and after a write, as the audit's
// new state.
QJsonObject storedData(const StudentStore &store, qint64 id)
{
    const auto o = store.stored(id);
    if (!o)
        notFound(QStringLiteral("Student"));
    return *o;
}

// Gives the audit label with the name first and the surname second, the reverse of the order used
// in the report route.
QString studentLabel(const QJsonObject &stored)
{
    return stored.value(QStringLiteral("name")).toString() + QLatin1Char(' ') +
           stored.value(QStringLiteral("surname")).toString();
}

// Creates one student, or answers with the one already made when the client repeats a request
// under the same reference.
HttpResponse createStudent(ServerContext &ctx, HttpRequest &req)
{
    const QJsonObject body = objectBody(req);
    const QString ref = clientRef(req, body);
    const StudentStore store(ctx.db, req.user.school);
    // This lookup comes before the body is read into fields, so a repeat adds no second student
    // and no second audit entry. It answers 200 and is marked as a replay, where a first request
    // answers 201.
    if (!ref.isEmpty()) {
        if (const auto id = store.byClientRef(ref)) {
            HttpResponse r = HttpResponse::json(studentJson(ctx.db, req.user.school, *id), 200);
            r.markReplay();
            return r;
        }
    }
    // Read before the transaction opens, so a body with a missing field is refused before any
    // write is begun.
    const StudentInput in = readStudent(body, {}, false);
    Transaction tx(ctx.db);
    const qint64 id = insertStudent(store, in, ref);
    // Read back after the insert so that the audit entry shows what was stored, not what was sent.
    const QJsonObject made = storedData(store, id);
    audit::record(ctx.db, req, audit::kCreate, QStringLiteral("student"), id, studentLabel(made),
                  {}, made);
    tx.commit();
    return HttpResponse::json(studentJson(ctx.db, req.user.school, id), 201);
}

// Serves both PUT and PATCH; partial is the only difference and is passed on to readStudent.
HttpResponse changeStudent(ServerContext &ctx, HttpRequest &req, bool partial)
{
    const qint64 id = pathId(req, 0, QStringLiteral("Student"));
    const StudentStore store(ctx.db, req.user.school);
    // This read must precede the update: it gives the 404 for an unknown id, the values a PATCH
    // keeps, and the old state for the audit entry.
    const QJsonObject current = storedData(store, id);
    const StudentInput in = readStudent(objectBody(req), current, partial);
    Transaction tx(ctx.db);
    updateStudent(store, id, in);
    const QJsonObject now = storedData(store, id);
    audit::record(ctx.db, req, audit::kChange, QStringLiteral("student"), id, studentLabel(now),
                  current, now);
    tx.commit();
    return HttpResponse::json(studentJson(ctx.db, req.user.school, id));
}

// Header names a school's spreadsheet may use for each stored key.
QString canonicalColumn(const QString &header)
{
    // Lower case and underscores bring spellings together before the lookup: " First Name" and
    // "first-name" both become "first_name", which maps to "name".
    QString h = header.trimmed().toLower();
    h.replace(QLatin1Char(' '), QLatin1Char('_'));
    h.replace(QLatin1Char('-'), QLatin1Char('_'));
    // Several headings may lead to one key. A column headed "class" fills grade, and no heading
    // here leads to class_name, so the import does not set that key from a column.
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("surname"), QStringLiteral("surname")},
        {QStringLiteral("last_name"), QStringLiteral("surname")},
        {QStringLiteral("lastname"), QStringLiteral("surname")},
        {QStringLiteral("name"), QStringLiteral("name")},
        {QStringLiteral("first_name"), QStringLiteral("name")},
        {QStringLiteral("firstname"), QStringLiteral("name")},
        {QStringLiteral("given_name"), QStringLiteral("name")},
        {QStringLiteral("grade"), QStringLiteral("grade")},
        {QStringLiteral("class"), QStringLiteral("grade")},
        {QStringLiteral("gender"), QStringLiteral("gender")},
        {QStringLiteral("sex"), QStringLiteral("gender")},
        {QStringLiteral("date_of_birth"), QStringLiteral("date_of_birth")},
        {QStringLiteral("dob"), QStringLiteral("date_of_birth")},
        {QStringLiteral("birth_certificate_number"), QStringLiteral("birth_certificate_number")},
        {QStringLiteral("birth_certificate"), QStringLiteral("birth_certificate_number")},
        {QStringLiteral("contact_name"), QStringLiteral("contact_name")},
        {QStringLiteral("guardian"), QStringLiteral("contact_name")},
        {QStringLiteral("phone_number"), QStringLiteral("phone_number")},
        {QStringLiteral("phone"), QStringLiteral("phone_number")},
        {QStringLiteral("address"), QStringLiteral("address")},
        {QStringLiteral("religion"), QStringLiteral("religion")},
        {QStringLiteral("sport_house"), QStringLiteral("sport_house")},
        {QStringLiteral("house"), QStringLiteral("sport_house")},
        {QStringLiteral("residential_address"), QStringLiteral("residential_address")},
        {QStringLiteral("admission_number"), QStringLiteral("admission_number")},
        {QStringLiteral("admission_no"), QStringLiteral("admission_number")},
    };
    // An unknown heading gives an empty string, which uploadCsv takes as a column to ignore.
    return aliases.value(h);
}

// Has three outcomes: a date, nothing with bad false for a blank cell, or nothing with bad true
// for text that fits no format. A caller must look at bad to tell the last two apart.
std::optional<QDate> csvDate(const QString &raw, bool *bad)
{
    *bad = false;
    const QString t = raw.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Slashed dates are read day first: "5/3/2014" is 5 March, and "3/25/2014" fits no format
    // because there is no month 25.
    for (const QString &fmt :
         {QStringLiteral("yyyy-MM-dd"), QStringLiteral("d/M/yyyy"), QStringLiteral("yyyy/MM/dd")}) {
        const QDate d = QDate::fromString(t, fmt);
        if (d.isValid())
            return d;
    }
    *bad = true;
    return std::nullopt;
}

// Faults of the file as a whole throw before the transaction opens and nothing is imported. Faults
// of a single row are collected in errors and the loop goes on, so good rows are saved beside
// refused ones by the one commit at the end.
HttpResponse uploadCsv(ServerContext &ctx, HttpRequest &req)
{
    const QList<FormPart> parts = parseMultipart(req);
    const auto file = findPart(parts, QStringLiteral("file"));
    if (!file || !file->isFile)
        badRequest(QStringLiteral("No file was uploaded (form field \"file\")."));
    // Tested before decoding and parsing, which would copy the content again. A file of exactly
    // 10,485,760 bytes still passes.
    if (file->data.size() > kMaxCsvBytes)
        throw ApiError(413, QStringLiteral("The file is larger than 10 MiB (10,485,760 bytes)."));
    const QString fileName = safeBaseName(file->fileName);
    // A part sent without a file name skips the extension test and is judged by its content alone.
    if (!fileName.isEmpty() && !fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        badRequest(QStringLiteral("Only CSV files (.csv) can be imported."));
    QString content;
    if (!decodeUtf8Strict(file->data, &content))
        badRequest(QStringLiteral("The file is not UTF-8 text. Save it as \"CSV UTF-8\" and "
                                  "upload it again."));
    if (content.trimmed().isEmpty())
        badRequest(QStringLiteral("The file is empty."));
    const CsvParseResult csv = parseCsv(content);
    if (!csv.ok)
        badRequest(QStringLiteral("The file is not a valid CSV file: ") + csv.error);

    const QStringList header = csv.rows.first();
    QList<QString> columns;
    // columns runs parallel to header. Unknown headings keep their place as empty strings, so that
    // index c means the same column in both and in each row.
    for (const QString &h : header)
        columns.append(canonicalColumn(h));
    // Grade is not demanded as a column because the form can give it for the whole file; the loop
    // checks it for each row instead.
    if (!columns.contains(QStringLiteral("surname")) || !columns.contains(QStringLiteral("name")))
        badRequest(QStringLiteral("The file is not a student list: its first row must name the "
                                  "columns surname and name."));
    if (csv.rows.size() < 2)
        badRequest(QStringLiteral("The file has a header row but no students."));

    QString grade;
    if (const auto g = findPart(parts, QStringLiteral("grade")))
        grade = QString::fromUtf8(g->data).trimmed().left(100);

    const StudentStore store(ctx.db, req.user.school);
    int created = 0;
    int updated = 0;
    QJsonArray errors;
    const int total = int(csv.rows.size()) - 1;
    Transaction tx(ctx.db);
    // Row 0 is the header. Errors carry the line number the parser kept for the row, not this
    // index.
    for (qsizetype i = 1; i < csv.rows.size(); ++i) {
        const QStringList &cells = csv.rows[i];
        const int rowNumber = csv.lineNumbers[i];
        auto refuse = [&](const QString &why) {
            errors.append(
                QJsonObject{{QStringLiteral("row"), rowNumber}, {QStringLiteral("error"), why}});
        };
        // A row with a cell too many or too few is refused, since its values could sit under the
        // wrong headings and columns[c] could run past the end.
        if (cells.size() != header.size()) {
            refuse(QStringLiteral("Expected %1 cells, found %2.")
                       .arg(header.size())
                       .arg(cells.size()));
            continue;
        }
        QJsonObject body;
        // When two headings lead to the same key, the leftmost column wins, even if its cell is
        // blank. With "phone" before "phone_number", the second is ignored.
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (!columns[c].isEmpty() && !body.contains(columns[c]))
                body.insert(columns[c], cells[c].trimmed().left(500));
        }
        // Set after the cells, so a grade given in the form replaces the one in the row.
        if (!grade.isEmpty())
            body.insert(QStringLiteral("grade"), grade);
        bool badDate = false;
        const auto dob = csvDate(body.value(QStringLiteral("date_of_birth")).toString(), &badDate);
        if (badDate) {
            refuse(QStringLiteral("Date of birth is not a date (use YYYY-MM-DD)."));
            continue;
        }
        body.insert(QStringLiteral("date_of_birth"),
                    dob ? QJsonValue(isoDate(*dob)) : QJsonValue());
        // readStudent would refuse these too, but the name lookup below runs first and needs all
        // three values, so they are checked here.
        const QString surname = body.value(QStringLiteral("surname")).toString();
        const QString name = body.value(QStringLiteral("name")).toString();
        if (surname.isEmpty() || name.isEmpty()) {
            refuse(QStringLiteral("Surname and name are required."));
            continue;
        }
        if (body.value(QStringLiteral("grade")).toString().isEmpty()) {
            refuse(QStringLiteral("No grade was given for this student."));
            continue;
        }
        // The admission number is tried first. A row without one, or with one nobody holds, is
        // matched on surname, name and grade, so a number can be given to a student already on the
        // register.
        const QString admission = body.value(QStringLiteral("admission_number")).toString();
        std::optional<qint64> existing;
        if (!admission.isEmpty())
            existing = store.byAdmission(admission);
        if (!existing)
            existing = store.byNames(surname, name, body.value(QStringLiteral("grade")).toString());
        // An ApiError from reading or checking a row becomes that row's error, and the counters
        // rise only after the write. Any other exception leaves the function before the commit.
        try {
            if (existing) {
                const qint64 id = *existing;
                // Read as partial, so text columns the file lacks keep their stored values, while
                // a column that is there with a blank cell overwrites them.
                const StudentInput in = readStudent(body, storedData(store, id), true);
                updateStudent(store, id, in);
                ++updated;
            } else {
                insertStudent(store, readStudent(body, {}, false), {});
                ++created;
            }
        } catch (const ApiError &e) {
            refuse(e.detail());
        }
    }
    // One entry stands for the whole import, with id 0 because it concerns no single student. It
    // is written even if all rows were refused.
    audit::record(ctx.db, req, audit::kCreate, QStringLiteral("student_import"), 0,
                  QStringLiteral("%1 created, %2 updated").arg(created).arg(updated), {},
                  QJsonObject{{QStringLiteral("created"), created},
                              {QStringLiteral("updated"), updated},
                              {QStringLiteral("refused"), errors.size()}});
    tx.commit();
    const int ok = created + updated;
    // Each row ends either as created, updated or refused, so the three add up to total. With 29
    // of 30 rows imported the text is "96.7%"; with 30 of 30, "100.0" loses its ending and becomes
    // "100%".
    const double rate = total > 0 ? 100.0 * ok / total : 0.0;
    QString rateText = QString::number(rate, 'f', 1);
    if (rateText.endsWith(QLatin1String(".0")))
        rateText.chop(2);
    return HttpResponse::json(QJsonObject{
        {QStringLiteral("created"), created},
        {QStringLiteral("updated"), updated},
        {QStringLiteral("errors"), errors},
        {QStringLiteral("total_rows"), total},
        {QStringLiteral("success_rate"), rateText + QLatin1Char('%')},
        {QStringLiteral("assigned_grade"), grade},
        {QStringLiteral("message"),
         QStringLiteral("Processed %1 rows: %2 created, %3 updated, %4 with errors.")
             .arg(total)
             .arg(created)
             .arg(updated)
             .arg(errors.size())},
    });
}

} // namespace

// The handlers capture ctx by reference, so it must outlive the router. The CSV import asks for
// ManagerRoles; the other routes here accept AnyRole.
void registerStudentRoutes(Router &router, ServerContext &ctx)
{
    const QString G = QStringLiteral("GET"), P = QStringLiteral("POST");
    // The condition text and binds grow together. The cursor's part is appended after the filters
    // in both, which keeps the values in the order of their placeholders.
    router.addBoth(G, QStringLiteral("/students/"), AnyRole, [&ctx](HttpRequest &req) {
        QVariantList binds;
        QString where =
            StudentStore::listCondition(req.queryValue(QStringLiteral("grade")),
                                        req.queryValue(QStringLiteral("search")), binds);
        // A request that asks for no page gets all matching students in one answer.
        const auto page = pageRequest(req);
        if (!page)
            return HttpResponse::json(studentsJson(ctx.db, req.user.school, where, binds));
        // Name order: the key is the last row's surname, name and id.
        if (!page->after.isEmpty()) {
            // A cursor is client input, so its shape is checked before use: two strings and a
            // number, such as ["B", "A", 17]. A cursor from a list with another key is answered
            // with a 400.
            const QJsonArray &a = page->after;
            if (a.size() != 3 || !a.at(0).isString() || !a.at(1).isString() || !a.at(2).isDouble())
                badRequest(QStringLiteral("cursor: Not a cursor of this list; ask for the first "
                                          "page again."));
            where += StudentStore::afterCondition(a.at(0).toString(), a.at(1).toString(),
                                                  a.at(2).toInteger(), binds);
        }
        // The key built here, kStudentOrder and the arguments of afterCondition must agree on
        // surname, name, id. A change to one alone would make pages skip or repeat students.
        return HttpResponse::json(pageAnswer(
            studentsJson(ctx.db, req.user.school, where, binds, kStudentOrder + pageLimit(*page)),
            page->limit, [](const QJsonObject &st) {
                return QJsonArray{st.value(QStringLiteral("surname")).toString(),
                                  st.value(QStringLiteral("name")).toString(),
                                  st.value(QStringLiteral("id")).toInteger()};
            }));
    });
    router.addBoth(P, QStringLiteral("/students/"), AnyRole,
                   [&ctx](HttpRequest &req) { return createStudent(ctx, req); });
    // An unknown student comes back from studentJson as an empty object, not an exception, so the
    // 404 has to be raised here.
    router.addBoth(G, QStringLiteral("/students/{}/"), AnyRole, [&ctx](HttpRequest &req) {
        const QJsonObject s =
            studentJson(ctx.db, req.user.school, pathId(req, 0, QStringLiteral("Student")));
        if (s.isEmpty())
            notFound(QStringLiteral("Student"));
        return HttpResponse::json(s);
    });
    router.addBoth(QStringLiteral("PUT"), QStringLiteral("/students/{}/"), AnyRole,
                   [&ctx](HttpRequest &req) { return changeStudent(ctx, req, false); });
    router.addBoth(QStringLiteral("PATCH"), QStringLiteral("/students/{}/"), AnyRole,
                   [&ctx](HttpRequest &req) { return changeStudent(ctx, req, true); });

    router.add(G, QStringLiteral("/api/students/{}/report/"), AnyRole, [&ctx](HttpRequest &req) {
        const qint64 id = pathId(req, 0, QStringLiteral("Student"));
        const QJsonObject s = studentJson(ctx.db, req.user.school, id);
        if (s.isEmpty())
            notFound(QStringLiteral("Student"));
        // The receipt figures come from the store's tally, while the invoiced, paid and
        // outstanding figures are taken over from studentJson.
        const ReceiptTally receipts = StudentStore(ctx.db, req.user.school).receipts(id);
        QJsonObject report{
            {QStringLiteral("student_id"), id},
            {QStringLiteral("name"), s.value(QStringLiteral("surname")).toString() +
                                         QLatin1Char(' ') +
                                         s.value(QStringLiteral("name")).toString()},
            {QStringLiteral("grade"), s.value(QStringLiteral("grade"))},
            {QStringLiteral("admission_number"), s.value(QStringLiteral("admission_number"))},
            {QStringLiteral("receipts_count"), receipts.count},
            {QStringLiteral("receipts_total"), receipts.total.toJson()},
            {QStringLiteral("total_invoiced"), s.value(QStringLiteral("total_invoiced"))},
            {QStringLiteral("total_paid"), s.value(QStringLiteral("total_paid"))},
            {QStringLiteral("outstanding_balance"), s.value(QStringLiteral("outstanding_balance"))},
        };
        // With no last payment the key is left out of the report instead of being sent as null.
        if (receipts.lastPaid)
            report.insert(QStringLiteral("last_payment"), *receipts.lastPaid);
        return HttpResponse::json(report);
    });
    router.add(G, QStringLiteral("/api/students/{}/invoices/"), AnyRole, [&ctx](HttpRequest &req) {
        const qint64 id = pathId(req, 0, QStringLiteral("Student"));
        // Without this check an unknown student would look like one who has no invoices.
        if (!studentExists(ctx.db, req.user.school, id))
            notFound(QStringLiteral("Student"));
        return HttpResponse::json(
            invoicesJson(ctx.db, req.user.school, QStringLiteral("i.student_id = ?"), {id}, true));
    });
    // Despite the POST, this route writes nothing: it works the balance out from the ledger and
    // returns it, so it needs neither a transaction nor an audit entry.
    router.add(P, QStringLiteral("/api/students/{}/recalculate-outstanding/"), AnyRole,
               [&ctx](HttpRequest &req) {
                   const qint64 id = pathId(req, 0, QStringLiteral("Student"));
                   if (!studentExists(ctx.db, req.user.school, id))
                       notFound(QStringLiteral("Student"));
                   const StudentBalance b = studentBalance(ctx.db, req.user.school, id);
                   return HttpResponse::json(QJsonObject{
                       {QStringLiteral("student_id"), id},
                       {QStringLiteral("total_invoiced"), b.invoiced.toJson()},
                       {QStringLiteral("total_paid"), b.paid.toJson()},
                       {QStringLiteral("outstanding_balance"), b.outstanding().toJson()},
                   });
               });
    router.add(P, QStringLiteral("/api/students/upload-csv/"), ManagerRoles,
               [&ctx](HttpRequest &req) { return uploadCsv(ctx, req); });
}

} // namespace korvane::server
