// An invoice's status over real HTTP comes from the money: part-payments, a voided receipt
// giving its share back, oldest-due first, and what a PATCH may and may not set.
#include "server_process.h"

#include <QDate>
#include <QTest>

using namespace korvane::test;

// Bills students, takes payments and voids receipts on a live server, then reads each invoice back
// to check the status the server answers. initTestCase starts the server and signs in one bursar
// and one clerk, and the tests share these clients through as(). The bursar issues invoices, while
// the clerk creates students, takes payments and reads invoices. Each test, and each row of
// statusChanges, begins with a new student, so money and invoices left by earlier ones cannot
// affect its sums.
class TstServerSettlement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void partPaymentsSettleOnce();
    void voidedReceiptGivesItsShareBack();
    void oldestDueIsPaidFirst();
    void statusChanges_data();
    void statusChanges();

private:
    // Only a name that initTestCase signed in may be passed. The map's operator[] would insert an
    // empty pointer for any other name, and there would be no client to refer to.
    ApiClient &as(const QString &who) { return *m_clients[who]; }
    qint64 newStudent();
    qint64 invoice(qint64 student, double amount, const QDate &issued, const QDate &due);
    // A COMBINED receipt of one line, as the client sends even a single fee.
    ApiReply pay(qint64 student, double amount);
    QJsonObject invoiceNow(qint64 id);

    ServerProcess m_server;
    // The map owns the clients. It is declared after m_server, so the clients are destroyed before
    // the server process object.
    std::map<QString, std::unique_ptr<ApiClient>> m_clients;
};

void TstServerSettlement::initTestCase()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    for (const QString who : {"bursar", "clerk"}) {
        m_clients[who] = std::make_unique<ApiClient>(m_server.baseUrl());
        QVERIFY(
            m_clients[who]->login(who, ServerProcess::defaultDemoPassword()).contains("access"));
    }
}

// Returns the new student's id, or 0 when the answer holds none, because toInteger() falls back to
// 0.
qint64 TstServerSettlement::newStudent()
{
    return as("clerk")
        .post("/api/students/", QJsonObject{{"surname", "Moyo"}, {"name", "Tari"}, {"grade", "3"}})
        .object()
        .value("id")
        .toInteger();
}

// Bills a single line with quantity 1, so the invoice total is the amount itself. The answer
// carries a list of invoices, and the first one's id is returned, or 0 if the list is empty.
qint64 TstServerSettlement::invoice(qint64 student, double amount, const QDate &issued,
                                    const QDate &due)
{
    const ApiReply r = as("bursar").post(
        "/api/invoices/generate/",
        QJsonObject{{"generation_mode", "INDIVIDUAL"},
                    {"student_id", student},
                    {"invoice_date", issued.toString(Qt::ISODate)},
                    {"due_date", due.toString(Qt::ISODate)},
                    {"line_items",
                     QJsonArray{QJsonObject{
                         {"description", "Tuition"}, {"quantity", 1}, {"unit_price", amount}}}}});
    return r.object().value("invoices").toArray().first().toObject().value("id").toInteger();
}

// Names the student but no invoice: the server decides which invoices the money settles, and
// oldestDueIsPaidFirst relies on that. The amount is sent twice, as the receipt total and as its
// only line.
ApiReply TstServerSettlement::pay(qint64 student, double amount)
{
    return as("clerk").post(
        "/api/receipts/",
        QJsonObject{
            {"student", student},
            {"amount", amount},
            {"payment_method", "cash"},
            {"receipt_type", "COMBINED"},
            {"fee_type_name", "TUITION"},
            {"fee_breakdown", QJsonArray{QJsonObject{{"type", "TUITION"}, {"amount", amount}}}}});
}

// Fetches the invoice anew on each call, so a check made after a payment or a void sees the
// current state.
QJsonObject TstServerSettlement::invoiceNow(qint64 id)
{
    return as("clerk").get("/api/invoices/" + QString::number(id) + "/").object();
}

void TstServerSettlement::partPaymentsSettleOnce()
{
    const qint64 s = newStudent();
    const QDate today = QDate::currentDate();
    // A due date in the future keeps OVERDUE out of this test, leaving only the payments to move
    // the status.
    const qint64 inv = invoice(s, 410, today, today.addDays(60));
    QCOMPARE(invoiceNow(inv).value("status").toString(), QStringLiteral("PENDING"));
    // Of the 410 billed, 210 is still owed after the first payment, 105 after the second and
    // nothing after the third, so only the last step gives PAID.
    const QList<std::pair<double, QString>> steps{
        {200, "PARTIAL"}, {105, "PARTIAL"}, {105, "PAID"}};
    for (const auto &[amount, status] : steps) {
        const ApiReply r = pay(s, amount);
        QVERIFY2(r.status == 201, r.body.constData());
        QCOMPARE(invoiceNow(inv).value("status").toString(), status);
    }
    const QJsonObject settled = invoiceNow(inv);
    QCOMPARE(settled.value("paid_amount").toDouble(), 410.0);
    QCOMPARE(settled.value("balance").toDouble(), 0.0);
    QCOMPARE(settled.value("paid").toBool(), true);
    // The list answers the same status, and filters by it.
    bool listed = false;
    for (const QJsonValue &v :
         as("clerk").get("/api/invoices/?status=PAID&student=" + QString::number(s)).array())
        listed |= v.toObject().value("id").toInteger() == inv;
    QVERIFY(listed);
}

void TstServerSettlement::voidedReceiptGivesItsShareBack()
{
    const qint64 s = newStudent();
    const QDate today = QDate::currentDate();
    const qint64 inv = invoice(s, 100, today, today.addDays(30));
    pay(s, 40);
    // The second receipt's id is kept for voiding. Taking its 60 back from the 100 paid leaves 40
    // paid and 60 owed, so the invoice drops from PAID to PARTIAL.
    const qint64 second = pay(s, 60).object().value("id").toInteger();
    QCOMPARE(invoiceNow(inv).value("status").toString(), QStringLiteral("PAID"));
    QCOMPARE(as("bursar")
                 .patch("/api/receipts/" + QString::number(second) + "/",
                        QJsonObject{{"status", "void"}, {"reason", "Taken in error"}})
                 .status,
             200);
    const QJsonObject after = invoiceNow(inv);
    QCOMPARE(after.value("status").toString(), QStringLiteral("PARTIAL"));
    QCOMPARE(after.value("paid_amount").toDouble(), 40.0);
    QCOMPARE(after.value("balance").toDouble(), 60.0);
}

void TstServerSettlement::oldestDueIsPaidFirst()
{
    // Issued first but due last: the one due first takes the money.
    const qint64 s = newStudent();
    const QDate today = QDate::currentDate();
    // This invoice is both created and issued first, so only the due date can put the other one
    // ahead. The 150 paid below fills the sooner one with 100 and leaves 50 for this one; going by
    // issue date would give the opposite result.
    const qint64 dueLater = invoice(s, 100, today.addDays(-10), today.addDays(90));
    const qint64 dueSooner = invoice(s, 100, today, today.addDays(20));
    pay(s, 150);
    QCOMPARE(invoiceNow(dueSooner).value("status").toString(), QStringLiteral("PAID"));
    QCOMPARE(invoiceNow(dueLater).value("status").toString(), QStringLiteral("PARTIAL"));
    QCOMPARE(invoiceNow(dueLater).value("paid_amount").toDouble(), 50.0);
}

void TstServerSettlement::statusChanges_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QJsonObject>("change");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status"); // as answered afterwards

    // This row and the next send the status in different letter case, and both must be refused: an
    // invoice becomes paid through receipts, not by a PATCH.
    QTest::newRow("a clerk cannot mark paid")
        << "clerk" << QJsonObject{{"status", "PAID"}} << 400 << "OVERDUE";
    QTest::newRow("nor can a bursar")
        << "bursar" << QJsonObject{{"status", "paid"}} << 400 << "OVERDUE";
    // The request is accepted, yet the invoice still answers OVERDUE, because the status follows
    // from the money and the due date.
    QTest::newRow("pending changes nothing")
        << "bursar" << QJsonObject{{"status", "PENDING"}} << 200 << "OVERDUE";
    // A reason is included so that the 403 can only come from the clerk's role and not from a
    // missing reason.
    QTest::newRow("a clerk cannot void")
        << "clerk" << QJsonObject{{"status", "VOID"}, {"void_reason", "x"}} << 403 << "OVERDUE";
    QTest::newRow("void needs a reason")
        << "bursar" << QJsonObject{{"status", "VOID"}} << 400 << "OVERDUE";
    QTest::newRow("void with a reason")
        << "bursar" << QJsonObject{{"status", "VOID"}, {"void_reason", "Billed twice"}} << 200
        << "VOID";
}

void TstServerSettlement::statusChanges()
{
    QFETCH(QString, who);
    QFETCH(QJsonObject, change);
    QFETCH(int, code);
    QFETCH(QString, status);
    // Owes 240 of 300, past due.
    const qint64 s = newStudent();
    // Fixed dates in the past keep the invoice overdue on whatever day the test runs. The payment
    // of 60 does not turn it into PARTIAL: past its due date, the invoice still answers OVERDUE
    // while 240 is owed.
    const qint64 inv = invoice(s, 300, QDate(2025, 1, 1), QDate(2025, 2, 1));
    pay(s, 60);
    const ApiReply r = as(who).patch("/api/invoices/" + QString::number(inv) + "/", change);
    QVERIFY2(r.status == code, r.body.constData());
    const QJsonObject after = invoiceNow(inv);
    QCOMPARE(after.value("status").toString(), status);
    // Only the row that voids successfully ends as VOID, so the reason expected here must match
    // the text in that row.
    if (status == QLatin1String("VOID"))
        QCOMPARE(after.value("void_reason").toString(), QStringLiteral("Billed twice"));
}

QTEST_GUILESS_MAIN(TstServerSettlement)
#include "tst_server_settlement.moc"
