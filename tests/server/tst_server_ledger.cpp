// The ledger over real HTTP: receipt and invoice numbering, idempotent creates and batches,
// invoice generation, outstanding balances, deposit matching, reports and dashboards.
#include "server_process.h"

#include "core/csv_reader.h"

#include <QDate>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTest>

using namespace korvane::test;

// Drives a live server process over HTTP as three logged-in accounts and checks how it numbers,
// refuses, bills and adds up money. initTestCase starts one server that every test shares, and Qt
// Test runs the slots in the order they are declared, so receipts and invoices pile up from test
// to test. Tests therefore mostly measure against a count or balance taken at their start, or make
// students of their own. Some do rest on earlier ones: reportsAndDashboards needs the GPF line of
// the batch test and must see the cashbook before cashOrBankFollowsMethodAndBank writes to it.
class TstServerLedger : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void receiptNumbersStayGapFreeUnderConcurrentCreates();
    void repeatedReceiptCreatesNothing();
    void batchReportsEachEntryAndIsIdempotent();
    void batchWithRefusedEntryNumbersTheOthersConsecutively();
    void receiptRefusals_data();
    void receiptRefusals();
    void invoiceGeneration_data();
    void invoiceGeneration();
    void generationIsIdempotent();
    void generationRefusesBillingAStudentTwice();
    void concurrentGenerationsBillOnce();
    void outstandingFollowsInvoicesAndReceipts();
    void invoiceStatusRules();
    void depositMatching();
    void reportsAndDashboards();
    void cashOrBankFollowsMethodAndBank();

private:
    // The name must be one that initTestCase has logged in: admin, bursar or clerk. For any other,
    // operator[] would add an empty pointer and the dereference would be undefined behaviour.
    ApiClient &as(const QString &who) { return *m_clients[who]; }
    qint64 newStudent(const QString &grade, const QString &surname = QStringLiteral("Banda"));
    QJsonObject pay(qint64 student, double amount, const QString &ref = {});
    // Counts by fetching the whole list, so the figure is what the server has stored, not what the
    // test believes it sent. Tests take it before and after a request to prove that a refusal or a
    // repeat left nothing behind.
    int receiptCount() { return int(as("admin").get("/api/receipts/").array().size()); }

    // Declared before the clients, so it is destroyed after them: members go in reverse order, and
    // the server outlives the connections made to it.
    ServerProcess m_server;
    std::map<QString, std::unique_ptr<ApiClient>> m_clients;
    qint64 m_student = 0;
    qint64 m_bank = 0;
};

// Creates the student as the clerk and returns the id the server gave. The status is not checked
// here: a reply without an integer id comes back as 0, which is why initTestCase tests for an id
// above zero before anything is built on it. A grade used by one test alone keeps its head count
// predictable.
qint64 TstServerLedger::newStudent(const QString &grade, const QString &surname)
{
    const ApiReply r = as("clerk").post(
        "/api/students/", QJsonObject{{"surname", surname}, {"name", "Chipo"}, {"grade", grade}});
    return r.object().value("id").toInteger();
}

// Posts a cash tuition receipt as the clerk and returns the reply body whatever the status was, so
// callers compare its fields or the receipt count. The receipt number goes out as null and the
// server fills it in.
QJsonObject TstServerLedger::pay(qint64 student, double amount, const QString &ref)
{
    QJsonObject body{{"receipt_number", QJsonValue::Null},
                     {"amount", amount},
                     {"student", student},
                     {"receipt_type", "TUITION"},
                     {"fee_type_name", "TUITION"},
                     {"payment_method", "cash"},
                     {"bank_reference", ""},
                     {"bank", QJsonValue::Null},
                     {"date_paid", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    // The key is left out altogether when there is no reference, so such a payment is sent with no
    // client_ref rather than with an empty one that several payments would share.
    if (!ref.isEmpty())
        body.insert("client_ref", ref);
    return as("clerk").post("/api/receipts/", body).object();
}

// Qt Test calls this once before the first test and runs none of them if it fails, so the tests
// can take the three logins, the shared student and the shared bank for granted. The order
// matters: the clients need the server's address, and the student and bank are created through
// clients that are already logged in.
void TstServerLedger::initTestCase()
{
    // On failure the server's own output becomes the test message, since a process that did not
    // start leaves nothing else to go by.
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    for (const QString who : {"admin", "bursar", "clerk"}) {
        m_clients[who] = std::make_unique<ApiClient>(m_server.baseUrl());
        QVERIFY(
            m_clients[who]->login(who, ServerProcess::defaultDemoPassword()).contains("access"));
    }
    m_student = newStudent("1");
    QVERIFY(m_student > 0);
    m_bank = as("bursar")
                 .post("/api/banks/", QJsonObject{{"name", "CBZ Bank"}})
                 .object()
                 .value("id")
                 .toInteger();
    QVERIFY(m_bank > 0);
}

// Sends 30 receipts without waiting for any reply, so that their creation can overlap in the
// server, then checks that the numbers handed out form one unbroken run.
void TstServerLedger::receiptNumbersStayGapFreeUnderConcurrentCreates()
{
    const int before = receiptCount();
    ApiClient &api = as("clerk");
    QList<QNetworkReply *> replies;
    // The requests below are built by hand, because ApiClient's post hands back a finished reply
    // and would send them one after another. They therefore need the access token itself, which a
    // fresh login returns.
    const QString token =
        api.login("clerk", ServerProcess::defaultDemoPassword()).value("access").toString();
    // Each request has its own client_ref. With a shared one, the later requests would count as
    // repeats of the first and create nothing, as repeatedReceiptCreatesNothing shows.
    for (int i = 0; i < 30; ++i) {
        QNetworkRequest req(api.url("/api/receipts/"));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        req.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        const QJsonObject body{{"student", m_student},
                               {"amount", 1 + i},
                               {"payment_method", "cash"},
                               {"client_ref", QStringLiteral("burst-%1").arg(i)}};
        replies.append(api.network().post(req, QJsonDocument(body).toJson()));
    }
    // The macro keeps the event loop running while it polls, which the queued requests need in
    // order to progress at all. It gives up after 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(replies.begin(), replies.end(),
                                         [](QNetworkReply *r) { return r->isFinished(); }),
                             30000);
    QList<int> numbers;
    // mid(4) drops the four characters of the "RCT-" prefix, so "RCT-31" gives 31. Text that is
    // not a number gives 0, which then fails the sequence check below.
    for (QNetworkReply *r : replies) {
        QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
        numbers.append(QJsonDocument::fromJson(r->readAll())
                           .object()
                           .value("receipt_number")
                           .toString()
                           .mid(4)
                           .toInt());
        r->deleteLater();
    }
    // Replies are listed in the order of sending, which need not be the order in which the server
    // numbered them, so only the sorted set can be compared.
    std::sort(numbers.begin(), numbers.end());
    QCOMPARE(numbers.size(), 30);
    // Ties the numbers to the count of receipts: with 5 stored before, the new ones must be 6 to
    // 35. This holds only while numbering starts at 1 and no number is ever skipped or used twice,
    // so a gap left by any earlier receipt would fail here too.
    for (int i = 0; i < numbers.size(); ++i)
        QCOMPARE(numbers[i], before + 1 + i);
    QCOMPARE(receiptCount(), before + 30);
}

void TstServerLedger::repeatedReceiptCreatesNothing()
{
    // Taken once for both halves of the test. The pair of payments may add one receipt and the
    // offline pair one more, which is why the final count is before + 2.
    const int before = receiptCount();
    const QJsonObject first = pay(m_student, 25, "once-only");
    const QJsonObject again = pay(m_student, 25, "once-only");
    QCOMPARE(again.value("id"), first.value("id"));
    QCOMPARE(again.value("receipt_number"), first.value("receipt_number"));
    QCOMPARE(first.value("client_ref").toString(), QStringLiteral("once-only"));
    QCOMPARE(again.value("client_ref").toString(), QStringLiteral("once-only"));
    QCOMPARE(receiptCount(), before + 1);

    // A receipt first kept offline carries its local id; delivering it twice is one payment.
    const QJsonObject offline{{"id", "receipt_1700000000002"},
                              {"localId", "receipt_1700000000002"},
                              {"amount", 12.5},
                              {"student", QString::number(m_student)},
                              {"receipt_type", "LEVY"},
                              {"payment_method", "ecocash"},
                              {"offline_created", true},
                              {"synced", false}};
    // The status tells the two deliveries apart: 201 for the receipt that was created, 200 for the
    // repeat that only returns it. The body has no client_ref, yet the reply shows the local id in
    // that field, so the local id does the work of the reference.
    const ApiReply a = as("clerk").post("/api/receipts/", offline);
    const ApiReply b = as("clerk").post("/api/receipts/", offline);
    QCOMPARE(a.status, 201);
    QCOMPARE(b.status, 200);
    QCOMPARE(b.object().value("id"), a.object().value("id"));
    QCOMPARE(a.object().value("payment_method").toString(), QStringLiteral("ecocash"));
    QCOMPARE(a.object().value("client_ref").toString(), QStringLiteral("receipt_1700000000002"));
    // The client sent a text id, and the reply must carry the server's own numeric id in its
    // place.
    QVERIFY(a.object().value("id").isDouble());
    QCOMPARE(receiptCount(), before + 2);
}

void TstServerLedger::batchReportsEachEntryAndIsIdempotent()
{
    // Counted before the direct payment, so the total to expect later is that payment plus the two
    // entries the batch creates: before + 3.
    const int before = receiptCount();
    pay(m_student, 5, "sent-directly");
    auto entry = [&](const char *temp, QJsonObject data) {
        return QJsonObject{{"temp_id", temp}, {"data", data}};
    };
    // Five entries for the possible outcomes: a plain receipt, a repeat of the payment just sent
    // directly, an unknown student, a combined receipt whose lines add up (20 + 10 = 30), and an
    // entry with no data at all. That makes 2 created, 1 already present and 2 refused.
    const QJsonArray batch{
        entry("1700000000100",
              {{"student", m_student}, {"amount", 10}, {"payment_method", "cash"}}),
        entry("1700000000101",
              {{"student", m_student}, {"amount", 5}, {"client_ref", "sent-directly"}}),
        entry("1700000000102", {{"student", 999999}, {"amount", 10}}),
        entry("1700000000103_1",
              {{"student", m_student},
               {"amount", 30},
               {"receipt_type", "COMBINED"},
               {"fee_breakdown", QJsonArray{QJsonObject{{"type", "TUITION"}, {"amount", 20}},
                                            QJsonObject{{"type", "GPF"}, {"amount", 10}}}}}),
        QJsonObject{{"temp_id", "1700000000104"}},
    };
    const ApiReply r = as("clerk").post("/api/receipts/batch/", batch);
    // The batch as a whole answers 200 even though two entries are refused. A caller has to read
    // the status of each entry to learn what became of it.
    QCOMPARE(r.status, 200);
    const QJsonObject o = r.object();
    QCOMPARE(o.value("created").toInt(), 2);
    QCOMPARE(o.value("already_present").toInt(), 1);
    QCOMPARE(o.value("refused").toInt(), 2);
    const QJsonArray results = o.value("results").toArray();
    QCOMPARE(results.size(), 5);
    const QStringList expected{"created", "already_present", "refused", "created", "refused"};
    // Results come back in the order of the batch and repeat each temp_id, so a client can pair
    // them either way. A refused entry must give a reason, and any other must carry a numbered
    // receipt, including the one that was already there.
    for (int i = 0; i < results.size(); ++i) {
        const QJsonObject e = results[i].toObject();
        QCOMPARE(e.value("temp_id").toString(), batch[i].toObject().value("temp_id").toString());
        QCOMPARE(e.value("status").toString(), expected[i]);
        if (expected[i] == "refused")
            QVERIFY(!e.value("error").toString().isEmpty());
        else
            QVERIFY(e.value("receipt")
                        .toObject()
                        .value("receipt_number")
                        .toString()
                        .startsWith("RCT-"));
    }
    QCOMPARE(receiptCount(), before + 3);

    // The same batch again creates nothing. The two entries created the first time have no
    // client_ref of their own, only a temp_id, and they must still be recognised: together with
    // the direct payment they make the 3 already present.
    const QJsonObject again = as("clerk").post("/api/receipts/batch/", batch).object();
    QCOMPARE(again.value("created").toInt(), 0);
    QCOMPARE(again.value("already_present").toInt(), 3);
    QCOMPARE(receiptCount(), before + 3);
}

// A refused entry in the middle of a batch must not use up a number. Six entries go in with the
// third one naming an unknown student, followed by a seventh that repeats the first.
void TstServerLedger::batchWithRefusedEntryNumbersTheOthersConsecutively()
{
    const int before = receiptCount();
    QJsonArray batch;
    for (int i = 0; i < 6; ++i) {
        QJsonObject data{{"student", i == 2 ? 999999 : m_student},
                         {"amount", 1 + i},
                         {"client_ref", QStringLiteral("run-%1").arg(i)}};
        batch.append(QJsonObject{{"temp_id", QStringLiteral("t%1").arg(i)}, {"data", data}});
    }
    // The same reference twice in one batch is one payment.
    batch.append(QJsonObject{
        {"temp_id", "t6"},
        {"data", QJsonObject{{"student", m_student}, {"amount", 1}, {"client_ref", "run-0"}}}});
    const QJsonObject o = as("clerk").post("/api/receipts/batch/", batch).object();
    QCOMPARE(o.value("created").toInt(), 5);
    QCOMPARE(o.value("refused").toInt(), 1);
    QCOMPARE(o.value("already_present").toInt(), 1);
    const QJsonArray results = o.value("results").toArray();
    QCOMPARE(results[2].toObject().value("status").toString(), QStringLiteral("refused"));
    // The repeat inside the batch must point to the very receipt made for its first entry, not
    // merely be reported as present.
    QCOMPARE(results[6].toObject().value("id"), results[0].toObject().value("id"));
    QList<int> numbers;
    // Skips index 2, the refused entry, and index 6, the repeat. The client_ref check also proves
    // that each result belongs to the entry at the same position.
    for (int i : {0, 1, 3, 4, 5}) {
        const QJsonObject receipt = results[i].toObject().value("receipt").toObject();
        QCOMPARE(receipt.value("client_ref").toString(), QStringLiteral("run-%1").arg(i));
        numbers.append(receipt.value("receipt_number").toString().mid(4).toInt());
    }
    // Compares with the first number of the run, not with a count. If the first entry gets 50, the
    // other four must get 51 to 54 in batch order, so no sorting is done here.
    for (int i = 1; i < numbers.size(); ++i)
        QCOMPARE(numbers[i], numbers[0] + i);
    QCOMPARE(receiptCount(), before + 5);
    // The stored receipts carry their references in the list too.
    const QJsonArray all = as("admin").get("/api/receipts/").array();
    QSet<QString> refs;
    for (const QJsonValue &v : all)
        refs.insert(v.toObject().value("client_ref").toString());
    for (int i : {0, 1, 3, 4, 5})
        QVERIFY(refs.contains(QStringLiteral("run-%1").arg(i)));
    // The refused entry must leave no trace, not even its reference. Otherwise a corrected resend
    // under the same reference could be taken for a repeat.
    QVERIFY(!refs.contains(QStringLiteral("run-2")));
}

void TstServerLedger::receiptRefusals_data()
{
    // Each row holds only the fields that receiptRefusals lays over a valid student and payment
    // method, and each should break one rule alone. The BUS row, for example, has a line of 5 for
    // an amount of 5, so the sum is right and only the fee code can be the cause.
    QTest::addColumn<QJsonObject>("extra");
    QTest::newRow("lines do not add up") << QJsonObject{
        {"amount", 50},
        {"receipt_type", "COMBINED"},
        {"fee_breakdown", QJsonArray{QJsonObject{{"type", "TUITION"}, {"amount", 20}}}}};
    QTest::newRow("combined without lines")
        << QJsonObject{{"amount", 50}, {"receipt_type", "COMBINED"}};
    QTest::newRow("unknown fee code") << QJsonObject{
        {"amount", 5}, {"fee_breakdown", QJsonArray{QJsonObject{{"type", "BUS"}, {"amount", 5}}}}};
    QTest::newRow("unknown bank") << QJsonObject{{"amount", 5}, {"bank", "4242"}};
    QTest::newRow("zero amount") << QJsonObject{{"amount", 0}};
    QTest::newRow("bad date") << QJsonObject{{"amount", 5}, {"date_paid", "yesterday"}};
}

void TstServerLedger::receiptRefusals()
{
    QFETCH(QJsonObject, extra);
    const int before = receiptCount();
    // The base has no amount, so each row has to bring one. Otherwise the refusal could come from
    // the missing amount and prove nothing about the rule named by the row.
    QJsonObject body{{"student", m_student}, {"payment_method", "cash"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body.insert(it.key(), it.value());
    const ApiReply r = as("clerk").post("/api/receipts/", body);
    QCOMPARE(r.status, 400);
    QVERIFY(!r.object().value("detail").toString().isEmpty());
    QCOMPARE(receiptCount(), before);
}

void TstServerLedger::invoiceGeneration_data()
{
    // The count is students times invoices per student. With two fee lines, one student gives 1
    // combined or 2 separate invoices, and the grade of three gives 3 or 6.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("separate");
    QTest::addColumn<int>("count");
    // Grade "G9" holds 3 students (made below); the school holds more.
    QTest::newRow("one student, combined") << "INDIVIDUAL" << false << 1;
    QTest::newRow("one student, per line") << "INDIVIDUAL" << true << 2;
    QTest::newRow("grade, combined") << "GRADE" << false << 3;
    QTest::newRow("grade, per line") << "GRADE" << true << 6;
}

void TstServerLedger::invoiceGeneration()
{
    QFETCH(QString, mode);
    QFETCH(bool, separate);
    QFETCH(int, count);
    // Static because Qt Test calls this function once for each data row. The three students are
    // made on the first call only; made anew for each row, the grade would hold six by the second
    // row and the expected counts would be wrong.
    static QList<qint64> grade9;
    if (grade9.isEmpty())
        for (int i = 0; i < 3; ++i)
            grade9.append(newStudent("G9", QStringLiteral("Grade9-%1").arg(i)));
    // The tuition line claims an amount of 1.0 although 2 x 150.25 is 300.50. A server that added
    // up the amounts it was sent would reach 50.50 per student, so the total check below would
    // catch it. The levy's price is sent as text, which must be accepted as well.
    const QJsonObject request{
        {"generation_mode", mode},
        {"student_id", mode == "INDIVIDUAL" ? QJsonValue(grade9.first()) : QJsonValue()},
        {"grade", mode == "GRADE" ? QJsonValue("G9") : QJsonValue()},
        {"due_date", "2030-01-31"},
        {"notes", "Term 1"},
        {"invoice_title", "Grade G9"},
        {"separate_invoices_per_fee_type", separate},
        // Each row bills the same students again on purpose.
        {"bill_again", true},
        {"line_items", QJsonArray{QJsonObject{{"fee_type_id", QJsonValue()},
                                              {"description", "Tuition"},
                                              {"quantity", 2},
                                              {"unit_price", 150.25},
                                              {"amount", 1.0}},
                                  QJsonObject{{"fee_type_id", QJsonValue()},
                                              {"description", "Levy"},
                                              {"quantity", 1},
                                              {"unit_price", "49.50"},
                                              {"amount", 49.5}}}},
        {"amount", 350},
        {"subtotal", 350},
        {"total_amount", 350}};
    const QJsonArray before = as("bursar").get("/api/invoices/").array();
    // Finds the highest invoice number in use, so that the new ones can be expected right after
    // it. With no invoices yet it stays 0 and the run must start at 1.
    int maxNumber = 0;
    for (const QJsonValue &v : before)
        maxNumber =
            std::max(maxNumber, v.toObject().value("invoice_number").toString().mid(4).toInt());
    const ApiReply r = as("bursar").post("/api/invoices/generate/", request);
    QCOMPARE(r.status, 201);
    QCOMPARE(r.object().value("count").toInt(), count);
    // Amounts are the server's own product: 2 x 150.25 + 49.50 = 350.00 per student.
    QCOMPARE(r.object().value("total_amount").toDouble(), 350.0 * (mode == "INDIVIDUAL" ? 1 : 3));
    QList<int> numbers;
    // The reply to a generation is not enough: each invoice is read back by id, through another
    // account, to check what was stored. A split invoice holds one line and a combined one both.
    // PENDING depends on a due date still ahead, since an unpaid invoice past its date reads
    // OVERDUE, as invoiceStatusRules shows.
    for (const QJsonValue &v : r.object().value("invoices").toArray()) {
        numbers.append(v.toObject().value("invoice_number").toString().mid(4).toInt());
        const QJsonObject full =
            as("clerk")
                .get("/api/invoices/" + QString::number(v.toObject().value("id").toInteger()) + "/")
                .object();
        QCOMPARE(full.value("due_date").toString(), QStringLiteral("2030-01-31"));
        QCOMPARE(full.value("line_items").toArray().size(), separate ? 1 : 2);
        QVERIFY(full.value("student").isObject());
        QCOMPARE(full.value("status").toString(), QStringLiteral("PENDING"));
    }
    std::sort(numbers.begin(), numbers.end());
    for (int i = 0; i < numbers.size(); ++i)
        QCOMPARE(numbers[i], maxNumber + 1 + i);
}

void TstServerLedger::generationIsIdempotent()
{
    // The repeat carries the same client_ref and must return the first reply again in full, with
    // 200 in place of 201. This differs from billing a student twice without a reference, which is
    // refused with 409 in the next test.
    const qint64 s = newStudent("G10");
    const QJsonObject request{
        {"generation_mode", "INDIVIDUAL"},
        {"student_id", s},
        {"grade", QJsonValue()},
        {"client_ref", "gen-1"},
        {"line_items", QJsonArray{QJsonObject{
                           {"description", "Tuition"}, {"quantity", 1}, {"unit_price", 100}}}}};
    const ApiReply a = as("bursar").post("/api/invoices/generate/", request);
    const ApiReply b = as("bursar").post("/api/invoices/generate/", request);
    QCOMPARE(a.status, 201);
    QCOMPARE(b.status, 200);
    QCOMPARE(b.object(), a.object());
    QCOMPARE(as("clerk").get("/api/students/" + QString::number(s) + "/invoices/").array().size(),
             1);
}

void TstServerLedger::generationRefusesBillingAStudentTwice()
{
    QList<qint64> grade;
    for (int i = 0; i < 3; ++i)
        grade.append(newStudent("G12", QStringLiteral("Twice-%1").arg(i)));
    // Builds the usual grade request and lets the caller replace or add fields; insert overwrites
    // a key that is there already. A switch to INDIVIDUAL leaves the grade in the body, so the
    // mode decides which of the two fields counts.
    const auto request = [&](const QJsonObject &extra) {
        QJsonObject r{
            {"generation_mode", "GRADE"},
            {"grade", "G12"},
            {"due_date", "2030-03-31"},
            {"line_items", QJsonArray{QJsonObject{{"description", "Tuition"}, {"unit_price", 410}},
                                      QJsonObject{{"description", "Levy"}, {"unit_price", 20}}}}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            r.insert(it.key(), it.value());
        return r;
    };
    const auto invoicesOf = [&](qint64 s) {
        return as("clerk").get("/api/students/" + QString::number(s) + "/invoices/").array().size();
    };
    // Bills one student of the three for tuition alone. The grade request that follows asks for
    // tuition and levy with the same due date, so one shared fee is enough to count as already
    // billed.
    const ApiReply first = as("bursar").post(
        "/api/invoices/generate/",
        request({{"generation_mode", "INDIVIDUAL"},
                 {"student_id", grade[0]},
                 {"line_items",
                  QJsonArray{QJsonObject{{"description", "Tuition"}, {"unit_price", 410}}}}}));
    QCOMPARE(first.status, 201);
    const QString firstNumber = first.object()
                                    .value("invoices")
                                    .toArray()
                                    .first()
                                    .toObject()
                                    .value("invoice_number")
                                    .toString();

    // The grade again: refused, naming who already has one, and nothing made.
    const ApiReply again = as("bursar").post("/api/invoices/generate/", request({}));
    QCOMPARE(again.status, 409);
    const QJsonArray billed = again.object().value("already_billed").toArray();
    QCOMPARE(billed.size(), 1);
    QCOMPARE(billed[0].toObject().value("student_id").toInteger(), grade[0]);
    // The name is given with the surname first, and both parts come from newStudent.
    QCOMPARE(billed[0].toObject().value("student_name").toString(),
             QStringLiteral("Twice-0 Chipo"));
    QCOMPARE(billed[0].toObject().value("invoice_number").toString(), firstNumber);
    QVERIFY(again.object().value("detail").toString().startsWith("1 of the 3 student(s)"));
    // The refusal covers the whole grade: students who had no invoice yet do not get one either,
    // until the caller says how to go on.
    QCOMPARE(invoicesOf(grade[1]), 0);

    // Going on for the others bills only them.
    const ApiReply others =
        as("bursar").post("/api/invoices/generate/", request({{"skip_already_billed", true}}));
    QCOMPARE(others.status, 201);
    // Two of the three are billed and the third is reported as skipped. The checks below confirm
    // that this student still has one invoice and that a second has gained one.
    QCOMPARE(others.object().value("count").toInt(), 2);
    QCOMPARE(others.object().value("skipped_already_billed").toInt(), 1);
    QCOMPARE(invoicesOf(grade[0]), 1);
    QCOMPARE(invoicesOf(grade[1]), 1);
    // Now every one of them has one: nothing is left to bill.
    QCOMPARE(as("bursar")
                 .post("/api/invoices/generate/", request({{"skip_already_billed", true}}))
                 .status,
             409);

    // Another due date or other fee types are another bill; a void invoice bills nobody.
    QCOMPARE(
        as("bursar").post("/api/invoices/generate/", request({{"due_date", "2030-06-30"}})).status,
        201);
    // A sports fee due on the original date passes although the whole grade has tuition and levy
    // for that date, so due date and fee have to match together before a bill counts as a
    // duplicate.
    QCOMPARE(as("bursar")
                 .post("/api/invoices/generate/",
                       request({{"line_items", QJsonArray{QJsonObject{{"description", "Sports"},
                                                                      {"unit_price", 5}}}}}))
                 .status,
             201);
    // Voids the first student's tuition invoice. What that student has left is a bill due in June
    // and one for sports, and neither matches tuition and levy due in March, so the next request
    // is free to bill again.
    QCOMPARE(as("bursar")
                 .patch("/api/invoices/" +
                            QString::number(first.object()
                                                .value("invoices")
                                                .toArray()
                                                .first()
                                                .toObject()
                                                .value("id")
                                                .toInteger()) +
                            "/",
                        QJsonObject{{"status", "VOID"}, {"void_reason", "Billed in error"}})
                 .status,
             200);
    // Sent three times in a row: the first is made because the earlier invoice is void, the second
    // is refused because of the one just made, and the third passes only because bill_again is
    // set.
    const QJsonObject single{{"generation_mode", "INDIVIDUAL"}, {"student_id", grade[0]}};
    QCOMPARE(as("bursar").post("/api/invoices/generate/", request(single)).status, 201);
    // Meant on purpose, a second bill is made.
    QCOMPARE(as("bursar").post("/api/invoices/generate/", request(single)).status, 409);
    QJsonObject meant = single;
    meant.insert("bill_again", true);
    QCOMPARE(as("bursar").post("/api/invoices/generate/", request(meant)).status, 201);
}

// Several bursars pressing Generate for the same grade at once: one bill per student.
void TstServerLedger::concurrentGenerationsBillOnce()
{
    // Every request has its own client_ref, so none can be answered as a repeat of another. The
    // duplicate check itself has to hold while the requests overlap: one answers 201 and the other
    // seven 409.
    QList<qint64> grade;
    for (int i = 0; i < 4; ++i)
        grade.append(newStudent("G13", QStringLiteral("Race-%1").arg(i)));
    ApiClient &api = as("bursar");
    const QString token =
        api.login("bursar", ServerProcess::defaultDemoPassword()).value("access").toString();
    QList<QNetworkReply *> replies;
    for (int i = 0; i < 8; ++i) {
        QNetworkRequest req(api.url("/api/invoices/generate/"));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        req.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        const QJsonObject body{{"generation_mode", "GRADE"},
                               {"grade", "G13"},
                               {"due_date", "2030-04-30"},
                               {"client_ref", QStringLiteral("race-%1").arg(i)},
                               {"line_items", QJsonArray{QJsonObject{{"description", "Tuition"},
                                                                     {"unit_price", 90}}}}};
        replies.append(api.network().post(req, QJsonDocument(body).toJson()));
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(replies.begin(), replies.end(),
                                         [](QNetworkReply *r) { return r->isFinished(); }),
                             30000);
    int made = 0, refused = 0;
    for (QNetworkReply *r : replies) {
        const int status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Adds the comparison as 0 or 1. A status other than 201 or 409 counts in neither total
        // and so fails the checks below.
        made += status == 201;
        refused += status == 409;
        r->deleteLater();
    }
    QCOMPARE(made, 1);
    QCOMPARE(refused, 7);
    // One accepted request is not proof enough, since a refused one might have billed part of the
    // grade first. Each student is therefore checked for exactly one invoice.
    for (const qint64 s : grade)
        QCOMPARE(
            as("clerk").get("/api/students/" + QString::number(s) + "/invoices/").array().size(),
            1);
}

void TstServerLedger::outstandingFollowsInvoicesAndReceipts()
{
    const qint64 s = newStudent("G11");
    const QString sid = QString::number(s);
    // Bills the student for one line and returns the invoice id. bill_again is needed because both
    // calls use the same fee and no due date. No quantity is sent, and the totals below hold only
    // if it is then taken as 1.
    auto generate = [&](double price) {
        return as("bursar")
            .post("/api/invoices/generate/",
                  QJsonObject{{"generation_mode", "INDIVIDUAL"},
                              {"student_id", s},
                              {"bill_again", true},
                              {"line_items", QJsonArray{QJsonObject{{"description", "Fees"},
                                                                    {"unit_price", price}}}}})
            .object()
            .value("invoices")
            .toArray()
            .first()
            .toObject()
            .value("id")
            .toInteger();
    };
    const qint64 first = generate(300);
    const qint64 second = generate(110);
    const qint64 receipt = pay(s, 350.10).value("id").toInteger();

    // Asks the server to work the balance out afresh on each call, so every check below sees the
    // effect of the change just before it.
    auto outstanding = [&] {
        return as("clerk")
            .post("/api/students/" + sid + "/recalculate-outstanding/", QJsonValue())
            .object();
    };
    // 300 + 110 invoiced less 350.10 paid leaves 59.90. The payment first settles the invoice of
    // 300, and the remaining 50.10 goes to the second, which stays PARTIAL.
    QCOMPARE(outstanding().value("outstanding_balance").toDouble(), 59.9);
    QCOMPARE(outstanding().value("total_invoiced").toDouble(), 410.0);
    // Payments cover the oldest invoice first.
    const QJsonObject inv1 =
        as("clerk").get("/api/invoices/" + QString::number(first) + "/").object();
    const QJsonObject inv2 =
        as("clerk").get("/api/invoices/" + QString::number(second) + "/").object();
    QCOMPARE(inv1.value("paid_amount").toDouble(), 300.0);
    QCOMPARE(inv1.value("status").toString(), QStringLiteral("PAID"));
    QCOMPARE(inv2.value("paid_amount").toDouble(), 50.1);
    QCOMPARE(inv2.value("status").toString(), QStringLiteral("PARTIAL"));
    // The checks inside the loop run only for this student's row. Without the flag, a report that
    // left the student out would pass unnoticed.
    bool found = false;
    for (const QJsonValue &v : as("clerk").get("/api/reports/outstanding-balances/").array()) {
        if (v.toObject().value("student_id").toInteger() == s) {
            found = true;
            QCOMPARE(v.toObject().value("outstanding_balance").toDouble(), 59.9);
            QCOMPARE(v.toObject().value("total_paid").toDouble(), 350.1);
        }
    }
    QVERIFY(found);
    const QJsonObject report = as("clerk").get("/api/students/" + sid + "/report/").object();
    QCOMPARE(report.value("receipts_count").toInt(), 1);
    QCOMPARE(report.value("receipts_total").toDouble(), 350.1);
    QCOMPARE(report.value("last_payment").toString(), QDate::currentDate().toString(Qt::ISODate));

    // Voiding the second invoice takes its 110 off the bill while the payment stays: 300 - 350.10
    // = -50.10, so the balance may go below zero. Voiding the receipt as well brings it back to
    // 300. Invoices take "VOID" with a void_reason, receipts "void" with a reason.
    QCOMPARE(as("bursar")
                 .patch("/api/invoices/" + QString::number(second) + "/",
                        QJsonObject{{"status", "VOID"}, {"void_reason", "Duplicate"}})
                 .status,
             200);
    QCOMPARE(outstanding().value("outstanding_balance").toDouble(), -50.1); // paid ahead
    QCOMPARE(as("bursar")
                 .patch("/api/receipts/" + QString::number(receipt) + "/",
                        QJsonObject{{"status", "void"}, {"reason", "Taken in error"}})
                 .status,
             200);
    QCOMPARE(outstanding().value("outstanding_balance").toDouble(), 300.0);
    // A receipt that is void already cannot be voided again; the repeat answers 409 instead of
    // passing quietly.
    QCOMPARE(as("bursar")
                 .patch("/api/receipts/" + QString::number(receipt) + "/",
                        QJsonObject{{"status", "void"}, {"reason", "Taken in error"}})
                 .status,
             409);
}

void TstServerLedger::invoiceStatusRules()
{
    // This adds a fourth student to grade G12. generationRefusesBillingAStudentTwice counts on
    // exactly three there, so it has to run first.
    const qint64 s = newStudent("G12");
    // Sent to the path without the /api prefix, with amount, student and the paid flag all as
    // text, and all of it has to be accepted. The caller's own invoice number comes back as the
    // reference. The due date lies in the past, so the unpaid invoice reads OVERDUE without anyone
    // setting that status.
    const qint64 inv = as("bursar")
                           .post("/invoices/", QJsonObject{{"invoice_number", "MY-1"},
                                                           {"amount", "80"},
                                                           {"student", QString::number(s)},
                                                           {"issued_date", "2025-01-10"},
                                                           {"due_date", "2025-02-10"},
                                                           {"paid", "false"}})
                           .object()
                           .value("id")
                           .toInteger();
    QVERIFY(inv > 0);
    const QString path = "/api/invoices/" + QString::number(inv) + "/";
    QCOMPARE(as("clerk").get(path).object().value("status").toString(), QStringLiteral("OVERDUE"));
    QCOMPARE(as("clerk").get(path).object().value("reference").toString(), QStringLiteral("MY-1"));
    // The clerk may not void an invoice, hence 403. The next refusal is 400 instead, because
    // marking an invoice paid by hand is wrong as a request whoever sends it; the bursar gets the
    // same answer when creating one as paid.
    QCOMPARE(as("clerk").patch(path, QJsonObject{{"status", "VOID"}}).status, 403);
    // Only receipts make an invoice paid.
    QCOMPARE(as("clerk").patch(path, QJsonObject{{"status", "PAID"}}).status, 400);
    QCOMPARE(as("clerk").get(path).object().value("paid").toBool(), false);
    QCOMPARE(
        as("bursar")
            .post("/invoices/",
                  QJsonObject{{"amount", "80"}, {"student", QString::number(s)}, {"paid", "true"}})
            .status,
        400);
    QCOMPARE(as("clerk").patch(path, QJsonObject{{"status", "BOGUS"}}).status, 400);
    QCOMPARE(as("bursar")
                 .patch(path, QJsonObject{{"status", "VOID"}, {"void_reason", "Entered in error"}})
                 .status,
             200);
    // Voiding is final: even the bursar, who was allowed to void the invoice, cannot bring it back
    // to PENDING.
    QCOMPARE(as("bursar").patch(path, QJsonObject{{"status", "PENDING"}}).status, 409);
    bool listed = false;
    for (const QJsonValue &v : as("clerk").get("invoices/").array())
        listed |=
            v.toObject().value("id").toInteger() == inv && v.toObject().value("paid") == false;
    QVERIFY(listed);
    // Both ends of the range count, so a single day finds the invoice issued on it. The void
    // invoice is still listed, and no other test issues one on that date.
    QCOMPARE(
        as("clerk").get("/api/invoices/?start_date=2025-01-10&end_date=2025-01-10").array().size(),
        1);
}

void TstServerLedger::depositMatching()
{
    const qint64 s = newStudent("G13");
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // Makes a receipt paid into the shared bank, which is what allows it to be matched to a
    // deposit there. The bank id goes as text here and as a number in the deposit below; both
    // forms must work.
    auto bankPay = [&](double amount) {
        return as("clerk")
            .post("/api/receipts/", QJsonObject{{"student", s},
                                                {"amount", amount},
                                                {"payment_method", "bank_transfer"},
                                                {"bank", QString::number(m_bank)},
                                                {"bank_reference", "T1"}})
            .object()
            .value("id")
            .toInteger();
    };
    // 40 and 60 add up to the deposit of 100.00, so matching one of them leaves it PARTIAL and
    // matching both makes it MATCHED.
    const qint64 r1 = bankPay(40);
    const qint64 r2 = bankPay(60);
    const ApiReply dep =
        as("bursar").post("/api/bank-deposits/", QJsonObject{{"bank", m_bank},
                                                             {"deposit_date", today},
                                                             {"amount", "100.00"},
                                                             {"reference", "SLIP-9"},
                                                             {"notes", ""}});
    QCOMPARE(dep.status, 201);
    QCOMPARE(dep.object().value("matched_receipts_count").toInt(), 0);
    const QString did = QString::number(dep.object().value("id").toInteger());

    QSet<qint64> unmatched;
    for (const QJsonValue &v :
         as("bursar")
             .get(QStringLiteral("/api/receipts/unmatched/?bank=%1&date=%2").arg(m_bank).arg(today))
             .array())
        unmatched.insert(v.toObject().value("id").toInteger());
    // Checks only that both are listed, not how many there are, so other unmatched receipts of the
    // same bank and day do no harm.
    QVERIFY(unmatched.contains(r1) && unmatched.contains(r2));

    const ApiReply m1 = as("bursar").post("/api/bank-deposits/" + did + "/match-receipts/",
                                          QJsonObject{{"receipt_ids", QJsonArray{r1}}});
    QCOMPARE(m1.status, 200);
    QCOMPARE(m1.object().value("status").toString(), QStringLiteral("PARTIAL"));
    // Sends r1 again although it is on this deposit already. That is accepted and not counted
    // twice: the result is 2 receipts and 100.00, not 3 and 140.00.
    const ApiReply m2 = as("bursar").post("/api/bank-deposits/" + did + "/match-receipts/",
                                          QJsonObject{{"receipt_ids", QJsonArray{r1, r2}}});
    QCOMPARE(m2.object().value("matched_receipts_count").toInt(), 2);
    QCOMPARE(m2.object().value("matched_receipts_total").toDouble(), 100.0);
    QCOMPARE(m2.object().value("status").toString(), QStringLiteral("MATCHED"));
    QCOMPARE(as("bursar").get("/api/bank-deposits/" + did + "/receipts/").array().size(), 2);

    // A receipt already on one deposit cannot go on another; nothing of the request is applied.
    const qint64 r3 = bankPay(5);
    const QString other =
        QString::number(as("bursar")
                            .post("/api/bank-deposits/",
                                  QJsonObject{{"bank", QString::number(m_bank)}, {"amount", 5}})
                            .object()
                            .value("id")
                            .toInteger());
    // The free receipt r3 comes before the taken r1. A server that applied the ids one by one
    // until it met the clash would leave r3 on the deposit, and the check for an empty list would
    // show it.
    const ApiReply clash = as("bursar").post("/api/bank-deposits/" + other + "/match-receipts/",
                                             QJsonObject{{"receipt_ids", QJsonArray{r3, r1}}});
    QCOMPARE(clash.status, 409);
    QCOMPARE(as("bursar").get("/api/bank-deposits/" + other + "/receipts/").array().size(), 0);
    bool listed = false;
    for (const QJsonValue &v :
         as("bursar").get("/api/bank-deposits/?start_date=" + today + "&end_date=" + today).array())
        listed |= QString::number(v.toObject().value("id").toInteger()) == did;
    QVERIFY(listed);
}

void TstServerLedger::reportsAndDashboards()
{
    ApiClient &api = as("bursar");
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // The category starts like a spreadsheet formula on purpose; the CSV part of this test looks
    // for it again. The amount of 12.34 must be the only expense in the cashbook so far, as the
    // totals below are compared with it exactly.
    QVERIFY(api.post("/api/cashbook/transactions/", QJsonObject{{"transaction_type", "EXPENSE"},
                                                                {"category", "=HYPERLINK(\"x\")"},
                                                                {"amount", 12.34},
                                                                {"date", today}})
                .status == 201);
    const QJsonObject tb = api.get("/api/reports/trial-balance/?date_to=" + today).object();
    QCOMPARE(tb.value("balanced").toBool(), true);
    QCOMPARE(tb.value("total_debits").toDouble(), tb.value("total_credits").toDouble());
    const QJsonArray receipts =
        api.get("/api/reports/master-receipt-book/?start_date=" + today + "&end_date=" + today)
            .array();
    // Sums whole cents, rounding each amount first, so that small binary errors in the decimals
    // cannot build up. Only receipts with status "used" count, which leaves out the one voided in
    // outstandingFollowsInvoicesAndReceipts.
    long long cents = 0;
    for (const QJsonValue &v : receipts)
        if (v.toObject().value("status").toString() == "used")
            cents += qRound64(v.toObject().value("amount").toDouble() * 100);
    // The trial balance has an end date but no start date, while the sum covers today alone. The
    // two agree only because the receipts of this run are all dated today.
    QCOMPARE(qRound64(tb.value("receipts_total").toDouble() * 100), cents);
    QCOMPARE(tb.value("cashbook_expense_total").toDouble(), 12.34);
    QVERIFY(tb.value("accounts").toArray().size() >= 4);

    const QJsonObject flow =
        api.get("/api/reports/cash-flow/?date_from=" + today + "&date_to=" + today).object();
    QCOMPARE(qRound64(flow.value("inflows").toDouble() * 100), cents);
    QCOMPARE(flow.value("outflows").toDouble(), 12.34);
    QCOMPARE(qRound64(flow.value("net_cash_flow").toDouble() * 100), cents - 1234);

    const QJsonObject notes =
        api.get("/api/reports/annexures/?format=json&date_from=" + today + "&date_to=" + today)
            .object();
    // Passing the key as the message makes a failure name the note that is missing.
    for (const char *key :
         {"note_1_revenue", "note_2_expenses", "note_3_ar_aging", "note_4_invoices"})
        QVERIFY2(notes.value(key).isObject(), key);
    const ApiReply csv = api.get("/api/reports/annexures/?format=csv");
    QCOMPARE(csv.status, 200);
    QVERIFY(csv.header("Content-Type").startsWith("text/csv"));
    QString text;
    QVERIFY(korvane::decodeUtf8Strict(csv.body, &text));
    const korvane::CsvParseResult parsed = korvane::parseCsv(text);
    QVERIFY2(parsed.ok, qPrintable(parsed.error));
    bool escaped = false;
    // The category sits in the second of three columns. No cell there may begin with an equals
    // sign, which a spreadsheet would run as a formula; the one entered above must appear with an
    // apostrophe in front. The flag proves that its row was really in the export.
    for (const QStringList &row : parsed.rows) {
        QCOMPARE(row.size(), 3);
        QVERIFY(!row[1].startsWith('='));
        escaped |= row[1] == "'=HYPERLINK(\"x\")";
    }
    QVERIFY(escaped);

    const QJsonObject clerk = as("clerk").get("/api/dashboard/clerk/").object();
    QVERIFY(clerk.value("collections_today").toObject().contains("SPECIAL_LEVY"));
    // This needs the batch test to have run on the same server and the same day. That batch was
    // sent twice, so a figure of 20 would mean the repeat had been counted as well. Any new test
    // that takes a GPF payment earlier in the run changes this number.
    QCOMPARE(clerk.value("collections_today").toObject().value("GPF").toDouble(),
             10.0); // the batch's line
    QVERIFY(clerk.value("recent_receipts").toArray().size() <= 10);
    const QJsonObject bursar = api.get("/api/dashboard/bursar/").object();
    QCOMPARE(qRound64(bursar.value("receipts_today_amount").toDouble() * 100), cents);
    // Adds cash and bank together, so a receipt put on the wrong side would not show here. How
    // money is split between them is checked in cashOrBankFollowsMethodAndBank.
    QCOMPARE(qRound64((bursar.value("cash_on_hand").toDouble() +
                       bursar.value("bank_balance").toDouble()) *
                      100),
             cents - 1234);
    // Income is compared without taking off the 12.34 of expenses, unlike the cash position above.
    const QJsonObject admin = as("admin").get("/api/dashboard/admin/").object();
    QCOMPARE(qRound64(admin.value("total_income").toDouble() * 100), cents);
    QCOMPARE(admin.value("total_students").toInt(),
             int(as("admin").get("/api/students/").array().size()));
}

void TstServerLedger::cashOrBankFollowsMethodAndBank()
{
    ApiClient &api = as("bursar");
    // Reads both balances in whole cents. The earlier tests have left money on both sides, so only
    // the difference between two readings says anything about the entries made here.
    auto position = [&] {
        const QJsonObject d = api.get("/api/dashboard/bursar/").object();
        return std::pair{qRound64(d.value("cash_on_hand").toDouble() * 100),
                         qRound64(d.value("bank_balance").toDouble() * 100)};
    };
    const auto [cash0, bank0] = position();
    auto receipt = [&](double amount, const char *method, QJsonValue bank) {
        const ApiReply r =
            as("clerk").post("/api/receipts/", QJsonObject{{"student", m_student},
                                                           {"amount", amount},
                                                           {"payment_method", method},
                                                           {"bank", bank}});
        // A failed check inside a lambda returns from the lambda alone. The failure is recorded,
        // but the test goes on with the next receipt.
        QCOMPARE(r.status, 201);
    };
    // Each amount is double the one before, so no two sums of them are alike and a receipt on the
    // wrong side shows up by its size. Cash gets 1 + 16 = 17.00 and the bank 2 + 4 + 8 = 14.00.
    // The two cheques differ only in whether they name a bank.
    receipt(1, "cash", QJsonValue::Null);          // cash
    receipt(2, "cheque", QString::number(m_bank)); // names a bank: bank
    receipt(4, "ecocash", QJsonValue::Null);       // bank
    receipt(8, "bank_transfer", QJsonValue::Null); // bank
    receipt(16, "cheque", QJsonValue::Null);       // cash
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    auto entry = [&](const char *type, double amount, const char *method) {
        QJsonObject body{{"transaction_type", type},
                         {"category", "General"},
                         {"amount", amount},
                         {"date", today}};
        // With a null method the field is not sent at all, which tests the default: such an entry
        // counts as cash.
        if (method)
            body.insert("payment_method", method);
        QCOMPARE(api.post("/api/cashbook/transactions/", body).status, 201);
    };
    entry("EXPENSE", 0.32, "BANK_TRANSFER"); // bank, in any letter case
    entry("EXPENSE", 0.64, nullptr);         // cash
    entry("BANK_CHARGE", 1.28, "cash");      // bank charges always leave the bank
    entry("INCOME", 2.56, "ecocash");        // bank
    const auto [cash1, bank1] = position();
    // In cents, cash rises by 1700 less the 64 of the entry without a method, 1636 in all. The
    // bank rises by 1400, less the transfer of 32 and the charge of 128, plus the income of 256,
    // which makes 1496.
    QCOMPARE(cash1 - cash0, 1700 - 64);
    QCOMPARE(bank1 - bank0, 1400 - 32 - 128 + 256);
}

// Starts a core application without a GUI, which is enough for the event loop that the network
// requests need, so the test can run on a machine without a display.
QTEST_GUILESS_MAIN(TstServerLedger)
#include "tst_server_ledger.moc"
