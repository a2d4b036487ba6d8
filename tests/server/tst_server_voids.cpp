// Voids over real HTTP: a manager voids with a reason, a clerk asks for a void of a receipt of
// their own day and a manager approves or refuses it; who, when and why stay on the receipt,
// the reversal is booked on the void's day and numbers go on.
#include "server_process.h"

#include <QDate>
#include <QTest>

using namespace korvane::test;

// Follows voids from the first request to the ledger and the audit trail, talking to one running
// server as users of different roles. initTestCase logs the users in, adds a second clerk, creates
// the shared student and learns the server's date from a first payment; the tests build on all of
// this. Each test then makes its own receipt or invoice and works with that id, so none needs
// another to have run before it. Requests left pending by one test are still there for the next,
// which is why checks on lists look for a particular receipt.
class TstServerVoids : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void managerVoidsWithAReason();
    void clerkAsksAndBursarApproves();
    void refusalNeedsANoteAndLeavesTheReceipt();
    void whoMayAskForAVoid_data();
    void whoMayAskForAVoid();
    void directVoidAnswersAPendingRequest();
    void invoiceVoidRecordsWho();

private:
    // The name must be one that initTestCase has logged in. For another, operator[] adds an empty
    // entry and there is no client to refer to.
    ApiClient &as(const QString &who) { return *m_clients[who]; }
    // Asks the server for the id of the logged-in user, so the tests assume nothing about the
    // order in which accounts were created.
    qint64 userId(const QString &who)
    {
        return as(who).get("/api/users/me/").object()["id"].toInteger();
    }
    qint64 newStudent();
    QJsonObject pay(const QString &who, qint64 student, const QString &amount,
                    const QString &datePaid = {});
    ApiReply ask(const QString &who, qint64 receipt, const QString &reason);
    // Reads the receipt anew as the bursar, whoever acted on it, so a check sees the stored state
    // and not just the answer to the change.
    QJsonObject receipt(qint64 id)
    {
        return as("bursar").get(QStringLiteral("/api/receipts/%1/").arg(id)).object();
    }

    ServerProcess m_server;
    std::map<QString, std::unique_ptr<ApiClient>> m_clients;
    qint64 m_student = 0;
    // ISO text. Dates in the tests are counted from the server's day and not from the local clock,
    // which may already show another day in another time zone.
    QString m_today;
};

void TstServerVoids::initTestCase()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    for (const QString who : {"admin", "bursar", "clerk"}) {
        m_clients[who] = std::make_unique<ApiClient>(m_server.baseUrl());
        QVERIFY(
            m_clients[who]->login(who, ServerProcess::defaultDemoPassword()).contains("access"));
    }
    // A second user with the same role is needed to tell a clerk's own receipts from those of
    // another clerk.
    const ApiReply made = as("admin").post("/api/users/", QJsonObject{{"username", "clerk2"},
                                                                      {"name", "Second Clerk"},
                                                                      {"password", "secret-enough"},
                                                                      {"role", "clerk"}});
    QVERIFY2(made.status == 201, made.body.constData());
    m_clients["clerk2"] = std::make_unique<ApiClient>(m_server.baseUrl());
    QVERIFY(m_clients["clerk2"]->login("clerk2", "secret-enough").contains("access"));
    // The order matters: both steps act as the clerk, who must be logged in, and the payment needs
    // the student's id.
    m_student = newStudent();
    // The school's today, as the server dates a payment sent without a date.
    m_today = pay("clerk", m_student, "1.00")["date"].toString();
    QVERIFY(!m_today.isEmpty());
}

qint64 TstServerVoids::newStudent()
{
    return as("clerk")
        .post("/api/students/", QJsonObject{{"surname", "Moyo"}, {"name", "Tari"}, {"grade", "3"}})
        .object()
        .value("id")
        .toInteger();
}

QJsonObject TstServerVoids::pay(const QString &who, qint64 student, const QString &amount,
                                const QString &datePaid)
{
    QJsonObject body{{"student", student},
                     {"amount", amount},
                     {"payment_method", "cash"},
                     {"receipt_type", "TUITION"},
                     {"fee_type_name", "TUITION"}};
    // Without datePaid the field is left out altogether and the server dates the receipt itself,
    // which is how initTestCase learns m_today.
    if (!datePaid.isEmpty())
        body.insert("date_paid", datePaid);
    const ApiReply r = as(who).post("/api/receipts/", body);
    // A refused payment is only logged, and the error body is returned in place of a receipt. Its
    // id then reads as 0, so a caller that depends on the payment has to check for that.
    if (r.status != 201)
        qWarning() << r.body;
    return r.object();
}

// Returns the whole reply because many callers check the refusal status itself. When the request
// is accepted, the answer is the receipt, with the request under void_request.
ApiReply TstServerVoids::ask(const QString &who, qint64 receipt, const QString &reason)
{
    return as(who).post(QStringLiteral("/api/receipts/%1/void-request/").arg(receipt),
                        QJsonObject{{"reason", reason}});
}

void TstServerVoids::managerVoidsWithAReason()
{
    // The payment is dated a day back so that the receipt and its reversal fall on different days
    // and can be told apart in the register.
    const QString yesterday =
        QDate::fromString(m_today, Qt::ISODate).addDays(-1).toString(Qt::ISODate);
    const QJsonObject r = pay("clerk", m_student, "40.00", yesterday + "T09:00:00");
    const qint64 id = r["id"].toInteger();
    const QString path = QStringLiteral("/api/receipts/%1/").arg(id);

    // The clerk sends a reason too, so the 403 is about the role and not about an incomplete body.
    QCOMPARE(as("clerk").patch(path, QJsonObject{{"status", "void"}, {"reason", "x"}}).status, 403);
    for (const QJsonObject &body :
         {QJsonObject{{"status", "void"}}, QJsonObject{{"status", "void"}, {"reason", "   "}}}) {
        const ApiReply refused = as("bursar").patch(path, body);
        QCOMPARE(refused.status, 400);
        QCOMPARE(refused.object()["detail"].toString(),
                 QStringLiteral("reason: Give the reason for the void."));
    }
    // Three attempts have been refused by now and must have left no mark; "used" is the status of
    // a receipt that is not void.
    QCOMPARE(receipt(id)["status"].toString(), QStringLiteral("used"));

    const ApiReply voided =
        as("bursar").patch(path, QJsonObject{{"status", "void"}, {"reason", "Wrong student"}});
    QVERIFY2(voided.status == 200, voided.body.constData());
    const QJsonObject v = voided.object();
    QCOMPARE(v["status"].toString(), QStringLiteral("void"));
    QCOMPARE(v["void_reason"].toString(), QStringLiteral("Wrong student"));
    QCOMPARE(v["voided_by"].toInteger(), userId("bursar"));
    QCOMPARE(v["voided_by_name"].toString(), QStringLiteral("Demo Bursar"));
    QCOMPARE(v["voided_on"].toString(), m_today);
    QVERIFY(QDateTime::fromString(v["voided_at"].toString(), Qt::ISODateWithMs).isValid());
    // Null because nobody asked for this void; the bursar made it directly.
    QVERIFY(v["void_request"].isNull());
    // A receipt is voided once. The second attempt must not replace the first reason either, which
    // the list below confirms.
    QCOMPARE(as("bursar").patch(path, QJsonObject{{"status", "void"}, {"reason", "again"}}).status,
             409);

    // Still listed, with the same fields.
    bool listed = false;
    for (const QJsonValue &l :
         as("clerk").get(QStringLiteral("/api/receipts/?student=%1").arg(m_student)).array())
        if (l["id"].toInteger() == id) {
            listed = true;
            QCOMPARE(l["void_reason"].toString(), QStringLiteral("Wrong student"));
            QCOMPARE(l["voided_by_name"].toString(), QStringLiteral("Demo Bursar"));
        }
    QVERIFY(listed);

    // The receipt stays on its day in the cash account; its reversal is dated today.
    qint64 cash = 0;
    // Keeps the id of the last cash account listed, or 0 if there is none. The register is then
    // read from yesterday on, or the payment's own entry would be missing.
    for (const QJsonValue &a :
         as("bursar").get("/api/ledger/accounts/?kind=cash").object()["accounts"].toArray())
        cash = a["id"].toInteger();
    const QJsonArray entries = as("bursar")
                                   .get(QStringLiteral("/api/ledger/accounts/%1/register/?start=%2")
                                            .arg(cash)
                                            .arg(yesterday))
                                   .object()["entries"]
                                   .toArray();
    QStringList seen;
    // The payment and its reversal both carry the receipt's id in record_id. Each entry becomes
    // date, debit and credit, so the expected pair reads as 40.00 in on the first day and 40.00
    // out on the second.
    for (const QJsonValue &e : entries)
        if (e["record_id"].toInteger() == id)
            seen << e["date"].toString() + " " + e["debit"].toString() + "/" +
                        e["credit"].toString();
    QCOMPARE(seen, (QStringList{yesterday + " 40.00/0.00", m_today + " 0.00/40.00"}));

    // The number is not taken again.
    const QJsonObject next = pay("clerk", m_student, "2.00");
    // The numbers are compared as text, which orders them correctly while they share the same form
    // and width.
    QVERIFY(next["receipt_number"].toString() > r["receipt_number"].toString());
}

void TstServerVoids::clerkAsksAndBursarApproves()
{
    const qint64 id = pay("clerk", m_student, "15.00")["id"].toInteger();
    const ApiReply asked = ask("clerk", id, "Typed 15 for 5");
    QVERIFY2(asked.status == 200, asked.body.constData());
    const QJsonObject request = asked.object()["void_request"].toObject();
    // Asking changes nothing on the receipt itself: it stays in use until a manager decides, and
    // meanwhile a second request for it is a conflict.
    QCOMPARE(asked.object()["status"].toString(), QStringLiteral("used"));
    QCOMPARE(request["state"].toString(), QStringLiteral("pending"));
    QCOMPARE(request["reason"].toString(), QStringLiteral("Typed 15 for 5"));
    QCOMPARE(request["requested_by"].toInteger(), userId("clerk"));
    QCOMPARE(request["receipt"].toInteger(), id);
    QCOMPARE(ask("clerk", id, "Once more").status, 409);

    // The clerk sees their own requests; the other clerk none of them; the bursar all.
    const auto pending = [this](const QString &who) {
        QList<qint64> ids;
        for (const QJsonValue &v : as(who).get("/api/void-requests/?state=pending").array())
            ids << v["receipt"].toInteger();
        return ids;
    };
    QVERIFY(pending("clerk").contains(id));
    QVERIFY(!pending("clerk2").contains(id));
    // The first entry belongs to this test only because its request is the newest; older ones may
    // be pending too.
    const QJsonArray forBursar = as("bursar").get("/api/void-requests/?state=pending").array();
    QCOMPARE(forBursar.first()["receipt"].toInteger(), id); // newest first
    QCOMPARE(forBursar.first()["amount"].toString(), QStringLiteral("15.00"));
    QCOMPARE(forBursar.first()["student_name"].toString(), QStringLiteral("Moyo Tari"));
    QCOMPARE(forBursar.first()["receipt_number"].toString(),
             receipt(id)["receipt_number"].toString());
    QVERIFY(!forBursar.first()["date_paid"].toString().isEmpty());
    QCOMPARE(as("bursar").get("/api/void-requests/?state=maybe").status, 400);

    const QString approve =
        QStringLiteral("/api/void-requests/%1/approve/").arg(request["id"].toInteger());
    // The clerk who asked may not approve. The attempt must leave the request pending, since the
    // bursar's approval has to succeed right after it.
    QCOMPARE(as("clerk").post(approve, QJsonObject{}).status, 403);
    const ApiReply approved = as("bursar").post(approve, QJsonObject{});
    QVERIFY2(approved.status == 200, approved.body.constData());
    QCOMPARE(approved.object()["state"].toString(), QStringLiteral("approved"));
    QCOMPARE(as("bursar").post(approve, QJsonObject{}).status, 409);

    const QJsonObject v = receipt(id);
    QCOMPARE(v["status"].toString(), QStringLiteral("void"));
    // The reason is taken over from the clerk's request, while voided_by names the bursar, whose
    // approval put the void into effect.
    QCOMPARE(v["void_reason"].toString(), QStringLiteral("Typed 15 for 5"));
    QCOMPARE(v["voided_by"].toInteger(), userId("bursar"));
    QCOMPARE(v["voided_on"].toString(), m_today);
    QCOMPARE(v["void_request"].toObject()["state"].toString(), QStringLiteral("approved"));
    QCOMPARE(v["void_request"].toObject()["decided_by_name"].toString(),
             QStringLiteral("Demo Bursar"));
    QVERIFY(!pending("bursar").contains(id));
    QVERIFY(as("bursar").get("/api/ledger/trial-balance/").object()["balanced"].toBool());

    // The trail names who asked and who approved, newest first.
    const QJsonArray trail =
        as("admin")
            .get(QStringLiteral("/api/audit-trail/?record_type=receipt&record=%1").arg(id))
            .array();
    QStringList steps;
    for (const QJsonValue &e : trail)
        steps << e["kind"].toString() + QLatin1Char(':') + e["username"].toString();
    // Exactly three steps: the repeated request, the clerk's attempt to approve and the second
    // approval were all refused and leave no entry.
    QCOMPARE(steps, (QStringList{"approve:bursar", "void_request:clerk", "create:clerk"}));
}

void TstServerVoids::refusalNeedsANoteAndLeavesTheReceipt()
{
    const qint64 id = pay("clerk", m_student, "7.00")["id"].toInteger();
    const qint64 request =
        ask("clerk", id, "Mistake").object()["void_request"].toObject()["id"].toInteger();
    const QString refuse = QStringLiteral("/api/void-requests/%1/refuse/").arg(request);
    // A blank note counts as none. The request must stay open after this, because the same refusal
    // with a proper note is accepted next.
    const ApiReply bare = as("bursar").post(refuse, QJsonObject{{"note", " "}});
    QCOMPARE(bare.status, 400);
    QVERIFY(bare.object()["detail"].toString().startsWith("note:"));
    const ApiReply refused =
        as("bursar").post(refuse, QJsonObject{{"note", "The parent paid 7.00"}});
    QVERIFY2(refused.status == 200, refused.body.constData());
    QCOMPARE(refused.object()["decision_note"].toString(), QStringLiteral("The parent paid 7.00"));
    // A refusal is as final as an approval: the request cannot be approved afterwards.
    QCOMPARE(as("bursar")
                 .post(QStringLiteral("/api/void-requests/%1/approve/").arg(request), QJsonObject{})
                 .status,
             409);

    const QJsonObject r = receipt(id);
    QCOMPARE(r["status"].toString(), QStringLiteral("used"));
    QCOMPARE(r["void_request"].toObject()["state"].toString(), QStringLiteral("refused"));
    QVERIFY(r["voided_by"].isNull());
    // A refused request does not stand in the way of a new one.
    QCOMPARE(ask("clerk", id, "Mistake, the parent agrees").status, 200);
    QCOMPARE(as("bursar").post("/api/void-requests/999999/approve/", QJsonObject{}).status, 404);
}

void TstServerVoids::whoMayAskForAVoid_data()
{
    QTest::addColumn<QString>("taker");
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<bool>("voidedFirst");
    QTest::addColumn<QString>("asker");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("status");
    // The first row is the plain permitted case. Each of the next four changes one thing about it,
    // namely the day, the taker, the reason or the state of the receipt, and expects the matching
    // refusal. The last shows that a bursar is bound neither to the day nor to their own receipts.
    QTest::newRow("clerk, own, today") << "clerk" << 0 << false << "clerk"
                                       << "Wrong fee" << 200;
    QTest::newRow("clerk, own, yesterday") << "clerk" << 1 << false << "clerk"
                                           << "Wrong fee" << 403;
    QTest::newRow("clerk, another's") << "clerk2" << 0 << false << "clerk"
                                      << "Wrong fee" << 403;
    QTest::newRow("no reason") << "clerk" << 0 << false << "clerk"
                               << "  " << 400;
    QTest::newRow("already void") << "clerk" << 0 << true << "clerk"
                                  << "Wrong fee" << 409;
    QTest::newRow("bursar, any day") << "clerk2" << 3 << false << "bursar"
                                     << "Wrong fee" << 200;
}

void TstServerVoids::whoMayAskForAVoid()
{
    QFETCH(QString, taker);
    QFETCH(int, daysAgo);
    QFETCH(bool, voidedFirst);
    QFETCH(QString, asker);
    QFETCH(QString, reason);
    QFETCH(int, status);
    // For daysAgo 0 this date goes unused and the payment is sent undated. For 3, the receipt is
    // dated at 10:00 three days before m_today.
    const QString day =
        QDate::fromString(m_today, Qt::ISODate).addDays(-daysAgo).toString(Qt::ISODate);
    const qint64 id =
        pay(taker, m_student, "3.00", daysAgo ? day + "T10:00:00" : QString())["id"].toInteger();
    // pay() does not fail a test by itself, so a refused payment is caught here before id 0 ends
    // up in a path.
    QVERIFY(id > 0);
    if (voidedFirst)
        QCOMPARE(as("bursar")
                     .patch(QStringLiteral("/api/receipts/%1/").arg(id),
                            QJsonObject{{"status", "void"}, {"reason", "Duplicate"}})
                     .status,
                 200);
    const ApiReply r = ask(asker, id, reason);
    QVERIFY2(r.status == status, r.body.constData());
    if (status == 400)
        QCOMPARE(r.object()["detail"].toString(),
                 QStringLiteral("reason: Give the reason for the void."));
    // Checked with every row: a receipt that does not exist is 404 for a clerk too, and not the
    // 403 given for another clerk's receipt.
    QCOMPARE(ask(asker, 999999, "Wrong fee").status, 404);
}

void TstServerVoids::directVoidAnswersAPendingRequest()
{
    const qint64 id = pay("clerk", m_student, "9.00")["id"].toInteger();
    QCOMPARE(ask("clerk", id, "Paid twice").status, 200);
    const ApiReply voided =
        as("bursar").patch(QStringLiteral("/api/receipts/%1/").arg(id),
                           QJsonObject{{"status", "void"}, {"reason", "Paid twice, seen"}});
    QVERIFY2(voided.status == 200, voided.body.constData());
    // The reason sent with the void wins over the one in the request; "seen" occurs only in the
    // bursar's text.
    QCOMPARE(voided.object()["void_reason"].toString(), QStringLiteral("Paid twice, seen"));
    // The direct void also settles the open request, which would otherwise stay in the list of
    // things to decide although the receipt is already void.
    QCOMPARE(voided.object()["void_request"].toObject()["state"].toString(),
             QStringLiteral("approved"));
    for (const QJsonValue &v : as("bursar").get("/api/void-requests/?state=pending").array())
        QVERIFY(v["receipt"].toInteger() != id);
}

void TstServerVoids::invoiceVoidRecordsWho()
{
    const ApiReply made = as("bursar").post(
        "/api/invoices/generate/",
        QJsonObject{
            {"generation_mode", "INDIVIDUAL"},
            {"student_id", m_student},
            {"invoice_date", m_today},
            {"due_date", m_today},
            {"line_items", QJsonArray{QJsonObject{
                               {"description", "Tuition"}, {"quantity", 1}, {"unit_price", 50}}}}});
    // The answer holds a list even for a single student. If the call is refused the list is
    // missing, the id reads as 0, and the next check prints the server's answer.
    const qint64 inv = made.object()["invoices"].toArray().first()["id"].toInteger();
    QVERIFY2(inv > 0, made.body.constData());
    // Invoices differ from receipts in their wording: the status is in capitals, and the reason is
    // sent as void_reason instead of reason.
    const ApiReply voided =
        as("bursar").patch(QStringLiteral("/api/invoices/%1/").arg(inv),
                           QJsonObject{{"status", "VOID"}, {"void_reason", "Billed twice"}});
    QVERIFY2(voided.status == 200, voided.body.constData());
    // Read back as the clerk, which shows that this role can also see who voided the invoice and
    // why.
    const QJsonObject i = as("clerk").get(QStringLiteral("/api/invoices/%1/").arg(inv)).object();
    QCOMPARE(i["status"].toString(), QStringLiteral("VOID"));
    QCOMPARE(i["void_reason"].toString(), QStringLiteral("Billed twice"));
    QCOMPARE(i["voided_by"].toInteger(), userId("bursar"));
    QCOMPARE(i["voided_by_name"].toString(), QStringLiteral("Demo Bursar"));
    QVERIFY(QDateTime::fromString(i["voided_at"].toString(), Qt::ISODateWithMs).isValid());
}

// Supplies main(), which runs initTestCase first and then the tests, with whoMayAskForAVoid called
// once for each row of its data function.
QTEST_GUILESS_MAIN(TstServerVoids)
#include "tst_server_voids.moc"
