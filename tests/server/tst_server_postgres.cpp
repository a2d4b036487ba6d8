// What PostgreSQL adds: several server processes on one database take receipts at once,
// numbered without a gap or a repeat, a payment delivered twice at the same time to two
// processes stored once; both back ends reach the same schema; a backup taken with pg_dump
// while receipts are being taken restores every receipt acknowledged before it began.
#include "server_process.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace korvane::test;

// Each test starts its own server processes and drives them over HTTP through ApiClient and
// QNetworkAccessManager, so results are judged from answers or from the tables read directly. The
// class holds no members: servers, databases and replies are locals of each test, and no test
// depends on what another left behind. Requests are asynchronous and progress only while the event
// loop turns, which is why waits are polling ones instead of blocking calls. Where the tables are
// opened directly, the server is stopped first and the connection is removed after use.
class TstServerPostgres : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void concurrentReceiptsFromFourProcesses();
    void schemasMatch();
    void anEarlierDatabaseStepsUp();
    void backupUnderLoadRestores();
};

// A skip raised in initTestCase makes Qt Test skip every test function of the class, so no test
// needs its own check for PostgreSQL.
void TstServerPostgres::initTestCase()
{
    if (!TestDatabase::wanted())
        QSKIP("several processes share one database on PostgreSQL (the _pg run)");
}

void TstServerPostgres::concurrentReceiptsFromFourProcesses()
{
    QString error;
    const std::shared_ptr<TestDatabase> database = TestDatabase::create(&error);
    QVERIFY2(database, qPrintable(error));
    // Declared after the database handle, so the servers are destroyed before this function lets
    // go of its share in the database.
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int i = 0; i < 4; ++i) {
        auto s = std::make_unique<ServerProcess>();
        s->shareDatabase(database);
        // The front server already exists when i is 1, because each server is pushed at the end of
        // its own pass.
        if (i > 0)
            s->shareDataDir(*servers.front());
        // The first makes the accounts; the others start on the same database together.
        QVERIFY2(s->start(i == 0 ? QStringList{"--demo", "--demo-accounts-only"} : QStringList{}),
                 s->output().constData());
        servers.push_back(std::move(s));
    }
    // This client talks to the first process only. The list it reads at the end must still show
    // receipts taken by all four, since they write to one database.
    ApiClient setup(servers[0]->baseUrl());
    QVERIFY(setup.login("clerk", ServerProcess::defaultDemoPassword()).contains("access"));
    const qint64 student =
        setup
            .post("/api/students/",
                  QJsonObject{{"surname", "Moyo"}, {"name", "Tari"}, {"grade", "4"}})
            .object()
            .value("id")
            .toInteger();
    QVERIFY(student > 0);
    // One token, issued by the first process, goes with the requests to all four. A process that
    // refused it would answer neither 200 nor 201 and fail the status check below.
    const QByteArray token = "Bearer " + setup.login("clerk", ServerProcess::defaultDemoPassword())
                                             .value("access")
                                             .toString()
                                             .toLatin1();

    // Every payment is sent twice at once, to two different processes, under one reference.
    constexpr int kPayments = 120;
    QNetworkAccessManager nam;
    struct Sent {
        QString ref;
        QNetworkReply *reply;
    };
    std::vector<Sent> sent;
    for (int i = 0; i < kPayments; ++i) {
        const QString ref = QStringLiteral("pay-%1").arg(i);
        const QByteArray body = QJsonDocument(QJsonObject{{"student", student},
                                                          {"amount", 10 + i},
                                                          {"payment_method", "cash"},
                                                          {"client_ref", ref}})
                                    .toJson(QJsonDocument::Compact);
        for (int copy = 0; copy < 2; ++copy) {
            // The two copies go to neighbouring servers, so they never meet in one process:
            // payment 3 goes to server 3 and then to server 0. Each server gets 60 of the 240
            // requests.
            const ServerProcess &s = *servers[size_t((i + copy) % 4)];
            QNetworkRequest req(QUrl(s.baseUrl().toString() + "/api/receipts/"));
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            req.setRawHeader("Authorization", token);
            // Shorter than the 120 second wait below, so a stalled request ends as a failed reply
            // with status 0, and the status check reports it.
            req.setTransferTimeout(60000);
            sent.push_back({ref, nam.post(req, body)});
        }
    }
    // The wait runs the event loop, without which nothing would be sent. A reply also counts as
    // finished when it failed, so success is judged separately in the loop that follows.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(sent.begin(), sent.end(), [](const Sent &s) { return s.reply->isFinished(); }),
        120000);

    QHash<QString, QString> numberOfRef;
    int created = 0;
    for (const Sent &s : sent) {
        const int status = s.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = s.reply->readAll();
        QVERIFY2(status == 201 || status == 200, body.constData());
        // Adds one for a 201 only. Of the 240 answers, 120 must be 201 and the remaining 120 must
        // be 200, the repeat deliveries.
        created += status == 201;
        const QString number =
            QJsonDocument::fromJson(body).object().value("receipt_number").toString();
        QVERIFY(!number.isEmpty());
        // Both deliveries of one payment are answered with the same receipt.
        if (numberOfRef.contains(s.ref))
            QCOMPARE(number, numberOfRef.value(s.ref));
        numberOfRef.insert(s.ref, number);
        s.reply->deleteLater();
    }
    QCOMPARE(created, kPayments);

    const QJsonArray stored = setup.get("/api/receipts/").array();
    QCOMPARE(stored.size(), kPayments);
    // A set drops repeats, so 120 entries from 120 stored receipts means that no number was given
    // twice.
    QSet<QString> numbers;
    for (const QJsonValue &v : stored)
        numbers.insert(v.toObject().value("receipt_number").toString());
    QCOMPARE(numbers.size(), kPayments);
    // Numbers are padded to six digits, so n = 7 looks for RCT-000007. With exactly 120 distinct
    // numbers, finding 1 to 120 also rules out any number beyond 120. This relies on the database
    // holding no receipts at the start.
    for (int n = 1; n <= kPayments; ++n)
        QVERIFY2(numbers.contains(QStringLiteral("RCT-%1").arg(n, 6, 10, QLatin1Char('0'))),
                 qPrintable(QStringLiteral("RCT number %1 is missing").arg(n)));
}

namespace {
using Columns = QMap<QString, QString>; // "table.column" -> "integer" | "text"

// Integer types differ in name between the back ends, so a declared type containing "int"
// (INTEGER, bigint) becomes "integer". Other types are only lowercased and must then match by
// name: TEXT and text agree.
QString kind(const QString &declared)
{
    const QString t = declared.toLower();
    return t.contains("int") ? QStringLiteral("integer") : t;
}
} // namespace

// Both back ends after migration: the same tables, the same columns, of the same kinds.
void TstServerPostgres::schemasMatch()
{
    ServerProcess lite;
    lite.useSqlite();
    QVERIFY2(lite.start({}), lite.output().constData());
    lite.stop();
    Columns sqlite;
    {
        // The connection and its queries live in this inner block so that they are gone before
        // removeDatabase, which Qt requires; the PostgreSQL half below follows the same pattern.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "lite");
        db.setDatabaseName(lite.dataDir() + "/korvane.sqlite3");
        QVERIFY(db.open());
        QSqlQuery tables(db);
        QVERIFY(tables.exec("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                            "LIKE 'sqlite_%'"));
        while (tables.next()) {
            const QString table = tables.value(0).toString();
            QSqlQuery cols(db);
            // In each row of table_info, column 1 is the column's name and column 2 its declared
            // type.
            QVERIFY(cols.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)));
            while (cols.next())
                sqlite.insert(table + '.' + cols.value(1).toString(),
                              kind(cols.value(2).toString()));
        }
    }
    QSqlDatabase::removeDatabase("lite");

    ServerProcess pg;
    QVERIFY2(pg.start({}), pg.output().constData());
    pg.stop();
    Columns postgres;
    {
        QSqlDatabase db = pg.database()->open("pg");
        QVERIFY(db.isOpen());
        QSqlQuery cols(db);
        // Leaving out schema_version here keeps the last loop from demanding its columns on the
        // SQLite side.
        QVERIFY(cols.exec("SELECT table_name, column_name, data_type FROM "
                          "information_schema.columns WHERE table_schema = 'public' AND "
                          "table_name <> 'schema_version'"));
        while (cols.next())
            postgres.insert(cols.value(0).toString() + '.' + cols.value(1).toString(),
                            kind(cols.value(2).toString()));
    }
    QSqlDatabase::removeDatabase("pg");

    // Two empty maps would pass both loops below without comparing anything.
    QVERIFY(!sqlite.isEmpty());
    // A column absent on PostgreSQL yields an empty string from value(), so it fails here just as
    // a differing kind does. The second loop therefore needs to look only for extra columns.
    for (auto it = sqlite.cbegin(); it != sqlite.cend(); ++it)
        QVERIFY2(postgres.value(it.key()) == it.value(),
                 qPrintable(it.key() + " is " + it.value() + " on SQLite, \"" +
                            postgres.value(it.key()) + "\" on PostgreSQL"));
    for (auto it = postgres.cbegin(); it != postgres.cend(); ++it)
        QVERIFY2(sqlite.contains(it.key()), qPrintable(it.key() + " is on PostgreSQL only"));
}

// A database made before users could be disabled (version 7) gains the flag on the next
// start, every user active.
void TstServerPostgres::anEarlierDatabaseStepsUp()
{
    ServerProcess server;
    QVERIFY2(server.start({"--demo", "--demo-accounts-only"}), server.output().constData());
    server.stop();
    {
        QSqlDatabase db = server.database()->open("older");
        QSqlQuery q(db);
        // The current schema is taken back by hand: the column goes, and the version table is left
        // with the single row 7. Everything else stays as the first start made it, including the
        // demo accounts, so there are users for the step to fill in.
        QVERIFY(q.exec("ALTER TABLE users DROP COLUMN is_active"));
        QVERIFY(q.exec("DELETE FROM schema_version"));
        QVERIFY(q.exec("INSERT INTO schema_version (version) VALUES (7)"));
    }
    QSqlDatabase::removeDatabase("older");
    // Started without the demo options this time, so the login below works only if the accounts
    // survived the step.
    QVERIFY2(server.start({}), server.output().constData());
    ApiClient admin(server.baseUrl());
    QVERIFY(admin.login("admin", ServerProcess::defaultDemoPassword()).contains("access"));
    const QJsonArray users = admin.get("/api/users/").array();
    QVERIFY(!users.isEmpty());
    // toBool() gives false for a missing field, so a flag left out of the answer fails as well as
    // a user who is not active.
    for (const QJsonValue &u : users)
        QCOMPARE(u.toObject().value("is_active").toBool(), true);
}

namespace {
struct Command {
    int exitCode = -1;
    QByteArray output;
};

// korvane-server backup/restore on the test cluster, the password in the environment.
Command runServer(const QStringList &args)
{
    QProcess p;
    // setProcessEnvironment replaces the child's whole environment, so the copy starts from the
    // system's own variables and adds the password to them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KORVANE_DATABASE_PASSWORD", TestDatabase::password());
    p.setProcessEnvironment(env);
    // Error output is merged in, so it appears in failure messages and is covered by the caller's
    // check that the password is not printed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("KORVANE_SERVER_BIN"), args);
    // The event loop runs meanwhile: the payments sent before go on being answered.
    QDeadlineTimer deadline(120000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    // A command still running at the deadline is reported as -1, and the QProcess destructor then
    // kills it.
    return {p.state() == QProcess::NotRunning ? p.exitCode() : -1, p.readAll()};
}
} // namespace

void TstServerPostgres::backupUnderLoadRestores()
{
    ServerProcess live;
    QVERIFY2(live.start({"--demo", "--demo-accounts-only"}), live.output().constData());
    ApiClient clerk(live.baseUrl());
    QVERIFY(clerk.login("clerk", ServerProcess::defaultDemoPassword()).contains("access"));
    const qint64 student =
        clerk
            .post("/api/students/",
                  QJsonObject{{"surname", "Dube"}, {"name", "Ali"}, {"grade", "2"}})
            .object()
            .value("id")
            .toInteger();
    QVERIFY(student > 0);
    const QByteArray token = "Bearer " + clerk.login("clerk", ServerProcess::defaultDemoPassword())
                                             .value("access")
                                             .toString()
                                             .toLatin1();

    // Payments go out without pause (each sent as the one before is answered) while the backup
    // runs.
    QNetworkAccessManager nam;
    QHash<QString, QString> acknowledged; // ref -> number
    QSet<QString> beforeBackup;
    bool backupStarted = false;
    int sent = 0;
    // A std::function, so that the lambda can call itself: each finished request posts the next
    // one. The shared counter gives every payment its own reference and ends the chains at 400.
    std::function<void()> pay = [&] {
        if (sent >= 400)
            return;
        const QString ref = QStringLiteral("load-%1").arg(sent++);
        QNetworkRequest req(QUrl(live.baseUrl().toString() + "/api/receipts/"));
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        req.setRawHeader("Authorization", token);
        QNetworkReply *reply = nam.post(
            req,
            QJsonDocument(QJsonObject{{"student", student}, {"amount", 20}, {"client_ref", ref}})
                .toJson(QJsonDocument::Compact));
        // The reply and ref are captured by value because they are locals of a call that has
        // returned by the time the answer arrives; the tallies are captured by reference.
        QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, ref] {
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 201) {
                acknowledged.insert(ref, QJsonDocument::fromJson(reply->readAll())
                                             .object()
                                             .value("receipt_number")
                                             .toString());
                if (!backupStarted)
                    beforeBackup.insert(ref);
            }
            reply->deleteLater();
            pay();
        });
    };
    // Four calls start four independent chains, so up to four payments are in flight at a time.
    for (int i = 0; i < 4; ++i)
        pay();
    QTRY_VERIFY_WITH_TIMEOUT(acknowledged.size() >= 40, 60000);

    QTemporaryDir dir;
    const QString file = dir.filePath("korvane.pgdump");
    // Set before the command starts. Receipts answered from here on may or may not be in the
    // backup, so they stay out of beforeBackup and are not required of the copy.
    backupStarted = true;
    const Command backup =
        runServer({"backup", "--data", live.dataDir(), "--database", live.database()->url(), file});
    QVERIFY2(backup.exitCode == 0, backup.output.constData());
    QVERIFY(!backup.output.contains(TestDatabase::password().toUtf8()));
    // Counted before the remaining replies are drained, since those still add to acknowledged.
    // With 55 before the backup and 130 at its end, this is 75.
    const int during = int(acknowledged.size() - beforeBackup.size());
    // Makes the next pay() in each chain return at once. Replies still in flight are awaited
    // before the server stops, because the backup may hold a receipt whose answer had not yet
    // arrived, and the last comparison needs its number in acknowledged.
    sent = 400; // no more
    QTRY_VERIFY_WITH_TIMEOUT(nam.findChildren<QNetworkReply *>().isEmpty(), 60000);
    live.stop();
    qInfo("%d receipts acknowledged before the backup, %d by its end", int(beforeBackup.size()),
          int(beforeBackup.size()) + during);

    ServerProcess restored;
    QString error;
    // The restore goes into a newly created database before any server has been started on it.
    const auto target = TestDatabase::create(&error);
    QVERIFY2(target, qPrintable(error));
    restored.shareDatabase(target);
    const Command restore =
        runServer({"restore", "--data", restored.dataDir(), "--database", target->url(), file});
    QVERIFY2(restore.exitCode == 0, restore.output.constData());
    QVERIFY2(restored.start({}), restored.output().constData());
    ApiClient after(restored.baseUrl());
    QVERIFY(after.login("clerk", ServerProcess::defaultDemoPassword()).contains("access"));
    QHash<QString, QString> stored; // ref -> number
    QSet<qint64> numbers;
    for (const QJsonValue &v : after.get("/api/receipts/").array()) {
        const QJsonObject r = v.toObject();
        QVERIFY2(!stored.contains(r.value("client_ref").toString()), "a receipt twice");
        stored.insert(r.value("client_ref").toString(), r.value("receipt_number").toString());
        // mid(4) cuts off "RCT-", so RCT-000041 becomes 41. Text that is not a number becomes 0,
        // which the check from 1 upwards never accepts as a match.
        numbers.insert(r.value("receipt_number").toString().mid(4).toLongLong());
    }
    // A snapshot: numbers 1..N, and every receipt acknowledged before the backup began.
    for (qint64 n = 1; n <= stored.size(); ++n)
        QVERIFY(numbers.contains(n));
    // A receipt lost from the copy gives an empty string here, which differs from the number the
    // client was told.
    for (const QString &ref : std::as_const(beforeBackup))
        QCOMPARE(stored.value(ref), acknowledged.value(ref));
    // The opposite direction: the copy may hold receipts made after the backup command was
    // launched, but each must carry the number its client received.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QCOMPARE(it.value(), acknowledged.value(it.key()));
    // The audit trail came along: each receipt of the copy was recorded as made.
    QVERIFY(after.login("bursar", ServerProcess::defaultDemoPassword()).contains("access"));
    const QJsonArray made = after.get("/api/audit-trail/?kind=create&record_type=receipt").array();
    QCOMPARE(made.size(), stored.size());
}

QTEST_MAIN(TstServerPostgres)
#include "tst_server_postgres.moc"
