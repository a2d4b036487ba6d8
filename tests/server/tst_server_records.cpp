// Records families over real HTTP: the role table, hostile input, students, fee setup, banks,
// cashbook entries and settings.
#include "server_process.h"

#include <QSet>
#include <QTest>

using namespace korvane::test;

namespace {
// Exercises the record endpoints of one running server through four clients: admin, bursar, clerk
// and one that is not logged in. The server is started once with accounts only, and its data stays
// from test to test, so some checks count from what is already there and others rely on earlier
// tests having created nothing of that kind. Qt Test runs the slots in the order they are
// declared. Two table-driven tests cover permissions and malformed requests; the rest create,
// change and delete records, reading the results back through the same interface.
QJsonObject student(const QString &surname, const QString &name, const QString &grade)
{
    return QJsonObject{{"surname", surname},
                       {"name", name},
                       {"date_of_birth", "2014-02-03"},
                       {"birth_certificate_number", ""},
                       {"gender", "Girl"},
                       {"grade", grade},
                       {"contact_name", "Mrs Moyo"},
                       {"phone_number", "+263 77 123"},
                       {"address", "1 Road"},
                       {"religion", ""},
                       {"sport_house", "Lion"},
                       {"residential_address", "1 Road"}};
}
} // namespace

class TstServerRecords : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void roleTable_data();
    void roleTable();
    void hostileInput_data();
    void hostileInput();
    void absurdBodyIsCutOff();
    void studentsCreateEditAndReport();
    void studentCreateIsIdempotent();
    void typedAdmissionNumbersNeverClash();
    void feeTypesAndCategories();
    void banksAndSettings();
    void cashbookEntriesAndFilters();

private:
    // Looks up and dereferences in one step, so who must be one of the four names filled in by
    // initTestCase. Another name would insert an empty pointer and dereference it.
    ApiClient &as(const QString &who) { return *m_clients[who]; }
    // Declared before the clients, so it is destroyed after them.
    ServerProcess m_server;
    std::map<QString, std::unique_ptr<ApiClient>> m_clients;
    qint64 m_studentId = 0;
};

void TstServerRecords::initTestCase()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    for (const QString who : {"admin", "bursar", "clerk", "nobody"}) {
        m_clients[who] = std::make_unique<ApiClient>(m_server.baseUrl());
        // The fourth client is left without a login, which gives the "no token" column of the role
        // table.
        if (who != "nobody")
            QVERIFY(m_clients[who]
                        ->login(who, ServerProcess::defaultDemoPassword())
                        .contains("access"));
    }
    const ApiReply r = as("clerk").post("/api/students/", student("Moyo", "Rudo", "3"));
    QCOMPARE(r.status, 201);
    m_studentId = r.object().value("id").toInteger();
}

void TstServerRecords::roleTable_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    // The order must match the list of names in roleTable, which picks the expected status by
    // index.
    QTest::addColumn<QList<int>>("expected"); // admin, bursar, clerk, no token

    auto row = [](const char *name, const char *method, const char *path, const char *body,
                  QList<int> expected) {
        QTest::newRow(name) << QByteArray(method) << QString::fromLatin1(path) << QByteArray(body)
                            << expected;
    };
    // Rows for changes are built to alter nothing: a permitted role sends an empty object and gets
    // 400, or names record 999 and gets 404. A role that is refused must get 403 for the same
    // request, so permission is decided before the body or the record is looked at.
    row("list students", "GET", "/api/students/", "", {200, 200, 200, 401});
    // The request is sent as JSON and not as a file upload, so a permitted role gets as far as
    // 415.
    row("import students", "POST", "/api/students/upload-csv/", "{}", {415, 415, 403, 401});
    row("create fee type", "POST", "/api/fee-types/", "{}", {400, 400, 403, 401});
    row("edit category", "PATCH", "/api/fee-type-categories/999/", "{}", {404, 404, 403, 401});
    row("delete category", "DELETE", "/api/fee-type-categories/999/", "", {404, 404, 403, 401});
    row("generate invoices", "POST", "/api/invoices/generate/", "{}", {400, 400, 403, 401});
    row("plain invoice", "POST", "/invoices/", "{}", {400, 400, 403, 401});
    // Taking payments is open to the clerk as well, so the three roles all reach validation and
    // get 400.
    row("take payment", "POST", "/api/receipts/", "{}", {400, 400, 400, 401});
    row("void receipt", "PATCH", "/api/receipts/999/", "{}", {404, 404, 403, 401});
    row("create expense", "POST", "/api/cashbook/transactions/", "{}", {400, 400, 403, 401});
    row("delete expense", "DELETE", "/api/cashbook/transactions/999/", "", {404, 404, 403, 401});
    row("edit expense", "PATCH", "/api/expenses/999/", "{}", {404, 404, 403, 401});
    row("cashbook entry", "POST", "/api/cashbook/", "{}", {400, 400, 403, 401});
    row("create bank", "POST", "/api/banks/", "{}", {400, 400, 403, 401});
    row("delete bank", "DELETE", "/api/banks/999/", "", {404, 404, 403, 401});
    row("create deposit", "POST", "/api/bank-deposits/", "{}", {400, 400, 403, 401});
    row("match receipts", "POST", "/api/bank-deposits/999/match-receipts/", "{}",
        {404, 404, 403, 401});
    row("trial balance", "GET", "/api/reports/trial-balance/", "", {200, 200, 403, 401});
    row("annexures", "GET", "/api/reports/annexures/?format=json", "", {200, 200, 403, 401});
    row("outstanding", "GET", "/api/reports/outstanding-balances/", "", {200, 200, 200, 401});
    row("receipt book", "GET", "/api/reports/master-receipt-book/", "", {200, 200, 200, 401});
    row("admin dashboard", "GET", "/api/dashboard/admin/", "", {200, 403, 403, 401});
    row("bursar dashboard", "GET", "/api/dashboard/bursar/", "", {200, 200, 403, 401});
    row("clerk dashboard", "GET", "/api/dashboard/clerk/", "", {200, 200, 200, 401});
    row("register user", "POST", "/api/users/", "{}", {400, 403, 403, 401});
    row("list users", "GET", "/api/users/", "", {200, 403, 403, 401});
    // This row does write: it sets the school's name, which banksAndSettings later replaces before
    // it checks it.
    row("school details", "POST", "/settings/", R"({"name":"Demo School"})", {200, 200, 403, 401});
    row("own settings", "GET", "/settings/me/", "", {200, 200, 200, 401});
    row("school settings", "GET", "/api/school-settings/", "", {200, 200, 200, 401});
    row("upload slip", "POST", "/api/uploads/", "{}", {415, 415, 415, 401});
}

void TstServerRecords::roleTable()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QList<int>, expected);
    const QStringList who{"admin", "bursar", "clerk", "nobody"};
    for (int i = 0; i < who.size(); ++i) {
        // The JSON content type goes out with every method, GET and DELETE included; the two
        // upload rows depend on it for their 415.
        const ApiReply r =
            as(who[i]).send(method, path, body, {{"Content-Type", "application/json"}});
        QVERIFY2(r.status == expected[i], qPrintable(QStringLiteral("%1: got %2 %3")
                                                         .arg(who[i])
                                                         .arg(r.status)
                                                         .arg(QString::fromUtf8(r.body))));
        // Refusals have a common shape: whatever the reason, the answer is an object with a
        // "detail" key.
        if (r.status >= 400)
            QVERIFY2(r.object().contains("detail"), r.body.constData());
    }
}

void TstServerRecords::hostileInput_data()
{
    // Each row is sent as admin, so a refusal comes from the input and not from missing rights.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");

    QTest::newRow("truncated json")
        << QByteArray("POST") << "/api/students/" << QByteArray("{\"surname\":") << 400;
    QTest::newRow("array for object")
        << QByteArray("POST") << "/api/students/" << QByteArray("[1,2]") << 400;
    // No body at all is treated like a broken one and gives 400.
    QTest::newRow("empty body") << QByteArray("POST") << "/api/students/" << QByteArray() << 400;
    QTest::newRow("list as text") << QByteArray("POST") << "/api/students/"
                                  << QByteArray(R"({"surname":["x"],"name":"a","grade":"1"})")
                                  << 400;
    QTest::newRow("missing grade") << QByteArray("POST") << "/api/students/"
                                   << QByteArray(R"({"surname":"x","name":"a"})") << 400;
    QTest::newRow("bad birth date")
        << QByteArray("POST") << "/api/students/"
        << QByteArray(R"({"surname":"x","name":"a","grade":"1","date_of_birth":"31/31/2020"})")
        << 400;
    QTest::newRow("student not a number") << QByteArray("POST") << "/api/receipts/"
                                          << QByteArray(R"({"student":"abc","amount":10})") << 400;
    QTest::newRow("unknown student") << QByteArray("POST") << "/api/receipts/"
                                     << QByteArray(R"({"student":999999,"amount":10})") << 400;
    QTest::newRow("amount words") << QByteArray("POST") << "/api/receipts/"
                                  << QByteArray(R"({"student":1,"amount":"ten"})") << 400;
    QTest::newRow("amount negative") << QByteArray("POST") << "/api/receipts/"
                                     << QByteArray(R"({"student":1,"amount":-5})") << 400;
    // 1e300 is a valid JSON number, so the parser accepts it and the refusal has to come from a
    // range check on the amount.
    QTest::newRow("amount huge") << QByteArray("POST") << "/api/receipts/"
                                 << QByteArray(R"({"student":1,"amount":1e300})") << 400;
    QTest::newRow("amount object") << QByteArray("POST") << "/api/receipts/"
                                   << QByteArray(R"({"student":1,"amount":{"v":1}})") << 400;
    QTest::newRow("bad method") << QByteArray("POST") << "/api/receipts/"
                                << QByteArray(R"({"student":1,"amount":5,"payment_method":"gold"})")
                                << 400;
    QTest::newRow("batch not a list")
        << QByteArray("POST") << "/api/receipts/batch/" << QByteArray(R"({"x":1})") << 400;
    // A path segment that is no number counts as a record that does not exist, 404 and not 400.
    // The negative id below is treated alike.
    QTest::newRow("id not a number")
        << QByteArray("GET") << "/api/students/abc/" << QByteArray() << 404;
    QTest::newRow("unknown invoice")
        << QByteArray("GET") << "/api/invoices/999999/" << QByteArray() << 404;
    QTest::newRow("negative id") << QByteArray("GET") << "/api/receipts/-1/" << QByteArray() << 404;
    QTest::newRow("lines not a list")
        << QByteArray("POST") << "/api/invoices/generate/"
        << QByteArray(R"({"generation_mode":"BULK","line_items":"x"})") << 400;
    QTest::newRow("unknown mode") << QByteArray("POST") << "/api/invoices/generate/"
                                  << QByteArray(R"({"generation_mode":"SOME","line_items":[]})")
                                  << 400;
    QTest::newRow("bad query date")
        << QByteArray("GET") << "/api/invoices/?start_date=notadate" << QByteArray() << 400;
    QTest::newRow("deposit amount words") << QByteArray("POST") << "/api/bank-deposits/"
                                          << QByteArray(R"({"bank":1,"amount":"abc"})") << 400;
    // No invoice is created in this class, so invoice 1 is not found and 404 is due before the
    // wrong type of status matters. The deposit row below expects the same order of checks.
    QTest::newRow("status not text")
        << QByteArray("PATCH") << "/api/invoices/1/" << QByteArray(R"({"status":7})") << 404;
    QTest::newRow("match ids not numbers")
        << QByteArray("POST") << "/api/bank-deposits/1/match-receipts/"
        << QByteArray(R"({"receipt_ids":["a"]})") << 404;
    // 11 MiB of "x" is not JSON either, but the expected 413 shows that size is judged before
    // content.
    QTest::newRow("oversized body")
        << QByteArray("POST") << "/api/students/" << QByteArray(11 * 1024 * 1024, 'x') << 413;
}

void TstServerRecords::hostileInput()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    const ApiReply r = as("admin").send(method, path, body, {{"Content-Type", "application/json"}});
    QVERIFY2(
        r.status == status,
        qPrintable(
            QStringLiteral("got %1 %2").arg(r.status).arg(QString::fromUtf8(r.body.left(300)))));
    // Stricter than in the role table: the detail must be text and not empty.
    QVERIFY(!r.object().value("detail").toString().isEmpty());
    QCOMPARE(as("admin").get("/api/students/").status, 200); // still serving
}

void TstServerRecords::absurdBodyIsCutOff()
{
    // A separate client sends the huge body, so the shared admin client is left out of it and can
    // afterwards show that the server still answers.
    ApiClient api(m_server.baseUrl());
    api.login("admin", ServerProcess::defaultDemoPassword());
    const ApiReply r = api.send("POST", "/api/students/", QByteArray(40 * 1024 * 1024, ' '),
                                {{"Content-Type", "application/json"}});
    // With 40 MiB on its way the connection may be dropped before an answer is read, so 0, which
    // is no HTTP status, passes as well as 413.
    QVERIFY2(r.status == 0 || r.status == 413, qPrintable(QString::number(r.status)));
    QCOMPARE(as("admin").get("/api/students/").status, 200);
}

void TstServerRecords::studentsCreateEditAndReport()
{
    ApiClient &api = as("clerk");
    // Posted to the path without the /api/ prefix, while the list below is read with it. The
    // student has to turn up there, so both paths lead to the same records.
    const ApiReply created = api.post("students/", student("Ndlovu", "Themba", "5"));
    QCOMPARE(created.status, 201);
    const QJsonObject s = created.object();
    const QString id = QString::number(s.value("id").toInteger());
    QCOMPARE(s.value("surname").toString(), QStringLiteral("Ndlovu"));
    // The given name is sent as "name" and comes back as "first_name" too; the check after the
    // edit reads it under "name".
    QCOMPARE(s.value("first_name").toString(), QStringLiteral("Themba"));
    QCOMPARE(s.value("date_of_birth").toString(), QStringLiteral("2014-02-03"));
    QCOMPARE(s.value("outstanding_balance").toDouble(), 0.0);
    QVERIFY(s.value("admission_number").toString().startsWith("ADM"));

    QJsonObject edit = student("Ndlovu", "Themba Junior", "6");
    // insert replaces the date the helper put in. A null in the edit has to clear the stored date,
    // not leave it as it was.
    edit.insert("date_of_birth", QJsonValue::Null);
    const ApiReply put = api.put("students/" + id + "/", edit);
    QCOMPARE(put.status, 200);
    QCOMPARE(put.object().value("name").toString(), QStringLiteral("Themba Junior"));
    QCOMPARE(put.object().value("grade").toString(), QStringLiteral("6"));
    QVERIFY(put.object().value("date_of_birth").isNull());

    bool listed = false;
    // Both the id and the new grade must match, so a list that still showed grade 5 would fail.
    for (const QJsonValue &v : api.get("/api/students/").array())
        listed |= QString::number(v.toObject().value("id").toInteger()) == id &&
                  v.toObject().value("grade").toString() == "6";
    QVERIFY(listed);

    const QJsonObject report = api.get("/api/students/" + id + "/report/").object();
    QCOMPARE(report.value("receipts_count").toInt(), 0);
    // The report joins surname and given name into one text, unlike the student record.
    QCOMPARE(report.value("name").toString(), QStringLiteral("Ndlovu Themba Junior"));
    // Without receipts the key is left out altogether, not sent as null.
    QVERIFY(!report.contains("last_payment"));
    QCOMPARE(api.get("/api/students/" + id + "/invoices/").array().size(), 0);
    // Sent with a null JSON value instead of an object, which this endpoint has to accept.
    QCOMPARE(api.post("/api/students/" + id + "/recalculate-outstanding/", QJsonValue()).status,
             200);
    QCOMPARE(api.get("/api/students/999999/report/").status, 404);
}

void TstServerRecords::studentCreateIsIdempotent()
{
    ApiClient &api = as("clerk");
    QJsonObject body = student("Dube", "Sipho", "2");
    body.insert("client_ref", "student-ref-1");
    // Earlier tests have left students behind, so the check is on growth by one and not on a fixed
    // total.
    const int before = int(api.get("/api/students/").array().size());
    const ApiReply first = api.post("/api/students/", body);
    // The same body with the same client_ref: the server answers 200 with the first student's id
    // and marks the answer as a replay, and the list grows only once.
    const ApiReply second = api.post("/api/students/", body);
    QCOMPARE(first.status, 201);
    QCOMPARE(second.status, 200);
    QCOMPARE(second.header("Idempotent-Replay"), QByteArray("true"));
    QCOMPARE(second.object().value("id"), first.object().value("id"));
    QCOMPARE(int(api.get("/api/students/").array().size()), before + 1);
}

void TstServerRecords::typedAdmissionNumbersNeverClash()
{
    ApiClient &api = as("clerk");
    const qint64 last =
        api.post("/api/students/", student("A", "B", "1")).object().value("id").toInteger();
    QJsonObject typed = student("C", "D", "1");
    // Aims at the number the server would reach by itself. If the last id is 10, the typed number
    // is ADM00012; the typed student takes id 11 and the next one 12, so a number built from the
    // id alone would collide.
    typed.insert("admission_number",
                 QStringLiteral("ADM%1").arg(last + 2, 5, 10, QLatin1Char('0')));
    QCOMPARE(api.post("/api/students/", typed).status, 201);
    const ApiReply next = api.post("/api/students/", student("E", "F", "1"));
    QCOMPARE(next.status, 201);
    QVERIFY(next.object().value("admission_number").toString() !=
            typed.value("admission_number").toString());
    QCOMPARE(api.post("/api/students/", typed).status, 400); // a typed number stays unique
}

void TstServerRecords::feeTypesAndCategories()
{
    ApiClient &api = as("bursar");
    const ApiReply cat =
        api.post("/api/fee-type-categories/",
                 QJsonObject{{"name", "SSF"}, {"description", "School Support Fund"}});
    QCOMPARE(cat.status, 201);
    const QString catId = QString::number(cat.object().value("id").toInteger());
    // The name differs from the existing one only in case and is still refused as a duplicate.
    QCOMPARE(api.post("/api/fee-type-categories/", QJsonObject{{"name", "ssf"}}).status, 400);
    const ApiReply renamed = api.patch("/api/fee-type-categories/" + catId + "/",
                                       QJsonObject{{"description", "Tuition and levies"}});
    QCOMPARE(renamed.status, 200);
    // The change named only the description, so the name has to be as it was.
    QCOMPARE(renamed.object().value("name").toString(), QStringLiteral("SSF"));

    // The amount and the category id go in as text, the amount comes back as the number 300.5.
    const ApiReply fee = api.post("/api/fee-types/", QJsonObject{{"name", "Tuition"},
                                                                 {"default_amount", "300.50"},
                                                                 {"category", catId},
                                                                 {"is_active", true}});
    QCOMPARE(fee.status, 201);
    QCOMPARE(fee.object().value("default_amount").toDouble(), 300.5);
    QCOMPARE(fee.object().value("category_name").toString(), QStringLiteral("SSF"));
    const QString feeId = QString::number(fee.object().value("id").toInteger());
    // A null amount clears the default, while the name, which is not mentioned, stays.
    const ApiReply archived =
        api.patch("/api/fee-types/" + feeId + "/",
                  QJsonObject{{"is_active", false}, {"default_amount", QJsonValue::Null}});
    QCOMPARE(archived.status, 200);
    QCOMPARE(archived.object().value("is_active").toBool(), false);
    QVERIFY(archived.object().value("default_amount").isNull());
    QCOMPARE(archived.object().value("name").toString(), QStringLiteral("Tuition"));
    QCOMPARE(api.post("/api/fee-types/", QJsonObject{{"name", "X"}, {"category", 9999}}).status,
             400);
    QCOMPARE(api.post("/api/fee-types/", QJsonObject{{"name", "X"}, {"default_amount", -1}}).status,
             400);

    // Deleting a category that is in use is allowed: the fee type survives and its category
    // becomes null.
    QCOMPARE(api.del("/api/fee-type-categories/" + catId + "/").status, 204);
    const QJsonObject after = api.get("/api/fee-types/" + feeId + "/").object();
    QVERIFY(after.value("category").isNull());
    // Zero holds only because the role table's category rows were built to fail; a row that
    // created one would break this count.
    QCOMPARE(api.get("/api/fee-type-categories/").array().size(), 0);
}

void TstServerRecords::banksAndSettings()
{
    ApiClient &api = as("bursar");
    const ApiReply bank =
        api.post("/api/banks/",
                 QJsonObject{{"name", "CBZ Bank"}, {"account_number", "0123"}, {"branch", ""}});
    QCOMPARE(bank.status, 201);
    const QString id = QString::number(bank.object().value("id").toInteger());
    const ApiReply edited = api.patch("/api/banks/" + id + "/", QJsonObject{{"branch", "Harare"}});
    QCOMPARE(edited.object().value("branch").toString(), QStringLiteral("Harare"));
    // A partial edit of the branch must not touch the account number, whose leading zero is also
    // kept because it is text.
    QCOMPARE(edited.object().value("account_number").toString(), QStringLiteral("0123"));
    QCOMPARE(api.get("/api/banks/").array().size(), 1);
    QCOMPARE(api.del("/api/banks/" + id + "/").status, 204);
    QCOMPARE(api.get("/api/banks/").array().size(), 0);

    const QJsonObject mine{{"school_name", "Hill School"}, {"logo_url", ""},
                           {"term_dates", "Jan-Apr"},      {"bank_name", "CBZ"},
                           {"account_number", "42"},       {"auto_sync", true}};
    // A clerk may post here with personal settings, though the role table expects 403 for a clerk
    // who posts "name" to the same path. The keys in the body decide which of the two is being
    // changed.
    QCOMPARE(as("clerk").post("settings/", mine).status, 200);
    const QJsonObject back = as("clerk").get("settings/me/").object();
    QCOMPARE(back.value("auto_sync").toBool(), true);
    QCOMPARE(back.value("term_dates").toString(), QStringLiteral("Jan-Apr"));
    // The bursar still reads false after the clerk saved true, so these settings are kept per
    // user.
    QCOMPARE(as("bursar").get("settings/me/").object().value("auto_sync").toBool(), false);

    QCOMPARE(api.post("settings/", QJsonObject{{"name", "Korvane High"},
                                               {"address", "1 Road"},
                                               {"phone", "123"},
                                               {"email", "a@b.c"}})
                 .status,
             200);
    // Written by the bursar and read by the clerk: unlike the settings above, the school's details
    // are shared.
    QCOMPARE(as("clerk").get("api/school-settings/").object().value("name").toString(),
             QStringLiteral("Korvane High"));
}

void TstServerRecords::cashbookEntriesAndFilters()
{
    ApiClient &api = as("bursar");
    // The entries all carry EXP-1 as entry number and each must be accepted, so that number does
    // not have to be unique.
    auto expense = [&](const char *date, const char *category, const char *amount) {
        return api.post("/api/cashbook/transactions/",
                        QJsonObject{{"entry_number", "EXP-1"},
                                    {"transaction_type", "EXPENSE"},
                                    {"category", category},
                                    {"amount", QString::fromLatin1(amount).toDouble()},
                                    {"date", date},
                                    {"description", "Paper | Payee: Office Mart"},
                                    {"balance_after", "0.00"}});
    };
    QCOMPARE(expense("2025-03-01", "SFF", "10.50").status, 201);
    const ApiReply utilities = expense("2025-03-02", "2", "99.99");
    QCOMPARE(utilities.status, 201);
    // The category was given as the text "2" and is answered with its name; the other two expenses
    // give a short code instead.
    QCOMPARE(utilities.object().value("category_name").toString(), QStringLiteral("Utilities"));
    QCOMPARE(expense("2025-03-05", "GPF", "1").status, 201);
    // Uses the other spelling of the interface, "type" in lower case and a date with a time. The
    // answer comes back as transaction_type in capitals.
    const ApiReply income =
        api.post("cashbook/", QJsonObject{{"type", "income"},
                                          {"category", "General"},
                                          {"amount", 500},
                                          {"date", "2025-03-02T10:00:00Z"},
                                          {"description", "Donation"},
                                          {"manual_entry_number", QJsonValue::Null}});
    QCOMPARE(income.status, 201);
    QCOMPARE(income.object().value("transaction_type").toString(), QStringLiteral("INCOME"));

    auto count = [&](const QString &query) {
        return api.get("/api/cashbook/transactions/" + query).array().size();
    };
    QCOMPARE(count("?transaction_type=EXPENSE"), 3);
    // Both bounds are the same day and include it, which leaves the 99.99 expense alone.
    QCOMPARE(count("?transaction_type=EXPENSE&date__gte=2025-03-02&date__lte=2025-03-02"), 1);
    QCOMPARE(count("?transaction_type=EXPENSE&category=2"), 1);
    QCOMPARE(count("?transaction_type=EXPENSE&category=Utilities"), 1);
    // Without the type filter the donation counts too: its time of 10:00 must not push it past the
    // end of 2025-03-02.
    QCOMPARE(count("?date__gte=2025-03-02&date__lte=2025-03-02"), 2);
    // The three expenses and the one income, read through the general cashbook list.
    QCOMPARE(api.get("/api/cashbook/?start_date=2025-03-01&end_date=2025-03-31").array().size(), 4);
    QCOMPARE(as("clerk").post("/api/cashbook/transactions/", QJsonObject{{"amount", 1}}).status,
             403);

    const QString id = QString::number(utilities.object().value("id").toInteger());
    // The entry was created as a cashbook transaction and is changed here under /api/expenses/ by
    // the same id. Fields not sent, such as the date, keep their values.
    const ApiReply changed = api.patch("/api/expenses/" + id + "/",
                                       QJsonObject{{"amount", "120.00"}, {"vendor", "ZESA"}});
    QCOMPARE(changed.status, 200);
    QCOMPARE(changed.object().value("amount").toDouble(), 120.0);
    QCOMPARE(changed.object().value("vendor").toString(), QStringLiteral("ZESA"));
    QCOMPARE(changed.object().value("date").toString(), QStringLiteral("2025-03-02"));
    QCOMPARE(api.del("/api/cashbook/transactions/" + id + "/").status, 204);
    // Two of the three expenses remain, and deleting the same id again gives 404 instead of a
    // second success.
    QCOMPARE(count("?transaction_type=EXPENSE"), 2);
    QCOMPARE(api.del("/api/cashbook/transactions/" + id + "/").status, 404);

    // An expense kept offline and sent twice by the background sync stays one expense.
    const QJsonObject offline{{"id", "expense_1700000000001"},
                              {"localId", "expense_1700000000001"},
                              {"transaction_type", "EXPENSE"},
                              {"category", "SDC"},
                              {"amount", 7},
                              {"date", "2025-03-07"},
                              {"synced", false}};
    // The body has no client_ref; its text id does that job, as the client_ref in the answer
    // shows. The second send gives 200, and the count goes from 2 to 3, not to 4.
    const ApiReply firstSend = api.post("/api/cashbook/transactions/", offline);
    QCOMPARE(firstSend.status, 201);
    QCOMPARE(api.post("/api/cashbook/transactions/", offline).status, 200);
    QCOMPARE(count("?transaction_type=EXPENSE"), 3);
    // The answer and the lists carry the reference the entry was created under, null without one.
    QCOMPARE(firstSend.object().value("client_ref").toString(),
             QStringLiteral("expense_1700000000001"));
    QVERIFY(income.object().value("client_ref").isNull());
    const ApiReply withRef = api.post("/api/cashbook/", QJsonObject{{"type", "income"},
                                                                    {"amount", 3},
                                                                    {"date", "2025-03-08"},
                                                                    {"client_ref", "entry-ref-1"}});
    QCOMPARE(withRef.object().value("client_ref").toString(), QStringLiteral("entry-ref-1"));
    QSet<QString> listed;
    for (const QJsonValue &v : api.get("/api/cashbook/transactions/").array())
        listed.insert(v.toObject().value("client_ref").toString());
    // The set may also hold an empty string, from entries created without a reference, so the
    // check is for membership and not for size.
    QVERIFY(listed.contains(QStringLiteral("expense_1700000000001")));
    QVERIFY(listed.contains(QStringLiteral("entry-ref-1")));
    // A change queued offline names the entry by its local id.
    const ApiReply byLocal =
        api.patch("/api/expenses/expense_1700000000001/", QJsonObject{{"amount", 8}});
    QCOMPARE(byLocal.status, 200);
    QCOMPARE(byLocal.object().value("amount").toDouble(), 8.0);
    // A local id that no entry was created under gives 404 and creates nothing.
    QCOMPARE(api.patch("/api/expenses/expense_404/", QJsonObject{{"amount", 8}}).status, 404);
    // This class adds no expense category, so the six come with the server.
    QCOMPARE(api.get("/api/expense-categories/").array().size(), 6);
}

QTEST_GUILESS_MAIN(TstServerRecords)
#include "tst_server_records.moc"
