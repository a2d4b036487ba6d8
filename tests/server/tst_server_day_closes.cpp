// Day closes on the real server: the figures of a user's day, the close (idempotent, recomputed
// on the server), receipts after it filed on the next open day, and the managers' reopen and
// confirm.
#include "server_process.h"

#include "core/money.h"
#include <QDate>

#include <QTest>
#include <QUuid>

using namespace korvane::test;

// Qt Test runs these slots in the order declared, against one server whose data lasts for the
// whole run. The tests that look at a day's figures therefore keep to days of their own, counted
// back from today: 20 and 21, 25, 15 to 13, 10, and 30. A new test needs days outside these, or
// its receipts and closes would change another test's sums.
class TstServerDayCloses : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. If a check in it fails, Qt Test skips the tests, so they
    // can count on the logins and the student.
    void initTestCase();
    void previewCountsOnlyTheUsersDay();
    void foreignCashIsExpectedInItsOwnMoney();
    void closeRecordsTheDifferenceOnceAndMovesLaterReceipts();
    void managersReopenAndConfirm();
    void zigCashIsCountedInZig();
    void badClosesNameTheField_data();
    void badClosesNameTheField();

private:
    // Returns the new receipt's id, or 0 when the answer is not 201, so a caller can put the call
    // straight into QVERIFY.
    qint64 pay(ApiClient &as, const QString &amount, const QString &method, const QDate &day,
               QJsonObject *answer = nullptr);
    // Gives an empty object when the status is not the expected one. Callers either test isEmpty()
    // or compare fields, which then fail on the missing values.
    static QJsonObject close(ApiClient &as, const QDate &day, const QString &counted,
                             const QString &ref, int expectStatus);

    // Declared before the clients: members are destroyed in reverse order, so the clients go
    // before the server they talk to.
    ServerProcess m_server;
    // One client for each account, each with its own login. The day figures depend on who is
    // asking, so the choice of client is part of what a test checks.
    std::unique_ptr<ApiClient> m_clerk, m_bursar, m_admin;
    // The student on all receipts here; 0 until initTestCase has created one.
    qint64 m_student = 0;
};

void TstServerDayCloses::initTestCase()
{
    // The server has to be up before the clients are made, since they are built from its base URL.
    // On failure its output is printed, which is where the reason for a failed start would be.
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    m_clerk = std::make_unique<ApiClient>(m_server.baseUrl());
    m_bursar = std::make_unique<ApiClient>(m_server.baseUrl());
    // Checking for the access token here makes a failed login show up at once, not as puzzling
    // statuses in later tests.
    QVERIFY(m_clerk->login("clerk", ServerProcess::defaultDemoPassword()).contains("access"));
    QVERIFY(m_bursar->login("bursar", ServerProcess::defaultDemoPassword()).contains("access"));
    m_admin = std::make_unique<ApiClient>(m_server.baseUrl());
    QVERIFY(m_admin->login("admin", ServerProcess::defaultDemoPassword()).contains("access"));
    // toInteger() gives 0 when the answer has no id, so the check below also catches a refused
    // creation.
    m_student = m_bursar
                    ->post("/api/students/",
                           QJsonObject{{"surname", "Moyo"}, {"name", "Ann"}, {"grade", "3"}})
                    .object()
                    .value("id")
                    .toInteger();
    QVERIFY(m_student > 0);
}

// Posts a receipt with a single TUITION piece equal to the whole amount, so the fund totals of a
// day paid this way match the sum of its receipts.
qint64 TstServerDayCloses::pay(ApiClient &as, const QString &amount, const QString &method,
                               const QDate &day, QJsonObject *answer)
{
    QJsonObject body{
        {"student", m_student},
        {"amount", amount},
        {"payment_method", method},
        {"receipt_type", "COMBINED"},
        {"fee_breakdown", QJsonArray{QJsonObject{{"type", "TUITION"}, {"amount", amount}}}},
        {"date_paid", day.toString(Qt::ISODate)}};
    // Methods other than cash carry a bank reference built from the amount, such as REF-30.00 for
    // a transfer of 30.00. Two such payments of the same amount would share a reference.
    if (method != QLatin1String("cash"))
        body.insert("bank_reference", "REF-" + amount);
    const ApiReply r = as.post("/api/receipts/", body);
    // Filled in before the status is looked at, so the caller gets the body of a refusal as well.
    if (answer)
        *answer = r.object();
    return r.status == 201 ? r.object().value("id").toInteger() : 0;
}

// Sends one line of counted dollars. A drawer that also holds ZWG needs a line for that too, so
// the ZWG test posts its closes itself. The ref goes out as client_ref, by which a repeated close
// is recognised.
QJsonObject TstServerDayCloses::close(ApiClient &as, const QDate &day, const QString &counted,
                                      const QString &ref, int expectStatus)
{
    const ApiReply r = as.post(
        "/api/day-closes/",
        QJsonObject{{"date", day.toString(Qt::ISODate)},
                    {"client_ref", ref},
                    {"counts", QJsonArray{QJsonObject{{"currency", "USD"}, {"counted", counted}}}},
                    {"note", "end of day"}});
    // The caller only gets an empty object on a mismatch, so the server's answer is logged here to
    // explain the failure.
    if (r.status != expectStatus)
        qWarning("close answered %d: %s", r.status, r.body.constData());
    return r.status == expectStatus ? r.object() : QJsonObject();
}

// The clerk's day is 100.00 and 50.00 in cash, 30.00 by transfer and 10.00 in cash that is then
// voided. Entries that must stay out of it are added before the preview is read.
void TstServerDayCloses::previewCountsOnlyTheUsersDay()
{
    const QDate day = QDate::currentDate().addDays(-20);
    const QString d = day.toString(Qt::ISODate);
    QJsonObject first;
    QVERIFY(pay(*m_clerk, "100.00", "cash", day, &first));
    QVERIFY(pay(*m_clerk, "30.00", "bank_transfer", day));
    // Voided later, and made between the first and last receipts on purpose: the number range
    // checked below then does not depend on whether a voided receipt may be its end.
    const qint64 voided = pay(*m_clerk, "10.00", "cash", day);
    QJsonObject last;
    QVERIFY(pay(*m_clerk, "50.00", "cash", day, &last));
    QCOMPARE(m_bursar
                 ->patch(QStringLiteral("/api/receipts/%1/").arg(voided),
                         QJsonObject{{"status", "void"}, {"reason", "wrong student"}})
                 .status,
             200);
    // Not the clerk's: the bursar's receipt, the clerk's of the day before, and the bursar's
    // cash expense.
    QVERIFY(pay(*m_bursar, "7.00", "cash", day));
    // This lands 21 days back. If the preview ignored the date, the clerk's cash would read
    // 159.00, not 150.00.
    QVERIFY(pay(*m_clerk, "9.00", "cash", day.addDays(-1)));
    QCOMPARE(m_bursar
                 ->post("/api/cashbook/", QJsonObject{{"transaction_type", "EXPENSE"},
                                                      {"amount", "2.50"},
                                                      {"date", d},
                                                      {"category", "Other"},
                                                      {"payment_method", "cash"}})
                 .status,
             201);

    // No user is named in the request: the server takes the user from the login, so the same
    // address gives the bursar other figures further down.
    const ApiReply r = m_clerk->get("/api/day-closes/preview/?date=" + d);
    QCOMPARE(r.status, 200);
    const QJsonObject p = r.object();
    QCOMPARE(p.value("date").toString(), d);
    QCOMPARE(p.value("closed").toBool(), false);
    // Only dollars were taken on this day, so the first line is the dollar line.
    const QJsonObject usd = p.value("expected").toArray().first().toObject();
    QCOMPARE(usd.value("currency").toString(), QStringLiteral("USD"));
    // 100.00 + 50.00: the voided 10.00 is left out, and the 30.00 transfer never reached the
    // drawer. The bursar's 2.50 expense must not show up as the clerk's cash out.
    QCOMPARE(usd.value("cash_in").toString(), QStringLiteral("150.00"));
    QCOMPARE(usd.value("cash_out").toString(), QStringLiteral("0.00"));
    QCOMPARE(usd.value("expected").toString(), QStringLiteral("150.00"));
    const QJsonObject receipts = p.value("receipts").toObject();
    // The voided receipt still counts among the four, though its money is in none of the sums.
    QCOMPARE(receipts.value("count").toInt(), 4);
    QCOMPARE(receipts.value("voided").toInt(), 1);
    QCOMPARE(receipts.value("first_number"), first.value("receipt_number"));
    QCOMPARE(receipts.value("last_number"), last.value("receipt_number"));
    // Collected into a map so the comparison does not hang on the order of the lines in the
    // answer.
    QMap<QString, QString> byMethod;
    for (const QJsonValue &m : p.value("by_method").toArray())
        byMethod[m.toObject().value("payment_method").toString()] =
            m.toObject().value("amount").toString();
    QCOMPARE(byMethod, (QMap<QString, QString>{{"cash", "150.00"}, {"bank_transfer", "30.00"}}));
    const QJsonArray funds = p.value("by_fund").toArray();
    QCOMPARE(funds.size(), 1);
    // 150.00 in cash and 30.00 by transfer. Funds take in all methods of payment, unlike the
    // drawer, and there is one fund because each receipt is tuition.
    QCOMPARE(funds.first().toObject().value("amount").toString(), QStringLiteral("180.00"));

    // The bursar's drawer: their cash receipt less the cash they paid out.
    const QJsonObject mine = m_bursar->get("/api/day-closes/preview/?date=" + d).object();
    // 7.00 received less 2.50 paid out.
    QCOMPARE(mine.value("expected").toArray().first().toObject().value("expected").toString(),
             QStringLiteral("4.50"));
}

void TstServerDayCloses::foreignCashIsExpectedInItsOwnMoney()
{
    const QDate day = QDate::currentDate().addDays(-25);
    const QString d = day.toString(Qt::ISODate);
    // The school's settings are shared by the whole run, so ZWG stays accepted after this test
    // ends.
    QCOMPARE(m_bursar
                 ->patch("/api/school-settings/",
                         QJsonObject{{"name", "Two Currency School"},
                                     {"accepted_currencies", QJsonArray{"ZWG"}}})
                 .status,
             200);
    // The rate is set for the day of the receipt, and the receipt quotes the same one: 40.00 at
    // 27.12 is the 1084.80 tendered.
    QCOMPARE(m_bursar
                 ->post("/api/exchange-rates/", QJsonObject{{"date", d},
                                                            {"currency", "ZWG"},
                                                            {"rate", "27.12"},
                                                            {"source", "RBZ interbank"}})
                 .status,
             201);
    QVERIFY(pay(*m_clerk, "10.00", "cash", day));
    // $40.00 of fees paid with ZiG 1,084.80 in notes, split over two fees.
    const ApiReply zig =
        m_clerk->post("/api/receipts/",
                      QJsonObject{{"student", m_student},
                                  {"amount", "40.00"},
                                  {"payment_method", "cash"},
                                  {"receipt_type", "COMBINED"},
                                  {"fee_breakdown",
                                   QJsonArray{QJsonObject{{"type", "TUITION"}, {"amount", "30.00"}},
                                              QJsonObject{{"type", "LEVY"}, {"amount", "10.00"}}}},
                                  {"currency", "ZWG"},
                                  {"tendered_amount", "1084.80"},
                                  {"exchange_rate", "27.12"},
                                  {"date_paid", d}});
    QVERIFY2(zig.status == 201, zig.body.constData());

    const QJsonObject p = m_clerk->get("/api/day-closes/preview/?date=" + d).object();
    QMap<QString, QString> expected, cash, funds;
    // Keyed by currency, so a ZWG amount wrongly filed under USD would show as a different map and
    // not be lost in a total.
    for (const QJsonValue &e : p.value("expected").toArray())
        expected[e["currency"].toString()] = e["expected"].toString();
    for (const QJsonValue &m : p.value("by_method").toArray())
        cash[m["currency"].toString()] = m["amount"].toString();
    // Several funds can share a currency, so their amounts are added up: tuition 10.00 + 30.00 and
    // levy 10.00 make 5000 cents. Whole cents keep the sum exact. An amount that does not parse
    // adds a default Money in place of stopping the loop.
    QMap<QString, qint64> fundCents;
    for (const QJsonValue &f : p.value("by_fund").toArray())
        fundCents[f["currency"].toString()] +=
            korvane::Money::parse(f["amount"].toString()).value_or(korvane::Money()).cents();
    // The drawer holds ten dollars and the ZiG notes, never their dollar value as dollars.
    QCOMPARE(expected, (QMap<QString, QString>{{"USD", "10.00"}, {"ZWG", "1084.80"}}));
    // The cash lines by method follow the same rule as the drawer, each in the currency handed
    // over.
    QCOMPARE(cash, (QMap<QString, QString>{{"USD", "10.00"}, {"ZWG", "1084.80"}}));
    // The funds are kept in dollars: the ZiG receipt's fee pieces are its dollar value.
    QCOMPARE(fundCents, (QMap<QString, qint64>{{"USD", 5000}}));
}

void TstServerDayCloses::closeRecordsTheDifferenceOnceAndMovesLaterReceipts()
{
    // The two days after this one are used as well, as receipts are pushed on to them.
    const QDate day = QDate::currentDate().addDays(-15);
    QVERIFY(pay(*m_clerk, "80.00", "cash", day));
    // Kept in a variable because the same reference has to be sent twice below.
    const QString ref = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject c = close(*m_clerk, day, "75.00", ref, 201);
    QCOMPARE(c.value("state").toString(), QStringLiteral("closed"));
    const QJsonObject usd = c.value("counts").toArray().first().toObject();
    QCOMPARE(usd.value("expected").toString(), QStringLiteral("80.00"));
    QCOMPARE(usd.value("counted").toString(), QStringLiteral("75.00"));
    // The difference is counted less expected, 75.00 - 80.00, so a drawer that is short gives a
    // negative figure.
    QCOMPARE(usd.value("difference").toString(), QStringLiteral("-5.00"));
    QCOMPARE(c.value("receipts").toObject().value("count").toInt(), 1);

    // Sent again (an offline close delivered twice): the one close.
    const QJsonObject again = close(*m_clerk, day, "75.00", ref, 200);
    // The status tells the two apart: 201 for the close that was made, 200 for the repeat, which
    // answers with the same id.
    QCOMPARE(again.value("id"), c.value("id"));
    // A second close of the closed day is refused.
    QCOMPARE(m_clerk
                 ->post("/api/day-closes/",
                        QJsonObject{{"date", day.toString(Qt::ISODate)},
                                    {"counts", QJsonArray{QJsonObject{{"counted", "80.00"}}}}})
                 .status,
             409);

    // A receipt dated the closed day falls on the next; with that day closed too, on the one
    // after, and the counted day keeps its figures.
    QJsonObject moved;
    // pay() asks for the closed day each time; the date the receipt was really given is read from
    // the answer. The 12.00 lands one day on.
    QVERIFY(pay(*m_clerk, "12.00", "cash", day, &moved));
    QCOMPARE(moved.value("date").toString(), day.addDays(1).toString(Qt::ISODate));
    // The 12.00 just moved here is this day's whole drawer. Closing it leaves two closed days in a
    // row, so the next receipt has to skip both.
    QVERIFY(
        !close(*m_clerk, day.addDays(1), "12.00", QUuid::createUuid().toString(), 201).isEmpty());
    QVERIFY(pay(*m_clerk, "3.00", "cash", day, &moved));
    QCOMPARE(moved.value("date").toString(), day.addDays(2).toString(Qt::ISODate));
    const QJsonObject p =
        m_clerk->get("/api/day-closes/preview/?date=" + day.toString(Qt::ISODate)).object();
    QCOMPARE(p.value("closed").toBool(), true);
    // Still the 80.00 of the close. The 12.00 and 3.00 were asked for on this day but belong to
    // later ones.
    QCOMPARE(p.value("expected").toArray().first().toObject().value("expected").toString(),
             QStringLiteral("80.00"));
    // A batch sent later (payments kept offline) is filed the same way.
    const ApiReply batch = m_clerk->post(
        "/api/receipts/batch/",
        QJsonArray{QJsonObject{{"temp_id", QUuid::createUuid().toString()},
                               {"data", QJsonObject{{"student", m_student},
                                                    {"amount", "4.00"},
                                                    {"payment_method", "cash"},
                                                    {"receipt_type", "TUITION"},
                                                    {"date_paid", day.toString(Qt::ISODate)}}}}});
    // The 200 is for the batch as a whole. Each payment has its own entry in results, so the date
    // is read from the receipt inside the first one.
    QCOMPARE(batch.status, 200);
    QCOMPARE(batch.object()
                 .value("results")
                 .toArray()
                 .first()
                 .toObject()
                 .value("receipt")
                 .toObject()
                 .value("date")
                 .toString(),
             day.addDays(2).toString(Qt::ISODate));
    // Another user's receipts that day are theirs to close.
    QJsonObject bursars;
    // A close binds one user's day only: the clerk's close does not push the bursar's receipt on.
    QVERIFY(pay(*m_bursar, "5.00", "cash", day, &bursars));
    QCOMPARE(bursars.value("date").toString(), day.toString(Qt::ISODate));
}

// Takes one close through its states: closed, reopened, then a second close of the same day that
// is confirmed. The lists at the end count on the records left by these steps.
void TstServerDayCloses::managersReopenAndConfirm()
{
    const QDate day = QDate::currentDate().addDays(-10);
    QVERIFY(pay(*m_clerk, "40.00", "cash", day));
    const qint64 id =
        close(*m_clerk, day, "40.00", QUuid::createUuid().toString(), 201).value("id").toInteger();
    QVERIFY(id > 0);
    const QString path = QStringLiteral("/api/day-closes/%1/").arg(id);
    // The clerk may close their own day but neither confirm nor reopen it. Both refusals leave the
    // close as it was, or the bursar's reopen below would not succeed.
    QCOMPARE(m_clerk->post(path + "confirm/", QJsonObject{}).status, 403);
    QCOMPARE(m_clerk->post(path + "reopen/", QJsonObject{{"reason", "x"}}).status, 403);
    // A reason of nothing but spaces counts as missing, and the message begins with the name of
    // the field.
    const ApiReply noReason = m_bursar->post(path + "reopen/", QJsonObject{{"reason", "  "}});
    QCOMPARE(noReason.status, 400);
    QVERIFY(noReason.object().value("detail").toString().startsWith("reason:"));

    const ApiReply reopened =
        m_bursar->post(path + "reopen/", QJsonObject{{"reason", "a receipt was missed"}});
    QCOMPARE(reopened.status, 200);
    QCOMPARE(reopened.object().value("state").toString(), QStringLiteral("reopened"));
    QCOMPARE(reopened.object().value("reopen_reason").toString(),
             QStringLiteral("a receipt was missed"));
    QCOMPARE(reopened.object().value("reopened_by_name").toString(), QStringLiteral("Demo Bursar"));
    // A reopened close is finished with: it can be neither confirmed nor reopened again, and both
    // are answered 409.
    QCOMPARE(m_bursar->post(path + "confirm/", QJsonObject{}).status, 409);
    QCOMPARE(m_bursar->post(path + "reopen/", QJsonObject{{"reason", "again"}}).status, 409);

    // Open again: the day's preview says so and why; the day takes the missed receipt and is
    // closed anew with it.
    const QJsonObject open =
        m_clerk->get("/api/day-closes/preview/?date=" + day.toString(Qt::ISODate)).object();
    // The preview still carries the old close with its reason, so closed must be read from its own
    // flag and not from the presence of a close.
    QCOMPARE(open.value("closed").toBool(), false);
    QCOMPARE(open.value("close").toObject().value("reopen_reason").toString(),
             QStringLiteral("a receipt was missed"));
    QJsonObject missed;
    QVERIFY(pay(*m_clerk, "6.00", "cash", day, &missed));
    // The date stays as asked, as the reopened day no longer pushes receipts on.
    QCOMPARE(missed.value("date").toString(), day.toString(Qt::ISODate));
    // Counted note by note this time.
    const ApiReply secondReply = m_clerk->post(
        "/api/day-closes/",
        QJsonObject{{"date", day.toString(Qt::ISODate)},
                    {"counts", QJsonArray{QJsonObject{
                                   {"currency", "USD"},
                                   {"denominations",
                                    QJsonArray{QJsonObject{{"value", "20.00"}, {"count", 2}},
                                               QJsonObject{{"value", "5"}, {"count", 1}},
                                               QJsonObject{{"value", "1.00"}, {"count", 1}},
                                               QJsonObject{{"value", "0.50"}, {"count", 0}}}}}}}});
    // A new close and not the old one revived, so it answers 201 and has an id of its own, used
    // below.
    QCOMPARE(secondReply.status, 201);
    const QJsonObject second = secondReply.object();
    // No counted amount was sent; the server worked it out from the notes: 2 x 20.00 + 5 + 1.00 +
    // 0 x 0.50 = 46.00. A value without decimals and a count of zero are both accepted.
    QCOMPARE(second.value("counts").toArray().first().toObject().value("counted").toString(),
             QStringLiteral("46.00"));
    // The expected side is the first 40.00 plus the missed 6.00, so nothing is over or short.
    QCOMPARE(second.value("counts").toArray().first().toObject().value("difference").toString(),
             QStringLiteral("0.00"));
    const QString secondPath =
        QStringLiteral("/api/day-closes/%1/").arg(second.value("id").toInteger());
    const ApiReply confirmed = m_bursar->post(secondPath + "confirm/", QJsonObject{});
    QCOMPARE(confirmed.status, 200);
    QCOMPARE(confirmed.object().value("state").toString(), QStringLiteral("confirmed"));
    QCOMPARE(confirmed.object().value("confirmed_by_name").toString(),
             QStringLiteral("Demo Bursar"));

    // Lists: the clerk sees their own; the bursar sees every clerk's, filtered.
    const QString d = day.toString(Qt::ISODate);
    // The bursar has no receipts on this day, and a close of 0.00 is still taken. It is the third
    // record of the day, which the list counts below need.
    QVERIFY(!close(*m_bursar, day, "0.00", QUuid::createUuid().toString(), 201).isEmpty());
    const QJsonArray clerks =
        m_clerk->get("/api/day-closes/?date_from=" + d + "&date_to=" + d).array();
    // The reopened close and the one that replaced it: reopening does not take a close off the
    // list.
    QCOMPARE(clerks.size(), 2);
    for (const QJsonValue &v : clerks)
        QCOMPARE(v.toObject().value("user_name").toString(), QStringLiteral("Demo Clerk"));
    // The clerk's two and the bursar's own.
    QCOMPARE(m_bursar->get("/api/day-closes/?date_from=" + d + "&date_to=" + d).array().size(), 3);
    // Paged, newest first, like the other lists.
    const QJsonObject firstPage =
        m_bursar->get("/api/day-closes/?limit=2&date_from=" + d + "&date_to=" + d).object();
    // With a limit the answer is an object holding results and next, where without one it is a
    // plain array. Three closes at two a page give pages of two and one.
    QCOMPARE(firstPage.value("results").toArray().size(), 2);
    QVERIFY(firstPage.value("next").isString());
    // The next value of one page is handed back as the cursor of the following one, with the same
    // filters; on the last page it is null.
    const QJsonObject secondPage =
        m_bursar
            ->get("/api/day-closes/?limit=2&date_from=" + d + "&date_to=" + d +
                  "&cursor=" + firstPage.value("next").toString())
            .object();
    QCOMPARE(secondPage.value("results").toArray().size(), 1);
    QVERIFY(secondPage.value("next").isNull());
    // There is no end date here, so a confirmed close on any later day would be counted too. A
    // test that confirms one must run after this or use an earlier day.
    const QJsonArray confirmedOnly =
        m_bursar->get("/api/day-closes/?state=confirmed&date_from=" + d).array();
    QCOMPARE(confirmedOnly.size(), 1);
    // The confirmed close is the clerk's own, and they can still open it.
    QCOMPARE(m_clerk
                 ->get(QStringLiteral("/api/day-closes/%1/")
                           .arg(confirmedOnly.first().toObject().value("id").toInteger()))
                 .status,
             200);
}

// ZiG handed over is in the drawer as ZiG: counted at its tendered amount, less the ZiG paid
// out, never at its dollar value; the funds hold its dollars.
void TstServerDayCloses::zigCashIsCountedInZig()
{
    const QDate day = QDate::currentDate().addDays(-30);
    const QString d = day.toString(Qt::ISODate);
    // Accepted again here, so this test does not lean on the settings left by an earlier one and
    // can be run alone.
    QCOMPARE(acceptZig(*m_admin), 200);
    QCOMPARE(m_bursar
                 ->post("/api/exchange-rates/", QJsonObject{{"date", d},
                                                            {"currency", "ZWG"},
                                                            {"rate", "27.12"},
                                                            {"source", "RBZ interbank"}})
                 .status,
             201);
    const ApiReply zig =
        m_bursar->post("/api/receipts/", QJsonObject{{"student", m_student},
                                                     {"amount", "40.00"},
                                                     {"payment_method", "cash"},
                                                     {"receipt_type", "TUITION"},
                                                     {"currency", "ZWG"},
                                                     {"tendered_amount", "1084.80"},
                                                     {"exchange_rate", "27.12"},
                                                     {"date_paid", d}});
    QCOMPARE(zig.status, 201);
    // A dollar receipt next to the ZWG one, so the preview has two currencies to keep apart.
    QVERIFY(pay(*m_bursar, "5.00", "cash", day));
    QCOMPARE(m_bursar
                 ->post("/api/cashbook/", QJsonObject{{"transaction_type", "EXPENSE"},
                                                      {"amount", "84.80"},
                                                      {"currency", "ZWG"},
                                                      {"date", d},
                                                      {"category", "Other"},
                                                      {"payment_method", "cash"}})
                 .status,
             201);

    const QJsonObject p = m_bursar->get("/api/day-closes/preview/?date=" + d).object();
    // Each currency maps to cash in, cash out and expected, in that order. For ZWG that is 1084.80
    // - 84.80 = 1000.00, while the dollars are untouched by the expense.
    QMap<QString, QStringList> expected;
    for (const QJsonValue &v : p.value("expected").toArray())
        expected[v.toObject().value("currency").toString()] = QStringList{
            v.toObject().value("cash_in").toString(), v.toObject().value("cash_out").toString(),
            v.toObject().value("expected").toString()};
    QCOMPARE(expected, (QMap<QString, QStringList>{{"USD", {"5.00", "0.00", "5.00"}},
                                                   {"ZWG", {"1084.80", "84.80", "1000.00"}}}));
    // These lines are the payments taken, so the ZWG figure stays at 1084.80 and is not lowered by
    // the 84.80 paid out. Sorting takes the order of the answer out of the comparison.
    QStringList methods;
    for (const QJsonValue &v : p.value("by_method").toArray())
        methods << v.toObject().value("currency").toString() + u' ' +
                       v.toObject().value("amount").toString();
    methods.sort();
    QCOMPARE(methods, (QStringList{"USD 5.00", "ZWG 1084.80"}));
    const QJsonArray funds = p.value("by_fund").toArray();
    QCOMPARE(funds.size(), 1);
    QCOMPARE(funds.first().toObject().value("currency").toString(), QStringLiteral("USD"));
    // 40.00 for the ZWG receipt plus the 5.00 paid in dollars, both tuition and so in one fund.
    QCOMPARE(funds.first().toObject().value("amount").toString(), QStringLiteral("45.00"));

    // The ZiG in the drawer must be counted too.
    const ApiReply dollarsOnly = m_bursar->post(
        "/api/day-closes/",
        QJsonObject{{"date", d},
                    {"counts", QJsonArray{QJsonObject{{"currency", "USD"}, {"counted", "5.00"}}}}});
    // The message has to name the currency left out. The refused close leaves no trace, as the
    // full one after it is accepted for the same day.
    QCOMPARE(dollarsOnly.status, 400);
    QVERIFY2(dollarsOnly.body.contains("ZWG"), dollarsOnly.body.constData());
    const ApiReply closed = m_bursar->post(
        "/api/day-closes/",
        QJsonObject{
            {"date", d},
            {"counts", QJsonArray{QJsonObject{{"currency", "USD"}, {"counted", "5.00"}},
                                  QJsonObject{{"currency", "ZWG"}, {"counted", "990.00"}}}}});
    QCOMPARE(closed.status, 201);
    // Each currency is settled by itself, written as expected/difference. Only counted amounts
    // were sent, so the expected ones are the server's: 990.00 counted against 1000.00 gives
    // -10.00 in ZWG.
    QMap<QString, QString> differences;
    for (const QJsonValue &v : closed.object().value("counts").toArray())
        differences[v.toObject().value("currency").toString()] =
            v.toObject().value("expected").toString() + u'/' +
            v.toObject().value("difference").toString();
    QCOMPARE(differences,
             (QMap<QString, QString>{{"USD", "5.00/0.00"}, {"ZWG", "1000.00/-10.00"}}));
}

// Each row is a body the server must refuse and the field its message must begin with. Several
// rows give no date, and the complaint must still be about the counts.
void TstServerDayCloses::badClosesNameTheField_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("field");
    // Two days ahead is still to come even if midnight passes between building the row and sending
    // it.
    const QString future = QDate::currentDate().addDays(2).toString(Qt::ISODate);
    const auto counts = [](const QJsonObject &line) { return QJsonArray{line}; };
    QTest::newRow("no counts") << QJsonObject{{"date", "2026-01-05"}} << "counts";
    QTest::newRow("empty counts") << QJsonObject{{"counts", QJsonArray{}}} << "counts";
    QTest::newRow("day to come") << QJsonObject{{"date", future},
                                                {"counts", counts({{"counted", "1.00"}})}}
                                 << "date";
    QTest::newRow("below zero") << QJsonObject{{"counts", counts({{"counted", "-1.00"}})}}
                                << "counts.counted";
    // A third decimal is refused, not rounded.
    QTest::newRow("fraction of a cent")
        << QJsonObject{{"counts", counts({{"counted", "1.005"}})}} << "counts.counted";
    QTest::newRow("not a currency")
        << QJsonObject{{"counts", counts({{"currency", "dollars"}, {"counted", "1.00"}})}}
        << "counts";
    // A line with no currency stands for dollars, so these two lines are for the same currency.
    QTest::newRow("counted twice")
        << QJsonObject{{"counts", QJsonArray{QJsonObject{{"counted", "1.00"}},
                                             QJsonObject{{"currency", "USD"}, {"counted", "2"}}}}}
        << "counts";
    // Two notes of 20.00 make 40.00, against the 30.00 stated. When both are sent they must agree.
    QTest::newRow("notes disagree")
        << QJsonObject{{"counts",
                        counts({{"counted", "30.00"},
                                {"denominations",
                                 QJsonArray{QJsonObject{{"value", "20.00"}, {"count", 2}}}}})}}
        << "counts.counted";
    QTest::newRow("negative notes")
        << QJsonObject{{"counts",
                        counts({{"denominations",
                                 QJsonArray{QJsonObject{{"value", "20.00"}, {"count", -1}}}}})}}
        << "counts.denominations";
}

void TstServerDayCloses::badClosesNameTheField()
{
    QFETCH(QJsonObject, body);
    QFETCH(QString, field);
    const ApiReply r = m_clerk->post("/api/day-closes/", body);
    QCOMPARE(r.status, 400);
    // The colon is part of the match, so a row expecting counts does not pass on a message about
    // counts.counted.
    QVERIFY2(r.object().value("detail").toString().startsWith(field + ':'), r.body.constData());
}

// Runs on a QCoreApplication: there is an event loop for the network but no need of a display.
QTEST_GUILESS_MAIN(TstServerDayCloses)
#include "tst_server_day_closes.moc"
