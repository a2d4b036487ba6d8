// Many schools on one server, over real HTTP: a user of one school neither sees nor changes
// another school's records (answered exactly as a missing record), each school's lists,
// reports and numbering are its own, and a file of the schema before schools upgrades with
// its records in school 1.
#include "sample_slips.h"
#include "server_process.h"

#include "core/money.h"

#include "storage.h"

#include <QDate>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace korvane::test;

namespace {

const QString kPw = ServerProcess::defaultDemoPassword();

// An answer without an id, such as a refusal, gives 0, since QJsonValue falls back to 0 for a
// missing value. initTestCase() relies on this to see that a record was not made.
qint64 idOf(const ApiReply &r)
{
    return r.object().value(QStringLiteral("id")).toInteger();
}

// The records one school makes for the tests, by the school's bursar.
struct SchoolRecords {
    qint64 student = 0, bank = 0, receipt = 0, invoice = 0, deposit = 0, feeType = 0, expense = 0,
           upload = 0;
};

// Makes the student and the bank before the records that name them by id. The tag goes into the
// names so that a list can be searched for the other school's records, while the admission number
// is the same in both schools. The amounts are counted later: 40 received, 12 spent, and 100
// billed, which leaves the student owing 60 and so present among the outstanding balances.
SchoolRecords makeRecords(ApiClient &bursar, const QString &tag)
{
    SchoolRecords r;
    r.student = idOf(bursar.post("/api/students/", QJsonObject{{"surname", "Moyo " + tag},
                                                               {"name", "Tariro"},
                                                               {"grade", "3"},
                                                               {"admission_number", "A-100"}}));
    r.bank = idOf(bursar.post("/api/banks/", QJsonObject{{"name", "Bank " + tag}}));
    r.feeType = idOf(bursar.post("/api/fee-types/",
                                 QJsonObject{{"name", "Tuition " + tag}, {"default_amount", 100}}));
    r.receipt = idOf(bursar.post("/api/receipts/", QJsonObject{{"student", r.student},
                                                               {"amount", 40},
                                                               {"payment_method", "cash"},
                                                               {"date_paid", "2026-01-05"}}));
    r.invoice = idOf(bursar.post(
        "/invoices/",
        QJsonObject{{"student", r.student}, {"amount", 100}, {"issued_date", "2026-01-02"}}));
    r.deposit = idOf(bursar.post(
        "/api/bank-deposits/",
        QJsonObject{{"bank", r.bank}, {"amount", "40.00"}, {"deposit_date", "2026-01-06"}}));
    r.expense = idOf(bursar.post("/api/expenses/", QJsonObject{{"amount", 12},
                                                               {"category", "Supplies"},
                                                               {"description", "Chalk " + tag},
                                                               {"date", "2026-01-03"}}));
    r.upload = idOf(bursar.upload("/api/uploads/", "slip.pdf", samplePdf(tag.toUtf8())));
    return r;
}

// Takes one field of each object, in the answer's order. Going through QVariant turns numbers into
// text too, so ids can be compared as strings; a missing field gives an empty string and not a
// shorter list.
QStringList texts(const QJsonArray &a, const QString &key)
{
    QStringList out;
    for (const QJsonValue &v : a)
        out << v.toObject().value(key).toVariant().toString();
    return out;
}

} // namespace

class TstServerSchools : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs these in order on the one server that initTestCase() starts, and records stay
    // between cases. listsAndReportsHoldTheSchoolsOwn() counts exact totals, so a case before it
    // must leave school 2 as it was; numbersStartAtOneInEachSchoolWithoutGaps() comes after it
    // because its extra receipts would raise the 40 received to 49. The last three cases start
    // servers of their own.
    void initTestCase();
    void anotherSchoolsRecordIsAsMissing_data();
    void anotherSchoolsRecordIsAsMissing();
    void referencesInABodyMustBeOfTheSchool_data();
    void referencesInABodyMustBeOfTheSchool();
    void anEntryNamingAnotherSchoolIsTheCallersOwn();
    void listsAndReportsHoldTheSchoolsOwn();
    void numbersStartAtOneInEachSchoolWithoutGaps();
    void anOldFileUpgradesIntoSchoolOne();
    void aReferenceOfTwoUsersUpgradesToItsFirstRecord();
    void anOldFileIsBookedInTheLedgerInDateOrder();

private:
    // What school 1's bursar reads of school 1's records: must not change by school 2's hand.
    QList<QByteArray> schoolOneSnapshot();

    ServerProcess m_server;
    std::unique_ptr<ApiClient> m_bursar1, m_bursar2, m_clerk2;
    SchoolRecords m_one, m_two;
    QString m_schoolTwo;
};

void TstServerSchools::initTestCase()
{
    // The counts and numbers in later cases need schools that hold accounts and no other records
    // to begin with: one student, one deposit, and a first receipt numbered 1.
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only", "--demo-schools", "2"}),
             m_server.output().constData());
    m_bursar1 = std::make_unique<ApiClient>(m_server.baseUrl());
    m_bursar2 = std::make_unique<ApiClient>(m_server.baseUrl());
    m_clerk2 = std::make_unique<ApiClient>(m_server.baseUrl());
    // School 1 must be the first bursar's, since later cases send "1" as the school that is not
    // the caller's. The second school's id is read from the login and only has to differ.
    QCOMPARE(m_bursar1->login("bursar", kPw).value("school_id").toString(), QStringLiteral("1"));
    const QString two = m_bursar2->login("bursar2", kPw).value("school_id").toString();
    m_schoolTwo = two;
    QVERIFY(!two.isEmpty() && two != QStringLiteral("1"));
    QCOMPARE(m_clerk2->login("clerk2", kPw).value("school_id").toString(), two);
    m_one = makeRecords(*m_bursar1, "One");
    m_two = makeRecords(*m_bursar2, "Two");
    // An id of 0 would make a later case ask for a missing record and pass without touching a
    // foreign one, so each record must exist here.
    for (const SchoolRecords &r : {m_one, m_two}) {
        for (const qint64 id :
             {r.student, r.bank, r.receipt, r.invoice, r.deposit, r.feeType, r.expense, r.upload})
            QVERIFY(id > 0);
    }
    // The same admission number and the same slip bytes are each school's own.
    QVERIFY(m_one.upload != m_two.upload);
}

// Reads seven records one by one, then the receipts, the invoices and the school's settings.
// Status and body are kept as raw bytes, so a change in a single field, an added receipt or a
// record that has vanished makes two snapshots differ.
QList<QByteArray> TstServerSchools::schoolOneSnapshot()
{
    QList<QByteArray> out;
    for (const QString &path :
         {QStringLiteral("/api/students/%1/").arg(m_one.student),
          QStringLiteral("/api/receipts/%1/").arg(m_one.receipt),
          QStringLiteral("/api/invoices/%1/").arg(m_one.invoice),
          QStringLiteral("/api/bank-deposits/%1/").arg(m_one.deposit),
          QStringLiteral("/api/banks/%1/").arg(m_one.bank),
          QStringLiteral("/api/fee-types/%1/").arg(m_one.feeType),
          QStringLiteral("/api/expenses/%1/").arg(m_one.expense), QStringLiteral("/api/receipts/"),
          QStringLiteral("/invoices/"), QStringLiteral("/api/school-settings/")}) {
        const ApiReply r = m_bursar1->get(path);
        out << QByteArray::number(r.status) + ' ' + r.body;
    }
    return out;
}

// The user in a row should be one whose role may make the request: a refusal for the role would
// not be the 404 that the case expects, and would say nothing about schools.
void TstServerSchools::anotherSchoolsRecordIsAsMissing_data()
{
    QTest::addColumn<QString>("who"); // of school 2
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path"); // %1: the record of school 1, or a missing id
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("body");

    const auto row = [](const char *name, const char *who, const char *method, const char *path,
                        const char *record, const char *body = "") {
        QTest::newRow(name) << QString::fromLatin1(who) << QByteArray(method)
                            << QString::fromLatin1(path) << QString::fromLatin1(record)
                            << QByteArray(body);
    };
    row("read student", "clerk", "GET", "/api/students/%1/", "student");
    row("edit student", "clerk", "PATCH", "/api/students/%1/", "student", R"({"name":"X"})");
    row("replace student", "clerk", "PUT", "/api/students/%1/", "student",
        R"({"surname":"X","name":"Y","grade":"1"})");
    row("student report", "clerk", "GET", "/api/students/%1/report/", "student");
    row("student invoices", "clerk", "GET", "/api/students/%1/invoices/", "student");
    row("recalculate", "clerk", "POST", "/api/students/%1/recalculate-outstanding/", "student",
        "{}");
    row("read receipt", "clerk", "GET", "/api/receipts/%1/", "receipt");
    row("void receipt", "bursar", "PATCH", "/api/receipts/%1/", "receipt",
        R"({"status":"void","reason":"x"})");
    row("ask for a void", "clerk", "POST", "/api/receipts/%1/void-request/", "receipt",
        R"({"reason":"x"})");
    row("read invoice", "clerk", "GET", "/api/invoices/%1/", "invoice");
    row("void invoice", "bursar", "PATCH", "/api/invoices/%1/", "invoice",
        R"({"status":"VOID","void_reason":"x"})");
    row("invoice notes", "clerk", "PATCH", "/api/invoices/%1/", "invoice", R"({"notes":"x"})");
    row("read deposit", "clerk", "GET", "/api/bank-deposits/%1/", "deposit");
    row("deposit receipts", "clerk", "GET", "/api/bank-deposits/%1/receipts/", "deposit");
    row("match onto deposit", "bursar", "POST", "/api/bank-deposits/%1/match-receipts/", "deposit",
        R"({"receipt_ids":[1]})");
    row("read bank", "clerk", "GET", "/api/banks/%1/", "bank");
    row("rename bank", "bursar", "PATCH", "/api/banks/%1/", "bank", R"({"name":"Mine"})");
    row("remove bank", "bursar", "DELETE", "/api/banks/%1/", "bank");
    row("read fee type", "clerk", "GET", "/api/fee-types/%1/", "feeType");
    row("edit fee type", "bursar", "PATCH", "/api/fee-types/%1/", "feeType", R"({"name":"X"})");
    row("read expense", "clerk", "GET", "/api/expenses/%1/", "expense");
    row("edit expense", "bursar", "PATCH", "/api/expenses/%1/", "expense", R"({"amount":1})");
    row("delete expense", "bursar", "DELETE", "/api/expenses/%1/", "expense");
    row("read upload", "bursar", "GET", "/api/uploads/%1/", "upload");
    row("disable user", "admin", "PATCH", "/api/users/%1/", "user", R"({"is_active":false})");
}

// The record of school 1 answers exactly as a record that does not exist: 404 with the same
// body, never 403 (which would tell that it exists), and school 1's records stay as they were.
void TstServerSchools::anotherSchoolsRecordIsAsMissing()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, record);
    QFETCH(QByteArray, body);
    // The keys must match the record column. QHash answers 0 for an unknown name, and id 0 would
    // be one more missing record instead of school 1's.
    QHash<QString, qint64> ids{{"student", m_one.student}, {"receipt", m_one.receipt},
                               {"invoice", m_one.invoice}, {"deposit", m_one.deposit},
                               {"bank", m_one.bank},       {"feeType", m_one.feeType},
                               {"expense", m_one.expense}, {"upload", m_one.upload}};
    ApiClient admin2(m_server.baseUrl());
    // Only the user row needs an administrator, so the login is made for it alone. The target is
    // school 1's clerk, whose id comes from the answer to that clerk's own login.
    if (who == QLatin1String("admin")) {
        admin2.login("admin2", kPw);
        ids.insert("user",
                   ApiClient(m_server.baseUrl()).login("clerk", kPw).value("user_id").toInteger());
    }
    ApiClient &api = who == QLatin1String("clerk")   ? *m_clerk2
                     : who == QLatin1String("admin") ? admin2
                                                     : *m_bursar2;
    const QList<QPair<QByteArray, QByteArray>> json{{"Content-Type", "application/json"}};
    const QList<QByteArray> before = schoolOneSnapshot();
    // The expected body is not written down but fetched: the same method and body go first to an
    // id taken to be unused, then to school 1's record. The rename row, for one, sends its PATCH
    // to /api/banks/99999999/ and then to school 1's bank. The two answers must match byte for
    // byte, so any wording that gave the record away would show.
    const ApiReply missing = api.send(method, path.arg(99999999), body, json);
    const ApiReply other = api.send(method, path.arg(ids.value(record)), body, json);
    QCOMPARE(other.status, 404);
    QCOMPARE(other.body, missing.body);
    QCOMPARE(schoolOneSnapshot(), before);
}

// Each row holds one reference to a record of school 1 and no other foreign one, so the field
// named in the refusal must be that one.
void TstServerSchools::referencesInABodyMustBeOfTheSchool_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body"); // "$student", "$bank", ... name school 1's records
    QTest::addColumn<QString>("field");    // named in the refusal
    QTest::newRow("receipt for its student")
        << "/api/receipts/" << QJsonObject{{"student", "$student"}, {"amount", 10}} << "student";
    // The student is the caller's own, and the bank is what must be refused. With "$student" here
    // the refusal could come for the student before the bank was looked at.
    QTest::newRow("receipt into its bank") << "/api/receipts/"
                                           << QJsonObject{{"student", "$own"},
                                                          {"amount", 10},
                                                          {"payment_method", "bank_transfer"},
                                                          {"bank", "$bank"}}
                                           << "bank";
    QTest::newRow("invoice for its student")
        << "/invoices/" << QJsonObject{{"student", "$student"}, {"amount", 10}} << "student";
    // The foreign id sits inside an object in an array, yet the refusal is expected to begin with
    // the outer field, line_items.
    QTest::newRow("invoices of its fee type")
        << "/api/invoices/generate/"
        << QJsonObject{{"generation_mode", "INDIVIDUAL"},
                       {"student_id", "$own"},
                       {"line_items",
                        QJsonArray{QJsonObject{{"fee_type_id", "$feeType"}, {"unit_price", 5}}}}}
        << "line_items";
    QTest::newRow("invoices for its student")
        << "/api/invoices/generate/"
        << QJsonObject{{"generation_mode", "INDIVIDUAL"},
                       {"student_id", "$student"},
                       {"line_items",
                        QJsonArray{QJsonObject{{"description", "Fee"}, {"unit_price", 5}}}}}
        << "student_id";
    QTest::newRow("deposit into its bank")
        << "/api/bank-deposits/" << QJsonObject{{"bank", "$bank"}, {"amount", "5.00"}} << "bank";
}

// A reference in a body to another school's record is refused as a reference to a missing
// one (400 naming the field), and nothing is stored in either school.
void TstServerSchools::referencesInABodyMustBeOfTheSchool()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(QString, field);
    // The marks start with "$" so that an ordinary value such as "INDIVIDUAL" is not taken for
    // one. "$own" is school 2's student; the others are school 1's records.
    const QHash<QString, qint64> ids{{"$student", m_one.student},
                                     {"$bank", m_one.bank},
                                     {"$feeType", m_one.feeType},
                                     {"$own", m_two.student}};
    // Returns a copy of the body with the marks replaced by ids; other strings, and numbers, pass
    // unchanged. The type is spelled out as std::function because the lambda calls itself for the
    // members of objects and arrays. In the line_items row it goes from object to array to object
    // before it meets "$feeType".
    const std::function<QJsonValue(const QJsonValue &)> fill = [&](const QJsonValue &v) {
        if (v.isString() && ids.contains(v.toString()))
            return QJsonValue(ids.value(v.toString()));
        if (v.isObject()) {
            QJsonObject o = v.toObject();
            for (auto it = o.begin(); it != o.end(); ++it)
                it.value() = fill(it.value());
            return QJsonValue(o);
        }
        if (v.isArray()) {
            QJsonArray a;
            for (const QJsonValue &e : v.toArray())
                a.append(fill(e));
            return QJsonValue(a);
        }
        return v;
    };
    const QList<QByteArray> before = schoolOneSnapshot();
    // The caller's own lists are compared as well, since a request refused with 400 could still
    // have left a record behind in school 2.
    const QByteArray twoBefore = m_bursar2->get("/api/receipts/").body +
                                 m_bursar2->get("/invoices/").body +
                                 m_bursar2->get("/api/bank-deposits/").body;
    const ApiReply r = m_bursar2->post(path, fill(body));
    QCOMPARE(r.status, 400);
    QVERIFY2(r.object().value("detail").toString().startsWith(field), r.body.constData());
    QCOMPARE(schoolOneSnapshot(), before);
    QCOMPARE(m_bursar2->get("/api/receipts/").body + m_bursar2->get("/invoices/").body +
                 m_bursar2->get("/api/bank-deposits/").body,
             twoBefore);
}

// A client may name a school in a cashbook entry; the entry is stored in the caller's school
// and is answered and listed as that school's, never as the one the client named.
void TstServerSchools::anEntryNamingAnotherSchoolIsTheCallersOwn()
{
    // The school is sent as the text "1" here and as the number 1 in the change below, so both
    // forms are tried.
    const ApiReply made =
        m_bursar2->post("/api/cashbook/transactions/", QJsonObject{{"transaction_type", "EXPENSE"},
                                                                   {"category", "Supplies"},
                                                                   {"amount", 7},
                                                                   {"date", "2026-01-04"},
                                                                   {"school", "1"}});
    QVERIFY2(made.status == 201, made.body.constData());
    QCOMPARE(made.object().value("school").toString(), m_schoolTwo);
    const ApiReply changed =
        m_bursar2->patch(QStringLiteral("/api/cashbook/transactions/%1/").arg(idOf(made)),
                         QJsonObject{{"school", 1}});
    QVERIFY2(changed.status == 200, changed.body.constData());
    QCOMPARE(changed.object().value("school").toString(), m_schoolTwo);
    bool listed = false;
    // The flag is needed because a list without the entry would pass the check inside the loop.
    for (const QJsonValue &v : m_bursar2->get("/api/cashbook/transactions/").array()) {
        if (v.toObject().value("id").toInteger() == idOf(made)) {
            listed = true;
            QCOMPARE(v.toObject().value("school").toString(), m_schoolTwo);
        }
    }
    QVERIFY(listed);
    QVERIFY(!texts(m_bursar1->get("/api/cashbook/transactions/").array(), "id")
                 .contains(QString::number(idOf(made))));
    // Out of the school's totals, which the other cases count.
    QCOMPARE(
        m_bursar2->del(QStringLiteral("/api/cashbook/transactions/%1/").arg(idOf(made))).status,
        204);
}

// Counts on school 2 holding the records of makeRecords() and no others: one student, one deposit,
// one upload, 40 received and 12 spent. The cashbook entry of 7 from the case before must be
// deleted by then, or the expense total would no longer be 12.
void TstServerSchools::listsAndReportsHoldTheSchoolsOwn()
{
    // Matching school 1's receipt onto school 2's deposit matches nothing, all or nothing.
    const ApiReply match =
        m_bursar2->post(QStringLiteral("/api/bank-deposits/%1/match-receipts/").arg(m_two.deposit),
                        QJsonObject{{"receipt_ids", QJsonArray{m_two.receipt, m_one.receipt}}});
    // The request names the caller's own receipt first and the foreign one second. The foreign one
    // fails the whole request, so the deposit must list no receipt at all, not even the caller's.
    QCOMPARE(match.status, 409);
    QVERIFY(m_bursar1->get(QStringLiteral("/api/receipts/%1/").arg(m_one.receipt))
                .object()
                .value("deposit")
                .isNull());
    QCOMPARE(m_bursar2->get(QStringLiteral("/api/bank-deposits/%1/receipts/").arg(m_two.deposit))
                 .array()
                 .size(),
             0);
    // Chosen invoices by id: another school's is left out as a missing one would be.
    QCOMPARE(
        texts(
            m_bursar2
                ->get(QStringLiteral("/invoices/?ids=%1,%2").arg(m_one.invoice).arg(m_two.invoice))
                .array(),
            "id"),
        QStringList{QString::number(m_two.invoice)});

    struct List {
        const char *path;
        const char *key;
    };
    for (const List &l :
         {List{"/api/students/", "surname"}, List{"/api/receipts/", "student_name"},
          List{"/invoices/", "student_name"}, List{"/api/reports/outstanding-balances/", "name"},
          List{"/api/banks/", "name"}, List{"/api/fee-types/", "name"},
          List{"/api/expenses/", "description"}}) {
        // Each list is read by both bursars: the own tag must be there and the other absent. For
        // /api/banks/ school 2 must show "Bank Two" and nothing with "One" in it.
        for (const auto &[api, own, other] :
             {std::tuple{m_bursar1.get(), QStringLiteral("One"), QStringLiteral("Two")},
              std::tuple{m_bursar2.get(), QStringLiteral("Two"), QStringLiteral("One")}}) {
            const QStringList got =
                texts(api->get(QString::fromLatin1(l.path)).array(), QString::fromLatin1(l.key));
            QVERIFY2(!got.isEmpty(), l.path);
            QVERIFY2(got.join('|').contains(own), l.path);
            QVERIFY2(!got.join('|').contains(other), qPrintable(got.join('|')));
        }
    }
    QCOMPARE(m_bursar2->get("/api/bank-deposits/").array().size(), 1);
    QCOMPARE(m_bursar2->get("/api/uploads/").array().size(), 1);
    QCOMPARE(m_bursar2->get("/api/expense-categories/").array().size(), 6);

    ApiClient admin2(m_server.baseUrl());
    admin2.login("admin2", kPw);
    QStringList users = texts(admin2.get("/api/users/").array(), "username");
    users.sort();
    QCOMPARE(users, (QStringList{"admin2", "bursar2", "clerk2"}));
    // A new account is in the administrator's school, whatever school the form names.
    const ApiReply made = admin2.post(
        "/api/users/",
        QJsonObject{{"username", "clerk2b"}, {"password", "secret123"}, {"school", "1"}});
    QCOMPARE(made.status, 201);
    QCOMPARE(made.object().value("school_id").toString(),
             admin2.get("/api/users/me/").object().value("school_id").toString());
    // Asked after the new account was made, so the users are the three demo accounts and clerk2b,
    // four in all. The other two figures come from makeRecords(): one student and one receipt of
    // 40.
    const QJsonObject dash = admin2.get("/api/dashboard/admin/").object();
    QCOMPARE(dash.value("total_students").toInteger(), 1);
    QCOMPARE(dash.value("users_count").toInteger(), 4);
    QCOMPARE(dash.value("total_receipts").toDouble(), 40.0);

    const QJsonObject tb = m_bursar2->get("/api/reports/trial-balance/").object();
    QCOMPARE(tb.value("receipts_total").toDouble(), 40.0);
    QCOMPARE(tb.value("cashbook_expense_total").toDouble(), 12.0);

    // School details are each school's own.
    QCOMPARE(
        m_bursar2->post("/api/school-settings/", QJsonObject{{"name", "Second School"}}).status,
        200);
    QVERIFY(m_bursar1->get("/api/school-settings/").object().value("name").toString() !=
            QStringLiteral("Second School"));
    QCOMPARE(m_clerk2->get("/api/users/me/").object().value("school_name").toString(),
             QStringLiteral("Second School"));
}

void TstServerSchools::numbersStartAtOneInEachSchoolWithoutGaps()
{
    // Sorting as text equals sorting by number because the numbers are padded to six digits, so
    // the order of the server's list does not matter here.
    const auto numbers = [](ApiClient &api, const char *path, const char *key) {
        QStringList out =
            texts(api.get(QString::fromLatin1(path)).array(), QString::fromLatin1(key));
        out.sort();
        return out;
    };
    // Receipts taken in turn by both schools, with refused entries among them: each school's
    // numbers run from 1 with no gap.
    for (int round = 0; round < 3; ++round) {
        // The schools alternate within each round, so a counter shared by both would give school 1
        // numbers with holes where school 2's receipts went.
        for (const auto &[api, student] : {std::pair{m_bursar1.get(), m_one.student},
                                           std::pair{m_bursar2.get(), m_two.student}}) {
            // The entry of -1 stands between two good ones. If a number were used up before the
            // refusal, the entry after it would skip one and the list would show a gap. The round
            // is part of each temp id, so the ids differ from batch to batch.
            const QJsonArray batch{
                QJsonObject{{"temp_id", QStringLiteral("a%1").arg(round)},
                            {"data", QJsonObject{{"student", student}, {"amount", 1}}}},
                QJsonObject{{"temp_id", QStringLiteral("b%1").arg(round)},
                            {"data", QJsonObject{{"student", student}, {"amount", -1}}}},
                QJsonObject{{"temp_id", QStringLiteral("c%1").arg(round)},
                            {"data", QJsonObject{{"student", student}, {"amount", 2}}}}};
            const QJsonObject answer = api->post("/api/receipts/batch/", batch).object();
            QCOMPARE(answer.value("created").toInt(), 2);
            QCOMPARE(answer.value("refused").toInt(), 1);
        }
    }
    QStringList expected;
    // Seven is the receipt of makeRecords() plus two accepted in each of three rounds. The
    // arguments 6, 10 and '0' pad to six digits in base ten: 1 becomes RCT-000001.
    for (int n = 1; n <= 7; ++n)
        expected << QStringLiteral("RCT-%1").arg(n, 6, 10, QLatin1Char('0'));
    QCOMPARE(numbers(*m_bursar1, "/api/receipts/", "receipt_number"), expected);
    QCOMPARE(numbers(*m_bursar2, "/api/receipts/", "receipt_number"), expected);

    for (const auto &[api, student] :
         {std::pair{m_bursar1.get(), m_one.student}, std::pair{m_bursar2.get(), m_two.student}}) {
        // Each school already holds the one invoice of makeRecords(), so this must be its second.
        // School 1's is made just before school 2's and must not push that one on to a higher
        // number.
        QCOMPARE(api->post("/invoices/", QJsonObject{{"student", student}, {"amount", 3}}).status,
                 201);
        QCOMPARE(numbers(*api, "/invoices/", "invoice_number"),
                 (QStringList{"INV-000001", "INV-000002"}));
    }
}

// A file of the schema before schools (made by running the earlier steps) upgrades when the
// server opens it: its records in school 1, its numbers kept and continued, its users in
// school 1, and every reference valid.
void TstServerSchools::anOldFileUpgradesIntoSchoolOne()
{
    // Storage stops at this step of the schema, so the file is laid out by the real earlier steps
    // and not by a copy of old table definitions kept here.
    constexpr int kVersionBeforeSchools = 4;
    ServerProcess server;
    server.useSqlite(); // an SQLite file's upgrade, whichever back end the other cases use
    QVERIFY(QDir().mkpath(server.dataDir()));
    const QString path = server.dataDir() + QStringLiteral("/korvane.sqlite3");
    {
        korvane::server::Storage old(QStringLiteral("old-file"));
        QString error;
        QVERIFY2(old.open(path, &error, kVersionBeforeSchools), qPrintable(error));
        QCOMPARE(old.scalar("PRAGMA user_version")->toInt(), kVersionBeforeSchools);
        const QString now = QStringLiteral("2026-01-01T08:00:00.000Z");
        old.exec("INSERT INTO users (username, role, school_id, password_hash, created_at) "
                 "VALUES ('legacy', 'clerk', '', 'x', ?)",
                 {now});
        old.exec("INSERT INTO school_settings (id, data) VALUES (1, ?)",
                 {QStringLiteral(R"({"name":"Old Town School"})")});
        for (int s = 1; s <= 2; ++s)
            old.exec("INSERT INTO students (surname, name, grade, admission_number, data, "
                     "created_at, updated_at) VALUES (?, 'Old', '4', ?, '{}', ?, ?)",
                     {QStringLiteral("Pupil%1").arg(s), QStringLiteral("ADM%1").arg(s), now, now});
        old.exec("INSERT INTO banks (name) VALUES ('Old Bank')");
        old.exec("INSERT INTO fee_type_categories (name) VALUES ('Fees')");
        old.exec("INSERT INTO fee_types (name, category_id) VALUES ('Tuition', 1)");
        // The 3000 cents are the three receipts of 1000 below, which name this deposit by id 1.
        // Ids can be written out in these inserts because the file is new, and the first row of an
        // empty table gets 1.
        old.exec("INSERT INTO bank_deposits (bank_id, deposit_date, amount_cents, created_at) "
                 "VALUES (1, '2026-01-10', 3000, ?)",
                 {now});
        for (int n = 1; n <= 2; ++n) {
            // n serves as number and as student, so pupils 1 and 2 have one bill of 50.00 each.
            // The line below takes n as the invoice's id too, which holds because the table starts
            // empty.
            old.exec("INSERT INTO invoices (number, student_id, invoice_date, due_date, "
                     "total_cents, created_at) VALUES (?, ?, '2026-01-02', '2026-02-01', 5000, ?)",
                     {n, n, now});
            old.exec("INSERT INTO invoice_lines (invoice_id, position, fee_type_id, description, "
                     "quantity, unit_price_cents, amount_cents) VALUES (?, 0, 1, 'Tuition', 1, "
                     "5000, 5000)",
                     {n});
        }
        // All three are pupil 1's, leaving 50.00 - 3 x 10.00 = 20.00 owing, the balance asked for
        // after the upgrade. Each stores deposit id 1, and the deposit's count of matched receipts
        // shows whether that link survived.
        for (int n = 1; n <= 3; ++n)
            old.exec(
                "INSERT INTO receipts (number, student_id, amount_cents, payment_method, "
                "receipt_type, date_paid, paid_date, deposit_id, data, client_ref, ref, "
                "created_at) VALUES (?, 1, 1000, 'cash', 'TUITION', ?, '2026-01-05', 1, "
                "'{}', ?, ?, ?)",
                {n, now, QStringLiteral("ref-%1").arg(n), QStringLiteral("ref-%1").arg(n), now});
        old.exec("INSERT INTO cashbook_entries (entry_number, transaction_type, amount_cents, "
                 "entry_date, data, created_at, updated_at) VALUES ('CB-1', 'EXPENSE', 700, "
                 "'2026-01-06', '{}', ?, ?)",
                 {now, now});
    }

    // Starting the server is what upgrades the file. The demo accounts give the case a bursar to
    // log in with, as the old file holds only the user legacy.
    QVERIFY2(server.start({"--demo", "--demo-accounts-only"}), server.output().constData());
    ApiClient bursar(server.baseUrl());
    QCOMPARE(bursar.login("bursar", kPw).value("school_id").toString(), QStringLiteral("1"));
    QCOMPARE(texts(bursar.get("/api/receipts/").array(), "receipt_number"),
             (QStringList{"RCT-000001", "RCT-000002", "RCT-000003"}));
    QCOMPARE(bursar.get("/api/bank-deposits/1/").object().value("matched_receipts_count").toInt(),
             3);
    QCOMPARE(bursar.get("/api/students/1/").object().value("outstanding_balance").toDouble(), 20.0);
    QCOMPARE(bursar.get("/api/school-settings/").object().value("name").toString(),
             QStringLiteral("Old Town School"));
    QCOMPARE(bursar.get("/api/expense-categories/").array().size(), 6);
    // Numbering goes on from the file's numbers.
    QCOMPARE(bursar.post("/api/receipts/", QJsonObject{{"student", 2}, {"amount", 5}})
                 .object()
                 .value("receipt_number")
                 .toString(),
             QStringLiteral("RCT-000004"));
    QCOMPARE(bursar.post("/invoices/", QJsonObject{{"student", 2}, {"amount", 5}})
                 .object()
                 .value("invoice_number")
                 .toString(),
             QStringLiteral("INV-000003"));
    // The server must have let go of the file before the test opens it directly and looks at the
    // tables.
    server.stop();

    {
        // A named connection, kept in a block: Qt wants the QSqlDatabase and QSqlQuery objects
        // gone before removeDatabase(), which is why that call stands after the closing brace.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "upgraded");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA foreign_key_check"));
        // foreign_key_check gives one row for each broken reference, so no row means that they all
        // hold. On failure the message is the first column, the table of the offending row.
        QVERIFY2(!q.next(), qPrintable(q.value(0).toString()));
        QVERIFY(q.exec("PRAGMA user_version") && q.next());
        // Greater than, not equal to a fixed number, so that later schema steps do not break this
        // case.
        QVERIFY(q.value(0).toInt() > kVersionBeforeSchools);
        QVERIFY(q.exec("SELECT id, name FROM schools") && q.next());
        QCOMPARE(q.value(0).toLongLong(), 1);
        QCOMPARE(q.value(1).toString(), QStringLiteral("Old Town School"));
        QVERIFY(!q.next());
        for (const char *table :
             {"users", "school_settings", "students", "fee_type_categories", "fee_types",
              "invoices", "invoice_generations", "banks", "bank_deposits", "receipts",
              "expense_categories", "cashbook_entries", "uploads"}) {
            // IS NOT 1 counts NULL as well; with <> a row whose school was never filled in would
            // compare as NULL and be passed over.
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE school_id IS NOT 1")
                               .arg(QLatin1String(table))) &&
                    q.next());
            QVERIFY2(q.value(0).toInt() == 0, table);
        }
        // The counts above would be 0 for an emptied table too, so the old user is looked up by
        // name.
        QVERIFY(q.exec("SELECT COUNT(*) FROM users WHERE username = 'legacy'") && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("upgraded");
}

// Before references were the school's, two users could each store a payment under one
// reference. The upgrade keeps both payments and lets the earlier answer for the reference.
void TstServerSchools::aReferenceOfTwoUsersUpgradesToItsFirstRecord()
{
    constexpr int kVersionBeforeSchoolWideReferences = 5;
    ServerProcess server;
    server.useSqlite();
    QVERIFY(QDir().mkpath(server.dataDir()));
    const QString path = server.dataDir() + QStringLiteral("/korvane.sqlite3");
    {
        korvane::server::Storage old(QStringLiteral("old-keys"));
        QString error;
        QVERIFY2(old.open(path, &error, kVersionBeforeSchoolWideReferences), qPrintable(error));
        const QString now = QStringLiteral("2026-01-01T08:00:00.000Z");
        // In a new file the two users get the ids 1 and 2, and the loop below uses n for the user,
        // the receipt's number and the key's record alike.
        for (const char *name : {"deskone", "desktwo"})
            old.exec("INSERT INTO users (school_id, username, role, password_hash, created_at) "
                     "VALUES (1, ?, 'clerk', 'x', ?)",
                     {QString::fromLatin1(name), now});
        old.exec("INSERT INTO students (school_id, surname, name, data, created_at, updated_at) "
                 "VALUES (1, 'Dube', 'Ann', '{}', ?, ?)",
                 {now, now});
        // The second user's session sent the first one's payment again: stored twice.
        for (int n = 1; n <= 2; ++n) {
            old.exec("INSERT INTO receipts (school_id, number, student_id, amount_cents, "
                     "payment_method, receipt_type, date_paid, paid_date, data, ref, created_by, "
                     "created_at) VALUES (1, ?, 1, 4100, 'cash', 'TUITION', ?, '2026-01-05', "
                     "'{}', 'shared-ref', ?, ?)",
                     {n, now, n, now});
            // Each user's key points at that user's own receipt under the same reference. Once
            // references are the school's the two collide, and the upgrade has to settle on record
            // 1.
            old.exec("INSERT INTO idempotency_keys (user_id, scope, key, fingerprint, record_id, "
                     "answer, created_at) VALUES (?, 'receipt', 'shared-ref', '', ?, '', ?)",
                     {n, n, now});
        }
        // Receipts put in by SQL do not go through the server's numbering, so the counter is set
        // to the last number by hand. The conflict clause covers a counter row that school 1
        // already has.
        old.exec("INSERT INTO counters (school_id, name, value) VALUES (1, 'receipt', 2) "
                 "ON CONFLICT (school_id, name) DO UPDATE SET value = 2");
    }
    QVERIFY2(server.start({"--demo", "--demo-accounts-only"}), server.output().constData());
    ApiClient bursar(server.baseUrl());
    QVERIFY(bursar.login("bursar", kPw).contains("access"));
    // The bursar is neither of the two users, so an answer from the stored receipt shows that the
    // reference now belongs to the school. Student and amount repeat the stored payment: 41 is
    // 4100 cents.
    const ApiReply again =
        bursar.post("/api/receipts/",
                    QJsonObject{{"student", 1}, {"amount", 41}, {"client_ref", "shared-ref"}});
    // 200 and not 201, as an existing record is answered and none is made. The id must be that of
    // the earlier receipt.
    QCOMPARE(again.status, 200);
    QCOMPARE(again.object().value("id").toInteger(), 1);
    QCOMPARE(bursar.get("/api/receipts/").array().size(), 2);
}

// A file from before the general ledger has its records booked when the server opens it, in
// date order: every student's balance as the records say, money paid ahead as a liability,
// cash taken to the bank, voids and deleted entries leaving nothing behind.
void TstServerSchools::anOldFileIsBookedInTheLedgerInDateOrder()
{
    constexpr int kVersionBeforeLedger = 6;
    ServerProcess server;
    server.useSqlite();
    QVERIFY(QDir().mkpath(server.dataDir()));
    const QString path = server.dataDir() + QStringLiteral("/korvane.sqlite3");
    {
        korvane::server::Storage old(QStringLiteral("old-ledger"));
        QString error;
        QVERIFY2(old.open(path, &error, kVersionBeforeLedger), qPrintable(error));
        const QString now = QStringLiteral("2026-01-01T08:00:00.000Z");
        for (int s = 1; s <= 3; ++s)
            old.exec("INSERT INTO students (school_id, surname, name, data, created_at, "
                     "updated_at) VALUES (1, ?, 'Old', '{}', ?, ?)",
                     {QStringLiteral("Pupil%1").arg(s), now, now});
        old.exec("INSERT INTO banks (school_id, name) VALUES (1, 'Old Bank')");
        old.exec("INSERT INTO fee_types (school_id, name) VALUES (1, 'Tuition')");
        // Student 1: billed 50.00 twice (one void), paid 80.00 before the first bill: 30.00
        // ahead. Student 2: owes 50.00, a voided payment. Student 3: nothing billed, 15.00 paid.
        const QList<QVariantList> invoices = {{1, 1, "2026-01-10", "PENDING"},
                                              {2, 1, "2026-01-11", "VOID"},
                                              {3, 2, "2026-01-10", "PENDING"}};
        // The values are number, student, date and status; the amount is 5000 cents for all. The
        // number also goes into the invoice line as the invoice's id, so the numbers must follow
        // the order of insertion from 1.
        for (const QVariantList &i : invoices) {
            old.exec("INSERT INTO invoices (school_id, number, student_id, invoice_date, "
                     "due_date, status, total_cents, created_at) VALUES (1, ?, ?, ?, "
                     "'2026-02-01', ?, 5000, ?)",
                     {i[0], i[1], i[2], i[3], now});
            old.exec("INSERT INTO invoice_lines (invoice_id, position, fee_type_id, description, "
                     "quantity, unit_price_cents, amount_cents) VALUES (?, 0, 1, 'Tuition', 1, "
                     "5000, 5000)",
                     {i[0]});
        }
        const QList<QVariantList> receipts = {{1, 1, 8000, "2026-01-05", "used"},
                                              {2, 2, 2000, "2026-01-12", "void"},
                                              {3, 3, 1500, "2026-01-12", "used"}};
        // The values are number, student, cents, date and status, the date being bound twice.
        // Student 1's payment is dated five days before the first bill though it is inserted after
        // it, which sets date order apart from insertion order.
        for (const QVariantList &r : receipts)
            old.exec("INSERT INTO receipts (school_id, number, student_id, amount_cents, "
                     "payment_method, receipt_type, date_paid, paid_date, status, data, "
                     "created_at) VALUES (1, ?, ?, ?, 'cash', 'TUITION', ?, ?, ?, '{}', ?)",
                     {r[0], r[1], r[2], r[3], r[3], r[4], now});
        old.exec("INSERT INTO bank_deposits (school_id, bank_id, deposit_date, amount_cents, "
                 "created_at) VALUES (1, 1, '2026-01-13', 6000, ?)",
                 {now});
        // The values are type, cents, payment method and deleted. They cover 7.00 paid from cash,
        // 9.00 deleted and so not to be booked, and a charge of 1.00 that comes off the bank.
        for (const QVariantList &c : QList<QVariantList>{{"EXPENSE", 700, "cash", 0},
                                                         {"EXPENSE", 900, "cash", 1},
                                                         {"BANK_CHARGE", 100, "", 0}})
            old.exec("INSERT INTO cashbook_entries (school_id, entry_number, transaction_type, "
                     "category, amount_cents, entry_date, payment_method, data, deleted, "
                     "created_at, updated_at) VALUES (1, 'CB', ?, '1', ?, '2026-01-14', ?, "
                     "'{}', ?, ?, ?)",
                     {c[0], c[1], c[2], c[3], now, now});
    }

    QVERIFY2(server.start({"--demo", "--demo-accounts-only"}), server.output().constData());
    ApiClient bursar(server.baseUrl());
    QVERIFY(bursar.login("bursar", kPw).contains("access"));
    // By student: billed 50.00 and paid 80.00 gives -30.00, the void bill left out; billed 50.00
    // with a void payment gives 50.00; paid 15.00 with no bill gives -15.00. A minus means money
    // paid ahead.
    const QList<double> owes = {-30.0, 50.0, -15.0};
    for (int s = 1; s <= 3; ++s) {
        // The start lies before the first record of 5 January, so the closing balance covers them
        // all. The same figure is then asked of the student's own record, since the two answers
        // must agree.
        const QJsonObject st =
            bursar
                .get(QStringLiteral("/api/students/%1/statement-of-account/?start=2026-01-01")
                         .arg(s))
                .object();
        QCOMPARE(korvane::Money::fromJson(st.value("closing_balance")).toDouble(), owes[s - 1]);
        QCOMPARE(bursar.get(QStringLiteral("/api/students/%1/").arg(s))
                     .object()
                     .value("outstanding_balance")
                     .toDouble(),
                 owes[s - 1]);
    }
    const QJsonObject fp = bursar.get("/api/ledger/financial-position/?as_at=2026-01-31").object();
    QVERIFY(fp.value("balanced").toBool());
    const QJsonObject assets = fp.value("current_assets").toObject();
    QCOMPARE(assets.value("cash_on_hand").toString(), QStringLiteral("28.00")); // 95 - 60 - 7
    QCOMPARE(assets.value("bank_total").toString(), QStringLiteral("59.00"));   // 60 - 1
    // This is student 2's debt alone: the 30.00 and 15.00 paid ahead are not set against it but
    // stand as the liability checked next, 45.00.
    QCOMPARE(assets.value("receivables").toString(), QStringLiteral("50.00"));
    QCOMPARE(fp.value("current_liabilities").toObject().value("fees_received_in_advance"),
             QJsonValue(QStringLiteral("45.00")));
    // The paid-ahead money met the first bill in date order: as at the 10th student 1 was 30.00
    // ahead, not owing.
    const QJsonObject tenth =
        bursar.get("/api/ledger/financial-position/?as_at=2026-01-10").object();
    // Of the 80.00 received on the 5th, 50.00 went to the bill of the 10th, which leaves 30.00.
    // Student 3's 15.00 came on the 12th and is not yet counted. Were the bill not met from the
    // money paid ahead, 80.00 would stand here.
    QCOMPARE(tenth.value("current_liabilities").toObject().value("fees_received_in_advance"),
             QJsonValue(QStringLiteral("30.00")));
}

QTEST_MAIN(TstServerSchools)
#include "tst_server_schools.moc"
