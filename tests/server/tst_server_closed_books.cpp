// Closed periods and the audit trail on the real server: who may close and reopen, every
// dated write refused inside the closed period and accepted after it, and the append-only
// trail of who did what.
#include "server_process.h"

#include <QDate>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace korvane::test;

namespace {

// Drives two server processes that share one database, through clients signed in as administrator,
// bursar and clerk, and checks which writes the closing date stops and what the audit trail keeps
// of each step. The tests build on one another in the order they are declared: the first sets up
// accounts, a student and a bank, the following ones move the closing date and write records, and
// the trail tests then look for the entries those left behind. The text here is compared with the
// server's refusals word for word.
const QString kRefused = QStringLiteral("The books are closed up to %1: date it after that day.");

// Counts from today: 0 is today, -20 is twenty days ago. ISO dates are what the API takes and
// gives back, so results can be compared as plain strings.
QString day(int offset)
{
    return QDate::currentDate().addDays(offset).toString(Qt::ISODate);
}

} // namespace

class TstServerClosedBooks : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void whoMayCloseAndReopen();
    void datedWritesInTheClosedPeriod_data();
    void datedWritesInTheClosedPeriod();
    void repeatsAndVoidsOfOldRecordsStillAnswer();
    void closeWhilePaymentsArrive();
    void trailListsEachStepWithItsUser();
    void trailFiltersAndPages();
    void trailCannotBeChanged();
    void ratesAreNotEntriesButZigEntriesAre();

private:
    // Closes the books up to `upTo` as the admin (reopening first when need be).
    void lockAt(const QString &upTo);
    ServerProcess m_server;
    ServerProcess m_second; // another process on the same database
    QString m_pw = ServerProcess::defaultDemoPassword();
    // Pointers, because a client needs the address of the server and the port is known only once
    // it has started.
    std::unique_ptr<ApiClient> m_admin, m_bursar, m_clerk;
    qint64 m_student = 0;
    qint64 m_bank = 0;
};

void TstServerClosedBooks::initTestCase()
{
    QVERIFY2(m_server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             m_server.output().constData());
    // Without a PostgreSQL database the pointer is null, and the shared data folder alone makes
    // both processes use the same SQLite file.
    if (m_server.database())
        m_second.shareDatabase(m_server.database());
    // Has to come before the start below, which hands the folder to the server.
    m_second.shareDataDir(m_server);
    // No --demo here: the first server has already made the accounts in the shared data, so it
    // must start before this one.
    QVERIFY2(m_second.start({}), m_second.output().constData());
    m_admin = std::make_unique<ApiClient>(m_server.baseUrl());
    m_bursar = std::make_unique<ApiClient>(m_server.baseUrl());
    m_clerk = std::make_unique<ApiClient>(m_server.baseUrl());
    QVERIFY(m_admin->login("admin", m_pw).contains("access"));
    QVERIFY(m_bursar->login("bursar", m_pw).contains("access"));
    QVERIFY(m_clerk->login("clerk", m_pw).contains("access"));
    m_student = m_clerk
                    ->post("/api/students/",
                           QJsonObject{{"surname", "Moyo"}, {"name", "Tendai"}, {"grade", "4"}})
                    .object()
                    .value("id")
                    .toInteger();
    QVERIFY(m_student > 0);
    m_bank = m_bursar->post("/api/banks/", QJsonObject{{"name", "CBZ"}})
                 .object()
                 .value("id")
                 .toInteger();
    QVERIFY(m_bank > 0);
}

// One post is enough in either direction, since the administrator may also move the date back. 409
// is accepted because it means the books are closed at that day already, as happens from the
// second data row on; the read that follows confirms the date in every case.
void TstServerClosedBooks::lockAt(const QString &upTo)
{
    const ApiReply r =
        m_admin->post("/api/closed-periods/", QJsonObject{{"up_to", upTo}, {"reason", "Test"}});
    QVERIFY2(r.status == 201 || r.status == 409, r.body.constData());
    QCOMPARE(m_admin->get("/api/closed-periods/").object().value("closed_up_to").toString(), upTo);
}

void TstServerClosedBooks::whoMayCloseAndReopen()
{
    const QString upTo = day(-40);
    QCOMPARE(
        m_clerk->post("/api/closed-periods/", QJsonObject{{"up_to", upTo}, {"reason", "x"}}).status,
        403);
    // The bursar may close the books, but not without a reason.
    QCOMPARE(m_bursar->post("/api/closed-periods/", QJsonObject{{"up_to", upTo}}).status, 400);
    // The day after today cannot be closed.
    QCOMPARE(m_bursar
                 ->post("/api/closed-periods/",
                        QJsonObject{{"up_to", day(1)}, {"reason", "Ahead of time"}})
                 .status,
             400);

    const ApiReply closed = m_bursar->post(
        "/api/closed-periods/", QJsonObject{{"up_to", upTo}, {"reason", "Month reported"}});
    QVERIFY2(closed.status == 201, closed.body.constData());
    QCOMPARE(closed.object().value("closed_up_to").toString(), upTo);
    // Every role reads the lock (the pages check it before they save).
    const QJsonObject seen = m_clerk->get("/api/closed-periods/").object();
    QCOMPARE(seen.value("closed_up_to").toString(), upTo);
    // The history is newest first, so the first element is the close just made.
    const QJsonObject latest = seen.value("results").toArray().first().toObject();
    QCOMPARE(latest.value("action").toString(), QStringLiteral("close"));
    QCOMPARE(latest.value("reason").toString(), QStringLiteral("Month reported"));
    // Compares the entry with the bursar's own profile, so the user on it must come from the
    // session that sent the request.
    const QJsonObject bursar = m_bursar->get("/api/users/me/").object();
    QCOMPARE(latest.value("by").toInteger(), bursar.value("id").toInteger());
    QCOMPARE(latest.value("by_name").toString(), bursar.value("name").toString());

    // Moving the lock back, or lifting it, is the administrator's alone.
    for (const QJsonValue &back : {QJsonValue(day(-50)), QJsonValue()}) {
        // An earlier day and null are both a reopening: the first shortens the closed period, the
        // second ends it.
        const ApiReply refused = m_bursar->post("/api/closed-periods/",
                                                QJsonObject{{"up_to", back}, {"reason", "Oops"}});
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.object().value("detail").toString(),
                 QStringLiteral("Only the administrator can reopen closed books."));
    }
    // Closing at the day that is already set is a conflict, even for the administrator.
    QCOMPARE(
        m_admin->post("/api/closed-periods/", QJsonObject{{"up_to", upTo}, {"reason", "x"}}).status,
        409);
    // An explicit null lifts the lock and leaves the books open, as the tests that follow need.
    const ApiReply reopened = m_admin->post(
        "/api/closed-periods/", QJsonObject{{"up_to", QJsonValue()}, {"reason", "Correction"}});
    QVERIFY2(reopened.status == 201, reopened.body.constData());
    QVERIFY(reopened.object().value("closed_up_to").isNull());
    const QJsonArray history = reopened.object().value("results").toArray();
    // One close and one reopening: the refused attempts above left nothing in the history.
    QCOMPARE(history.size(), 2);
    QCOMPARE(history.first().toObject().value("action").toString(), QStringLiteral("reopen"));
    QCOMPARE(history.first().toObject().value("by").toInteger(),
             m_admin->get("/api/users/me/").object().value("id").toInteger());
}

// Each row names a route and the field that dates its record. The {id} in the last one is filled
// in by the test, which first makes an expense to move.
void TstServerClosedBooks::datedWritesInTheClosedPeriod_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("field");
    QTest::newRow("receipt") << "/api/receipts/"
                             << "date_paid";
    QTest::newRow("receipt in a batch") << "/api/receipts/batch/"
                                        << "date_paid";
    QTest::newRow("expense") << "/api/expenses/"
                             << "date";
    QTest::newRow("cashbook income") << "/cashbook/"
                                     << "date";
    QTest::newRow("deposit") << "/api/bank-deposits/"
                             << "deposit_date";
    QTest::newRow("invoice") << "/api/invoices/"
                             << "issued_date";
    QTest::newRow("invoice generation") << "/api/invoices/generate/"
                                        << "invoice_date";
    QTest::newRow("expense moved into the period") << "/api/expenses/{id}/"
                                                   << "date";
}

// Sends the same kind of record three times for each row: on the closing day, ten days before it
// and one day after it. Only the last may be accepted.
void TstServerClosedBooks::datedWritesInTheClosedPeriod()
{
    QFETCH(QString, path);
    QFETCH(QString, field);
    const QString upTo = day(-20);
    lockAt(upTo);
    // Builds a body that is valid apart from its date, so that the closed period is the only
    // ground for a refusal.
    const auto bodyOn = [&](const QString &when) {
        QJsonObject body{{field, when}, {"amount", "25.00"}};
        // A prefix match, so the batch route gets the same fields; the expense branch covers the
        // {id} route in the same way.
        if (path.startsWith("/api/receipts/")) {
            body.insert("student", m_student);
            body.insert("payment_method", "cash");
        } else if (path == u"/cashbook/") {
            body.insert("transaction_type", "INCOME");
            body.insert("description", "Donation");
        } else if (path.startsWith("/api/expenses/")) {
            body.insert("description", "Chalk");
        } else if (path == u"/api/bank-deposits/") {
            body.insert("bank", m_bank);
        } else if (path == u"/api/invoices/") {
            body.insert("student", m_student);
        } else {
            // What remains is invoice generation, which takes line items instead of an amount, so
            // the body is replaced and not extended.
            body = QJsonObject{{field, when},
                               {"generation_mode", "INDIVIDUAL"},
                               {"student_id", m_student},
                               {"bill_again", true},
                               {"line_items", QJsonArray{QJsonObject{{"description", "Trip"},
                                                                     {"unit_price", "30.00"}}}}};
        }
        return body;
    };
    const auto send = [&](const QString &when) {
        // A batch is an array of lines, each with its own temp_id around the ordinary receipt
        // body.
        if (path == u"/api/receipts/batch/")
            return m_clerk->post(
                path, QJsonArray{QJsonObject{{"temp_id", "t-" + when}, {"data", bodyOn(when)}}});
        if (path.contains("{id}")) {
            // The expense is made today, outside the closed period, so the refusal can only come
            // from the change of its date.
            const qint64 id =
                m_bursar->post("/api/expenses/", bodyOn(day(0))).object().value("id").toInteger();
            return m_bursar->patch(QString(path).replace("{id}", QString::number(id)),
                                   QJsonObject{{field, when}});
        }
        // Receipts are sent as the clerk and the other records as the bursar; the trail test later
        // looks for these users on the entries.
        return (path.startsWith("/api/receipts/") ? m_clerk : m_bursar)->post(path, bodyOn(when));
    };

    // The closing day itself belongs to the closed period.
    const ApiReply onTheLock = send(upTo);
    const QString detail = kRefused.arg(upTo);
    if (path == u"/api/receipts/batch/") {
        // The batch answers; the line is refused like any other refused line.
        QCOMPARE(onTheLock.status, 200);
        const QJsonObject line = onTheLock.object().value("results").toArray().first().toObject();
        QCOMPARE(line.value("status").toString(), QStringLiteral("refused"));
        // The line carries the status that a single receipt would have been given.
        QCOMPARE(line.value("code").toInt(), 409);
        QCOMPARE(line.value("error").toString(), detail);
    } else {
        QVERIFY2(onTheLock.status == 409, onTheLock.body.constData());
        QCOMPARE(onTheLock.object().value("detail").toString(), detail);
        QCOMPARE(onTheLock.object().value("closed_up_to").toString(), upTo);
    }
    // A day well inside the period is refused like its last day; the batch again answers 200 for
    // the whole.
    QCOMPARE(send(day(-30)).status, path == u"/api/receipts/batch/" ? 200 : 409);

    // The lock is at -20, so -19 is the first open day.
    const ApiReply after = send(day(-19));
    QVERIFY2(after.status / 100 == 2, after.body.constData());
    if (path == u"/api/receipts/batch/")
        QCOMPARE(after.object().value("created").toInt(), 1);
}

// A day's rate is no entry of the books: recorded, replaced and imported inside the closed
// period, each on the trail. A cashbook entry there is refused in any currency.
void TstServerClosedBooks::ratesAreNotEntriesButZigEntriesAre()
{
    lockAt(day(-20));
    // The school has to accept the currency before rates and entries in it can be recorded.
    QCOMPARE(acceptZig(*m_admin), 200);
    const auto rate = [](const QString &when, const QString &value) {
        return QJsonObject{{"date", when}, {"currency", "ZWG"}, {"rate", value}, {"source", "RBZ"}};
    };
    QCOMPARE(m_bursar->post("/api/exchange-rates/", rate(day(-25), "26.50")).status, 201);
    QJsonObject again = rate(day(-25), "26.60");
    // With this flag the second rate for the same day takes the place of the first and answers
    // 200, not 201.
    again.insert("replace", true);
    QCOMPARE(m_bursar->post("/api/exchange-rates/", again).status, 200);
    const QJsonObject imported =
        m_bursar
            ->post("/api/exchange-rates/import/",
                   QJsonObject{{"rates", QJsonArray{rate(day(-24), "26.70")}}})
            .object();
    QCOMPARE(imported.value("created").toInt(), 1);

    // Each entry becomes one line: kind, label, rate before > rate after, user. A new rate has no
    // earlier value, so nothing stands before its >.
    QStringList steps;
    for (const QJsonValue &v :
         m_admin->get("/api/audit-trail/?record_type=exchange_rate").array()) {
        const QJsonObject e = v.toObject();
        steps << e.value("kind").toString() + u' ' + e.value("record_label").toString() + u' ' +
                     e.value("before").toObject().value("rate").toString() + u'>' +
                     e.value("after").toObject().value("rate").toString() + u' ' +
                     e.value("username").toString();
    }
    // Newest first: the import, then the replacement, then the first rate. The replacement adds an
    // entry and leaves the one from 26.50 in place.
    QCOMPARE(steps, (QStringList{"create ZiG " + day(-24) + " >26.70 bursar",
                                 "change ZiG " + day(-25) + " 26.50>26.60 bursar",
                                 "create ZiG " + day(-25) + " >26.50 bursar"}));

    const auto zigExpense = [&](const QString &when) {
        return m_bursar->post("/api/cashbook/", QJsonObject{{"transaction_type", "EXPENSE"},
                                                            {"amount", "265.00"},
                                                            {"currency", "ZWG"},
                                                            {"date", when},
                                                            {"category", "Other"},
                                                            {"payment_method", "cash"}});
    };
    // Day -22 lies between the two rates that were just accepted and the closing day, yet the
    // cashbook entry is refused.
    const ApiReply inside = zigExpense(day(-22));
    QCOMPARE(inside.status, 409);
    QCOMPARE(inside.object().value("detail").toString(), kRefused.arg(day(-20)));
    const ApiReply after = zigExpense(day(-19));
    QVERIFY2(after.status == 201, after.body.constData());
}

void TstServerClosedBooks::repeatsAndVoidsOfOldRecordsStillAnswer()
{
    // Day -10 is still open, since the data rows before this test left the lock at -20. The
    // client_ref is what marks the second post as a repeat.
    const QJsonObject payment{{"student", m_student},
                              {"amount", "40.00"},
                              {"payment_method", "cash"},
                              {"date_paid", day(-10)},
                              {"client_ref", "old-payment"}};
    const ApiReply first = m_clerk->post("/api/receipts/", payment);
    QCOMPARE(first.status, 201);
    lockAt(day(-5));
    // A repeat of a payment stored before the close is that payment, not a new entry.
    const ApiReply repeat = m_clerk->post("/api/receipts/", payment);
    // 200 and not 201: nothing new is stored, and the same id comes back although the date is now
    // closed.
    QCOMPARE(repeat.status, 200);
    QCOMPARE(repeat.object().value("id"), first.object().value("id"));
    // The void is booked today, in the open period.
    const ApiReply voided = m_bursar->patch(
        QStringLiteral("/api/receipts/%1/").arg(first.object().value("id").toInteger()),
        QJsonObject{{"status", "void"}, {"reason", "Paid twice"}});
    QVERIFY2(voided.status == 200, voided.body.constData());
}

// Clerks go on paying into a day through another server process while the bursar closes it:
// every payment taken was stored before the close (the trail records it first), none after.
void TstServerClosedBooks::closeWhilePaymentsArrive()
{
    // Moves the lock far back, so that the payments dated two days ago are accepted until the
    // close below.
    lockAt(day(-60));
    const QString paidOn = day(-2);
    std::atomic<bool> stop{false};
    std::atomic<bool> closed{false};
    // Counts payments accepted although they were sent once the close was known to be done; it
    // must stay at 0.
    std::atomic<int> takenAfterClose{0};
    std::atomic<int> taken{0};
    QList<QThread *> workers;
    const QUrl base = m_second.baseUrl();
    const qint64 student = m_student;
    for (int w = 0; w < 4; ++w) {
        workers.append(QThread::create([&, w] {
            // Each thread has a client of its own, made where it is used, and talks to the second
            // process while the bursar closes through the first.
            ApiClient api(base);
            api.login("clerk", m_pw);
            for (int n = 0; n < 400 && !stop; ++n) {
                // Read before the request is sent. A payment already on its way when the close is
                // answered is not counted here; the order of the trail entries decides on that
                // one.
                const bool afterClose = closed;
                const ApiReply r = api.post(
                    "/api/receipts/",
                    QJsonObject{{"student", student},
                                {"amount", "1.00"},
                                {"payment_method", "cash"},
                                {"date_paid", paidOn},
                                {"client_ref", QStringLiteral("race-%1-%2").arg(w).arg(n)}});
                if (r.status == 201) {
                    ++taken;
                    if (afterClose)
                        ++takenAfterClose;
                }
            }
        }));
        workers.last()->start();
    }
    QTRY_VERIFY_WITH_TIMEOUT(taken >= 20, 30000);
    // Four writers on one file: the close may meet the write lock held and be told to try
    // again, as any client is (with Retry-After); it must then go through.
    ApiReply close;
    for (int attempt = 0; attempt < 20; ++attempt) {
        close = m_bursar->post("/api/closed-periods/",
                               QJsonObject{{"up_to", paidOn}, {"reason", "Race"}});
        // Only the answer about another request is worth a retry. Any other answer, a different
        // 409 included, ends the loop and is judged below. Twenty tries with 100 ms between them
        // allow about two seconds of waiting.
        if (close.status != 409 ||
            !close.object().value("detail").toString().startsWith("Another request"))
            break;
        QTest::qWait(100);
    }
    closed = true;
    QVERIFY2(close.status == 201, close.body.constData());
    // Without this pause the workers might stop before sending anything after the close, and the
    // count of 0 would prove nothing.
    QTest::qWait(300); // payments go on meeting the closed day
    stop = true;
    for (QThread *t : workers) {
        t->wait();
        delete t;
    }
    QCOMPARE(takenAfterClose.load(), 0);
    const QJsonArray trail = m_admin->get("/api/audit-trail/?kind=close").array();
    // Newest first, so this is the close made above and not one from an earlier test.
    const qint64 closeEntry = trail.first().toObject().value("id").toInteger();
    int made = 0;
    for (const QJsonValue &v :
         m_admin->get("/api/audit-trail/?kind=create&record_type=receipt").array()) {
        const QJsonObject e = v.toObject();
        // The trail also holds receipts from other tests; the prefix of the client_ref picks out
        // those paid here.
        if (e.value("after").toObject().value("client_ref").toString().startsWith("race-")) {
            ++made;
            // Entry ids grow in the order of writing, so a smaller id than the close's means that
            // the payment was recorded first.
            QVERIFY2(e.value("id").toInteger() < closeEntry,
                     qPrintable(e.value("record_label").toString() + " stored after the close"));
        }
    }
    // Ties the two views together: each payment answered with 201 has its entry, and no entry
    // exists without such an answer.
    QCOMPARE(made, taken.load());
}

void TstServerClosedBooks::trailListsEachStepWithItsUser()
{
    QCOMPARE(m_clerk->get("/api/audit-trail/").status, 403);
    // A client of its own for the failed sign-in, so the clerk's working token is left alone.
    ApiClient wrong(m_server.baseUrl());
    wrong.login("clerk", "not the password");
    // Changes the password and then changes it back, which leaves the entries wanted below while
    // m_pw stays valid for later sign-ins.
    m_clerk->post("/api/users/me/password/",
                  QJsonObject{{"current_password", m_pw}, {"new_password", m_pw + "-next"}});
    m_clerk->post("/api/users/me/password/",
                  QJsonObject{{"current_password", m_pw + "-next"}, {"new_password", m_pw}});

    const ApiReply r = m_bursar->get("/api/audit-trail/");
    QCOMPARE(r.status, 200);
    const QJsonArray entries = r.array();
    QSet<QString> seen;
    for (const QJsonValue &v : entries) {
        const QJsonObject e = v.toObject();
        // Joins kind, record type and user into one key, such as create/student/clerk, so a step
        // counts only when all three agree.
        seen.insert(e.value("kind").toString() + '/' + e.value("record_type").toString() + '/' +
                    e.value("username").toString());
        QVERIFY(!e.value("at").toString().isEmpty());
        QCOMPARE(e.value("address").toString(), QStringLiteral("127.0.0.1"));
        // Secrets never reach the trail, whatever the record held.
        const QByteArray text = QJsonDocument(e).toJson();
        // This also catches the changed password, because it starts with the old one.
        QVERIFY2(!text.contains(m_pw.toUtf8()), text.constData());
        QVERIFY2(!text.contains("password_hash"), text.constData());
    }
    // Most of these steps were made by the tests before this one, so it cannot be run alone.
    for (const char *step :
         {"sign_in/user/clerk", "sign_in/user/bursar", "sign_in_failed/user/clerk",
          "create/student/clerk", "create/bank/bursar", "create/receipt/clerk",
          "close/closed_period/bursar", "reopen/closed_period/admin", "void/receipt/bursar",
          "user/user/clerk", "create/invoice/bursar", "create/invoice_generation/bursar",
          "create/cashbook_entry/bursar", "change/cashbook_entry/bursar", "create/deposit/bursar"})
        QVERIFY2(seen.contains(QLatin1String(step)), step);

    // Newest first; a receipt keeps what it was made as.
    QVERIFY(entries.first().toObject().value("at").toString() >=
            entries.last().toObject().value("at").toString());
    const QJsonArray receipts =
        m_bursar->get("/api/audit-trail/?kind=create&record_type=receipt").array();
    QVERIFY(!receipts.isEmpty());
    const QJsonObject made = receipts.first().toObject();
    // A new record has no earlier state, so this is null and not an empty object.
    QVERIFY(made.value("before").isNull());
    QCOMPARE(made.value("after").toObject().value("receipt_number").toString(),
             made.value("record_label").toString());
}

void TstServerClosedBooks::trailFiltersAndPages()
{
    // Without a limit the answer is the whole trail as a plain array; with one it is an object
    // holding a page of results and the cursor for the next.
    const QJsonArray all = m_admin->get("/api/audit-trail/").array();
    QVERIFY(all.size() > 6);
    // Page after page, the same entries in the same order, each once.
    QJsonArray walked;
    QString next;
    int pages = 0;
    // The first request carries no cursor, and an empty next ends the walk. With 100 entries the
    // pages hold 40, 40 and 20. The bound of 1000 pages stops a walk whose cursor never runs out.
    do {
        const QJsonObject page =
            m_admin
                ->get("/api/audit-trail/?limit=40" +
                      (next.isEmpty() ? QString() : QStringLiteral("&cursor=") + next))
                .object();
        for (const QJsonValue &v : page.value("results").toArray())
            walked.append(v);
        next = page.value("next").toString();
        ++pages;
    } while (!next.isEmpty() && pages < 1000);
    // Works only because reading the trail adds nothing to it; otherwise the walk would differ
    // from the list read before.
    QCOMPARE(walked, all);

    const QJsonArray clerks = m_admin->get("/api/audit-trail/?user=clerk").array();
    QVERIFY(!clerks.isEmpty());
    for (const QJsonValue &v : clerks)
        QCOMPARE(v.toObject().value("username").toString(), QStringLiteral("clerk"));
    const QJsonArray closes = m_admin->get("/api/audit-trail/?kind=close").array();
    QVERIFY(!closes.isEmpty());
    for (const QJsonValue &v : closes)
        QCOMPARE(v.toObject().value("record_type").toString(), QStringLiteral("closed_period"));
    // The filter goes by when a step was taken, not by the date on the record: receipts dated
    // weeks ago count as today's because they were entered in this run.
    QCOMPARE(
        m_admin->get("/api/audit-trail/?date_from=" + day(0) + "&date_to=" + day(0)).array().size(),
        all.size());
    QCOMPARE(m_admin->get("/api/audit-trail/?date_to=" + day(-1)).array().size(), 0);
}

// Goes past the server and writes to the database directly, to show that the table itself refuses
// changes and not just the API.
void TstServerClosedBooks::trailCannotBeChanged()
{
    QSqlDatabase db;
    if (m_server.onPostgres()) {
        // Opened under the same connection name as in the SQLite branch, so the cleanup below fits
        // both.
        db = m_server.database()->open("trail");
    } else {
        db = QSqlDatabase::addDatabase("QSQLITE", "trail");
        db.setDatabaseName(m_server.dataDir() + "/korvane.sqlite3");
        QVERIFY(db.open());
    }
    {
        QSqlQuery q(db);
        QVERIFY(!q.exec("UPDATE audit_trail SET user_name = 'someone else'"));
        QVERIFY(!q.exec("DELETE FROM audit_trail"));
        // Looks for the new name as well, so a statement that reported an error but still changed
        // rows would be noticed.
        QVERIFY(q.exec("SELECT count(*) FROM audit_trail WHERE user_name = 'someone else'"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }
    db.close();
    // Lets go of the last handle. Like the query, whose block has already ended, it must be gone
    // before the connection can be removed cleanly.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("trail");
    QVERIFY(!m_admin->get("/api/audit-trail/").array().isEmpty());
}

QTEST_GUILESS_MAIN(TstServerClosedBooks)
#include "tst_server_closed_books.moc"
