// Repeated creates over real HTTP: a key names one record within the school, whoever sends it,
// and a repeat is answered with the first result only when it asks for the same thing;
// otherwise 422 and nothing stored.
#include "server_process.h"

#include <QDir>
#include <QTest>

using namespace korvane::test;

// The tests share one server and its data, so they compare counts before and after rather than
// totals, and the rows of replay() keep their references apart.
class TstServerReplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void replay_data();
    void replay();
    void batchWithTwoEntriesUnderOneTempId();
    void slipReplayIsByItsBytes();
    void keyOfAnotherSchoolIsAnotherKey();
    void takenByAnotherUser_data();
    void takenByAnotherUser();

private:
    // Only for the names signed in by initTestCase(): for another name operator[] would add an
    // empty pointer, which is then dereferenced.
    ApiClient &as(const QString &who) { return *m_clients[who]; }
    // Counts the entries of the admin's list, so the figure does not depend on which user sent the
    // records.
    int count(const QString &path) { return int(as("admin").get(path).array().size()); }

    ServerProcess m_server;
    std::map<QString, std::unique_ptr<ApiClient>> m_clients;
    qint64 m_student = 0;
    qint64 m_other = 0;
    qint64 m_bank = 0;
};

void TstServerReplay::initTestCase()
{
    // A second school is needed for clerk2, whose references and name the tests use as those of
    // another school.
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only", "--demo-schools", "2"}),
             m_server.output().constData());
    for (const QString who : {"admin", "bursar", "clerk", "clerk2"}) {
        m_clients[who] = std::make_unique<ApiClient>(m_server.baseUrl());
        QVERIFY(
            m_clients[who]->login(who, ServerProcess::defaultDemoPassword()).contains("access"));
    }
    m_student = as("clerk")
                    .post("/api/students/",
                          QJsonObject{{"surname", "Ncube"}, {"name", "Ada"}, {"grade", "4"}})
                    .object()
                    .value("id")
                    .toInteger();
    m_other = as("clerk")
                  .post("/api/students/",
                        QJsonObject{{"surname", "Phiri"}, {"name", "Tom"}, {"grade", "4"}})
                  .object()
                  .value("id")
                  .toInteger();
    m_bank = as("bursar")
                 .post("/api/banks/", QJsonObject{{"name", "First Bank"}})
                 .object()
                 .value("id")
                 .toInteger();
    // An id missing from an answer reads as 0 and stops the run here. Real ids being positive,
    // they cannot be confused with the placeholders -1, -2 and -3.
    QVERIFY(m_student > 0 && m_other > 0 && m_bank > 0);
}

void TstServerReplay::replay_data()
{
    QTest::addColumn<QString>("path");
    // The same as path except for generated invoices, which are posted to the generate address but
    // listed under /api/invoices/.
    QTest::addColumn<QString>("list"); // where the records made are counted
    QTest::addColumn<QString>("firstUser");
    QTest::addColumn<QJsonObject>("first");
    QTest::addColumn<QString>("secondUser");
    QTest::addColumn<QJsonObject>("second");
    QTest::addColumn<int>("code"); // of the second request
    // A new record from the first request and none from the second makes 1, which holds for the
    // replayed rows and the refused ones alike.
    QTest::addColumn<int>("made"); // records the two requests made together

    // "student": -1 / -2 stand for the two fixture students.
    const QJsonObject receipt{
        {"student", -1}, {"amount", 50}, {"payment_method", "cash"}, {"client_ref", "ref-A"}};
    // The variants are copies, so receipt keeps its amount of 50. Each changes a single field, so
    // a row's result can be put down to that field.
    QJsonObject otherAmount = receipt;
    otherAmount.insert("amount", 75);
    QJsonObject otherStudent = receipt;
    otherStudent.insert("student", -2);
    // Notes are not part of what makes two requests the same, so this body is expected to be
    // answered as a replay despite the difference.
    QJsonObject withNotes = receipt;
    withNotes.insert("notes", "Delivered again with a note");
    QTest::newRow("receipt, same body: replayed")
        << "/api/receipts/"
        << "/api/receipts/"
        << "clerk" << receipt << "clerk" << receipt << 200 << 1;
    QTest::newRow("receipt, notes differ: still the same payment")
        << "/api/receipts/"
        << "/api/receipts/"
        << "clerk" << receipt << "clerk" << withNotes << 200 << 1;
    QTest::newRow("receipt, other amount: 422")
        << "/api/receipts/"
        << "/api/receipts/"
        << "clerk" << receipt << "clerk" << otherAmount << 422 << 1;
    QTest::newRow("receipt, other student: 422")
        << "/api/receipts/"
        << "/api/receipts/"
        << "clerk" << receipt << "clerk" << otherStudent << 422 << 1;
    // One computer, two sessions: what the clerk's session sent, the bursar's sends again.
    QTest::newRow("receipt, same body from another user: replayed")
        << "/api/receipts/"
        << "/api/receipts/"
        << "clerk" << receipt << "bursar" << receipt << 200 << 1;
    QTest::newRow("receipt, another user's other body: 422")
        << "/api/receipts/"
        << "/api/receipts/"
        << "clerk" << receipt << "bursar" << otherStudent << 422 << 1;

    // The expense rows repeat the receipt pattern: the same body is replayed, from the same user
    // or another, and an amount of 21 instead of 20 is refused.
    const QJsonObject expense{
        {"amount", 20}, {"category", "Other"}, {"description", "Chalk"}, {"client_ref", "exp-A"}};
    QJsonObject otherExpense = expense;
    otherExpense.insert("amount", 21);
    QTest::newRow("expense, same body") << "/api/expenses/"
                                        << "/api/expenses/"
                                        << "bursar" << expense << "bursar" << expense << 200 << 1;
    QTest::newRow("expense, other amount: 422")
        << "/api/expenses/"
        << "/api/expenses/"
        << "bursar" << expense << "bursar" << otherExpense << 422 << 1;
    QTest::newRow("expense, same body from another user: replayed")
        << "/api/expenses/"
        << "/api/expenses/"
        << "bursar" << expense << "admin" << expense << 200 << 1;
    QTest::newRow("expense, another user's other body: 422")
        << "/api/expenses/"
        << "/api/expenses/"
        << "bursar" << expense << "admin" << otherExpense << 422 << 1;

    // "bank": -3 stands for the fixture bank.
    const QJsonObject deposit{{"bank", -3},
                              {"amount", 300},
                              {"deposit_date", "2026-12-01"},
                              {"reference", "DS-1"},
                              {"client_ref", "dep-A"}};
    // The row using this changes both the notes and the sender, and a replay is still expected.
    QJsonObject depositNotes = deposit;
    depositNotes.insert("notes", "Counted twice");
    QJsonObject depositAmount = deposit;
    depositAmount.insert("amount", 310);
    QJsonObject depositBank = deposit;
    depositBank.insert("bank", QJsonValue());
    // The day counts as part of the request: the same reference with the date one day later is
    // refused, although bank and amount agree.
    QJsonObject depositDay = deposit;
    depositDay.insert("deposit_date", "2026-12-02");
    QTest::newRow("deposit, same body from another user: replayed")
        << "/api/bank-deposits/"
        << "/api/bank-deposits/"
        << "bursar" << deposit << "admin" << depositNotes << 200 << 1;
    QTest::newRow("deposit, other amount: 422")
        << "/api/bank-deposits/"
        << "/api/bank-deposits/"
        << "bursar" << deposit << "bursar" << depositAmount << 422 << 1;
    QTest::newRow("deposit, other day: 422")
        << "/api/bank-deposits/"
        << "/api/bank-deposits/"
        << "bursar" << deposit << "admin" << depositDay << 422 << 1;

    // Here the student stands under "student_id" rather than "student", which is why replay()
    // looks at both names.
    const QJsonObject gen{
        {"generation_mode", "INDIVIDUAL"},
        {"student_id", -1},
        {"client_ref", "gen-A"},
        {"line_items", QJsonArray{QJsonObject{{"description", "Tuition"}, {"unit_price", 100}}}}};
    QJsonObject otherGen = gen;
    otherGen.insert("student_id", -2);
    // One generate request for one student makes one invoice, and the repeat must answer with the
    // same id without making another.
    QTest::newRow("generation, same body") << "/api/invoices/generate/"
                                           << "/api/invoices/"
                                           << "bursar" << gen << "bursar" << gen << 200 << 1;
    QTest::newRow("generation, other student: 422")
        << "/api/invoices/generate/"
        << "/api/invoices/"
        << "bursar" << gen << "bursar" << otherGen << 422 << 1;
}

// Sends two requests under one reference and checks the second answer and the number of records.
// The first must always be stored, or the second would have nothing to repeat.
void TstServerReplay::replay()
{
    QFETCH(QString, path);
    QFETCH(QString, list);
    QFETCH(QString, firstUser);
    QFETCH(QJsonObject, first);
    QFETCH(QString, secondUser);
    QFETCH(QJsonObject, second);
    QFETCH(int, code);
    QFETCH(int, made);
    // Each row its own keys: the row's tag makes them unique.
    const QString suffix = QString::fromUtf8(QTest::currentDataTag());
    // Going through pointers changes the fetched bodies themselves. Both need the same treatment,
    // or bodies meant to be equal would differ.
    for (QJsonObject *o : {&first, &second}) {
        // A key the body lacks reads as 0 and matches neither placeholder, so no student field is
        // added to an expense or a deposit.
        for (const char *key : {"student", "student_id"}) {
            if (o->value(key).toInteger() == -1)
                o->insert(key, m_student);
            if (o->value(key).toInteger() == -2)
                o->insert(key, m_other);
        }
        if (o->value("bank").toInteger() == -3)
            o->insert("bank", m_bank);
        // Both bodies get the same ending, so they still share one key within the row: "ref-A"
        // becomes "ref-A" followed by the row's name. Without it the second receipt row would meet
        // the key stored by the first, and its first request would not answer 201.
        o->insert("client_ref", o->value("client_ref").toString() + suffix);
    }
    const int before = count(list);
    const ApiReply a = as(firstUser).post(path, first);
    QVERIFY2(a.status == 201, a.body.constData());
    const ApiReply b = as(secondUser).post(path, second);
    QVERIFY2(b.status == code, b.body.constData());
    // A 200 alone does not prove a replay; the header has to say so and the id has to be that of
    // the first record.
    if (code == 200) {
        QCOMPARE(b.header("Idempotent-Replay"), QByteArray("true"));
        QCOMPARE(b.object().value("id"), a.object().value("id"));
    }
    // The wording is checked as well, so a 422 given for some other reason does not pass.
    if (code == 422)
        QVERIFY(
            b.object().value("detail").toString().contains("already used for a different request"));
    QCOMPARE(count(list), before + made);
}

// Three entries share one temp id. The first is stored, the second asks for another student and
// amount and is refused, and the third equals the first and is answered with it. The refusal in
// the middle must not disturb what the id stands for.
void TstServerReplay::batchWithTwoEntriesUnderOneTempId()
{
    const int before = count("/api/receipts/");
    const QJsonArray batch{
        QJsonObject{{"temp_id", "1700000000999"},
                    {"data", QJsonObject{{"student", m_student}, {"amount", 10}}}},
        QJsonObject{{"temp_id", "1700000000999"},
                    {"data", QJsonObject{{"student", m_other}, {"amount", 99}}}},
        QJsonObject{{"temp_id", "1700000000999"},
                    {"data", QJsonObject{{"student", m_student}, {"amount", 10}}}},
    };
    const ApiReply r = as("clerk").post("/api/receipts/batch/", batch);
    QCOMPARE(r.status, 200);
    const QJsonArray results = r.object().value("results").toArray();
    // Results are matched to entries by position, so they have to come back in the order sent.
    QCOMPARE(results[0].toObject().value("status").toString(), QStringLiteral("created"));
    QCOMPARE(results[1].toObject().value("status").toString(), QStringLiteral("refused"));
    QCOMPARE(results[1].toObject().value("code").toInt(), 422);
    QCOMPARE(results[2].toObject().value("status").toString(), QStringLiteral("already_present"));
    QCOMPARE(count("/api/receipts/"), before + 1);
    // The same temp id sent under another user's session is still the clerk's payment.
    const ApiReply other =
        as("bursar").post("/api/receipts/batch/", QJsonArray{batch[0], batch[1]});
    // The bursar sends the first two entries again: one is already present, the other is still
    // refused, and the count stays at one more than before the test.
    QCOMPARE(other.object().value("already_present").toInt(), 1);
    QCOMPARE(other.object().value("refused").toInt(), 1);
    QCOMPARE(count("/api/receipts/"), before + 1);
}

namespace {
// A small PDF whose cross-reference and trailer point where they should; `marker` varies it.
QByteArray pdf(const QByteArray &marker)
{
    // The marker sits in a PDF comment, so it changes the bytes but not the document. It must not
    // contain a line break, which would end the comment.
    QByteArray out = "%PDF-1.4\n% " + marker + "\n";
    QList<qsizetype> offsets;
    offsets << out.size();
    out += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    offsets << out.size();
    out += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const qsizetype xref = out.size();
    // The table covers three entries starting from object 0: the free entry written here and the
    // two objects added by the loop. An entry is 20 bytes long, which is why a space stands before
    // the line break.
    out += "xref\n0 3\n0000000000 65535 f \n";
    for (const qsizetype o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    // Size is 3 because the free entry counts too. startxref gives the position of the word
    // "xref", noted before the table was appended.
    out +=
        "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}
} // namespace

// Shows that a slip is recognised by its content together with its reference; neither the file
// name nor the sender plays a part.
void TstServerReplay::slipReplayIsByItsBytes()
{
    const QDir uploads(m_server.dataDir() + "/uploads");
    const ApiReply a =
        as("clerk").upload("/api/uploads/", "slip.pdf", pdf("one"), {{"client_ref", "slip-A"}});
    QCOMPARE(a.status, 201);
    // Counted after the first upload, so the comparison at the end covers both later ones: neither
    // the replay nor the refusal may add a file.
    const qsizetype files = uploads.entryList(QDir::Files).size();
    // The same bytes under another name, from another user: the same slip.
    const ApiReply again =
        as("bursar").upload("/api/uploads/", "scan.pdf", pdf("one"), {{"client_ref", "slip-A"}});
    QCOMPARE(again.status, 200);
    QCOMPARE(again.object().value("id"), a.object().value("id"));
    // Other bytes under the reference: refused, and no file is left behind.
    const ApiReply other =
        as("clerk").upload("/api/uploads/", "slip.pdf", pdf("two"), {{"client_ref", "slip-A"}});
    // The markers "one" and "two" are equally long, so the two files have the same size and name
    // and differ only in content.
    QCOMPARE(other.status, 422);
    QCOMPARE(uploads.entryList(QDir::Files).size(), files);
}

// Schools keep their references apart: another school's clerk may use the same text.
void TstServerReplay::keyOfAnotherSchoolIsAnotherKey()
{
    ApiClient &ours = as("clerk");
    ApiClient &theirs = as("clerk2");
    // Each clerk creates a student through their own session, so that each receipt names a student
    // of the sender's own school.
    const auto studentOf = [](ApiClient &c) {
        return c
            .post("/api/students/",
                  QJsonObject{{"surname", "Moyo"}, {"name", "Rudo"}, {"grade", "4"}})
            .object()
            .value("id")
            .toInteger();
    };
    // The amounts differ on purpose, 40 and 90: if the schools shared their keys, the second
    // request would be refused instead of stored.
    const QJsonObject mine{{"student", studentOf(ours)}, {"amount", 40}, {"client_ref", "same"}};
    const QJsonObject yours{{"student", studentOf(theirs)}, {"amount", 90}, {"client_ref", "same"}};
    QCOMPARE(ours.post("/api/receipts/", mine).status, 201);
    QCOMPARE(theirs.post("/api/receipts/", yours).status, 201);
}

void TstServerReplay::takenByAnotherUser_data()
{
    QTest::addColumn<QString>("path");
    // A JSON value rather than a string, so that a row can also carry a number or null; null means
    // that the field is left out of the request.
    QTest::addColumn<QJsonValue>("takenBy");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("owner"); // created_by of what was stored

    QTest::newRow("receipt of the clerk sent by the bursar")
        << "/api/receipts/" << QJsonValue("clerk") << 201 << "clerk";
    // Spaces around the name and its letter case do not matter: " CLERK " is stored as "clerk".
    QTest::newRow("names are read as at sign-in")
        << "/api/receipts/" << QJsonValue(" CLERK ") << 201 << "clerk";
    QTest::newRow("the sender themselves")
        << "/api/receipts/" << QJsonValue("bursar") << 201 << "bursar";
    QTest::newRow("nobody named") << "/api/receipts/" << QJsonValue() << 201 << "bursar";
    // The owner is left empty in rows expecting 400, because the test returns before it is
    // compared.
    QTest::newRow("no such user") << "/api/receipts/" << QJsonValue("ghost") << 400 << "";
    QTest::newRow("a user of another school")
        << "/api/receipts/" << QJsonValue("clerk2") << 400 << "";
    QTest::newRow("not a name") << "/api/receipts/" << QJsonValue(7) << 400 << "";
    QTest::newRow("expense of the clerk sent by the bursar")
        << "/api/expenses/" << QJsonValue("clerk") << 201 << "clerk";
    QTest::newRow("expense, a user of another school")
        << "/api/expenses/" << QJsonValue("clerk2") << 400 << "";
}

// A payment taken under one session and sent under another on the same computer is counted for
// who took it: its receipt, the books and the cash-up say so; the sender is kept beside it.
void TstServerReplay::takenByAnotherUser()
{
    QFETCH(QString, path);
    QFETCH(QJsonValue, takenBy);
    QFETCH(int, code);
    QFETCH(QString, owner);
    QJsonObject body =
        path.contains("receipts")
            ? QJsonObject{{"student", m_student}, {"amount", 410}}
            : QJsonObject{{"amount", 12}, {"category", "Other"}, {"description", "Pens"}};
    // Leaving the field out covers the ordinary case, where the payment belongs to the user who
    // sends it.
    if (!takenBy.isNull())
        body.insert("taken_by", takenBy);
    // Reads the user's own total for today from the dashboard. The callers go through a variant,
    // so the amount may arrive as a number or as text.
    const auto mine = [this](const QString &who) {
        return as(who).get("/api/dashboard/clerk/").object().value("my_receipts_today_amount");
    };
    // Earlier rows have already added to today's totals, so only the change made by this request
    // is compared.
    const double clerkBefore = mine("clerk").toVariant().toDouble();
    const double bursarBefore = mine("bursar").toVariant().toDouble();
    const int before = count(path);
    // The bursar is the sender in every row; only the name in taken_by varies.
    const ApiReply r = as("bursar").post(path, body);
    QVERIFY2(r.status == code, r.body.constData());
    if (code != 201) {
        // The refusal must name the field at fault, and the count checked next shows that nothing
        // was stored.
        QVERIFY(r.object().value("detail").toString().startsWith("taken_by: "));
        QCOMPARE(count(path), before);
        return;
    }
    if (!path.contains("receipts"))
        return; // an entry answers no user; the stored columns are read through the receipt
    QCOMPARE(r.object().value("created_by").toString(), owner);
    // sent_by is filled only when the sender is not the taker, so it reads as empty when the
    // bursar takes and sends the payment.
    QCOMPARE(r.object().value("sent_by").toString(),
             owner == "bursar" ? QString() : QStringLiteral("bursar"));
    // Looks the receipt up again in the admin's list, so what was stored is checked and not just
    // the first answer. If it is not listed, the empty object has no created_by and the comparison
    // fails.
    const QJsonObject listed = [&] {
        for (const QJsonValue &v : as("admin").get("/api/receipts/").array())
            if (v.toObject().value("id") == r.object().value("id"))
                return v.toObject();
        return QJsonObject();
    }();
    QCOMPARE(listed.value("created_by").toString(), owner);
    const double clerkAfter = mine("clerk").toVariant().toDouble();
    const double bursarAfter = mine("bursar").toVariant().toDouble();
    // Both totals are checked, so the payment can neither be missed nor counted twice: for a
    // receipt of the clerk sent by the bursar, the clerk gains 410 and the bursar 0.
    QCOMPARE(clerkAfter - clerkBefore, owner == "clerk" ? 410.0 : 0.0);
    QCOMPARE(bursarAfter - bursarBefore, owner == "bursar" ? 410.0 : 0.0);
}

QTEST_GUILESS_MAIN(TstServerReplay)
#include "tst_server_replay.moc"
