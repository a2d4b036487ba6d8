// Several server processes on one PostgreSQL database: receipts taken through all of them at
// once are numbered without a gap or a repeat, and a payment delivered twice at the same time
// to two processes is stored once. Also: both back ends reach the same schema.
#include "server_process.h"

#include <QJsonArray>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace korvane::test;

// Starts real server processes and checks what they leave behind, over HTTP for the receipts and
// by direct SQL for the schemas. The receipt test puts four processes on one database, fires 240
// overlapping requests for 120 payments from a single event loop, then compares the answers with
// the stored list. The schema test starts one server on SQLite and one on PostgreSQL, stops each,
// and reads both catalogues into maps of the same shape. Each test builds its own servers, so
// neither depends on the other having run.
class TstServerNumbering : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void concurrentReceiptsFromFourProcesses();
    void schemasMatch();
};

void TstServerNumbering::initTestCase()
{
    // A skip raised in initTestCase skips the whole class, so the schema comparison is also left
    // out of a run without PostgreSQL.
    if (!TestDatabase::wanted())
        QSKIP("several processes share one database on PostgreSQL (the _pg run)");
}

void TstServerNumbering::concurrentReceiptsFromFourProcesses()
{
    QString error;
    // Declared before the servers, so on leaving the test the process objects are destroyed before
    // this handle to their database.
    const std::shared_ptr<TestDatabase> database = TestDatabase::create(&error);
    QVERIFY2(database, qPrintable(error));
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int i = 0; i < 4; ++i) {
        auto s = std::make_unique<ServerProcess>();
        s->shareDatabase(database);
        // The first process has no earlier one to share with, hence the test on i. The vector is
        // filled only after a successful start, so front() is the process that made the accounts.
        if (i > 0)
            s->shareDataDir(*servers.front());
        // The first makes the accounts; the others start on the same database together.
        QVERIFY2(s->start(i == 0 ? QStringList{"--demo", "--demo-accounts-only"} : QStringList{}),
                 s->output().constData());
        servers.push_back(std::move(s));
    }
    ApiClient setup(servers[0]->baseUrl());
    QVERIFY(setup.login("clerk", ServerProcess::defaultDemoPassword()).contains("access"));
    // A refused request gives no id, which toInteger turns into 0, so the check below catches a
    // failed creation too.
    const qint64 student =
        setup.post("/api/students/", QJsonObject{{"surname", "Moyo"}, {"name", "Tari"}})
            .object()
            .value("id")
            .toInteger();
    QVERIFY(student > 0);
    // One token, obtained from the first process, goes to all four. Each of them has to accept it,
    // or the status check further down fails with its answer.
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
        const QByteArray body =
            QJsonDocument(QJsonObject{{"student", student},
                                      {"amount", 10 + i},
                                      {"payment_method", "cash"},
                                      {"client_ref", ref}})
                .toJson(QJsonDocument::Compact);
        for (int copy = 0; copy < 2; ++copy) {
            // The two copies go to neighbouring processes: payment 5 to servers 1 and 2, payment 3
            // to servers 3 and 0. With copy being 0 or 1 the two indexes differ, so the repeat has
            // to be noticed through the database and not inside one process.
            const ServerProcess &s = *servers[size_t((i + copy) % 4)];
            QNetworkRequest req(QUrl(s.baseUrl().toString() + "/api/receipts/"));
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            req.setRawHeader("Authorization", token);
            req.setTransferTimeout(60000);
            sent.push_back({ref, nam.post(req, body)});
        }
    }
    // Replies advance only while the event loop runs, which this macro does between its checks.
    // The 60 second transfer timeout is shorter than the wait, so a stalled request ends as
    // finished with status 0 and fails below with its own message.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(sent.begin(), sent.end(),
                                         [](const Sent &s) { return s.reply->isFinished(); }),
                             120000);

    QHash<QString, QString> numberOfRef;
    int created = 0;
    for (const Sent &s : sent) {
        const int status = s.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = s.reply->readAll();
        QVERIFY2(status == 201 || status == 200, body.constData());
        // Adds 1 for a 201 and 0 for a 200. One copy of each pair should create and the other find
        // the receipt, so 240 answers must add up to exactly 120.
        created += status == 201;
        const QString number = QJsonDocument::fromJson(body).object().value("receipt_number").toString();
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
    QSet<QString> numbers;
    for (const QJsonValue &v : stored)
        numbers.insert(v.toObject().value("receipt_number").toString());
    // The set drops repeats, so a size of 120 means 120 different numbers. The loop then looks for
    // RCT-000001 to RCT-000120, and the two checks together leave no room for a gap or a number
    // beyond the range.
    QCOMPARE(numbers.size(), kPayments);
    for (int n = 1; n <= kPayments; ++n)
        QVERIFY2(numbers.contains(QStringLiteral("RCT-%1").arg(n, 6, 10, QLatin1Char('0'))),
                 qPrintable(QStringLiteral("RCT number %1 is missing").arg(n)));
}

namespace {
using Columns = QMap<QString, QString>; // "table.column" -> "integer" | "text"

QString kind(const QString &declared)
{
    // Integer widths are folded together because the back ends name them differently: both INTEGER
    // and bigint become "integer". Other types are only lowercased, so TEXT and text agree.
    const QString t = declared.toLower();
    return t.contains("int") ? QStringLiteral("integer") : t;
}
} // namespace

// Both back ends after migration: the same tables, the same columns, of the same kinds.
void TstServerNumbering::schemasMatch()
{
    ServerProcess lite;
    lite.useSqlite();
    QVERIFY2(lite.start({}), lite.output().constData());
    // Starting is enough to build the schema. The server is stopped before the test opens its
    // database file.
    lite.stop();
    Columns sqlite;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "lite");
        db.setDatabaseName(lite.dataDir() + "/korvane.sqlite3");
        QVERIFY(db.open());
        QSqlQuery tables(db);
        QVERIFY(tables.exec("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                            "LIKE 'sqlite_%'"));
        while (tables.next()) {
            const QString table = tables.value(0).toString();
            // The outer query is still being stepped through, so the columns need a query object
            // of their own.
            QSqlQuery cols(db);
            QVERIFY(cols.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)));
            while (cols.next())
                sqlite.insert(table + '.' + cols.value(1).toString(),
                              kind(cols.value(2).toString()));
        }
    }
    // Qt wants no connection or query object alive when a connection is removed. The inner block
    // ends their lives first, and the PostgreSQL half below is built the same way.
    QSqlDatabase::removeDatabase("lite");

    ServerProcess pg;
    QVERIFY2(pg.start({}), pg.output().constData());
    pg.stop();
    Columns postgres;
    {
        QSqlDatabase db = pg.database()->open("pg");
        QVERIFY(db.isOpen());
        QSqlQuery cols(db);
        QVERIFY(cols.exec("SELECT table_name, column_name, data_type FROM "
                          "information_schema.columns WHERE table_schema = 'public' AND "
                          "table_name <> 'schema_version'"));
        while (cols.next())
            postgres.insert(cols.value(0).toString() + '.' + cols.value(1).toString(),
                            kind(cols.value(2).toString()));
    }
    QSqlDatabase::removeDatabase("pg");

    // Two empty maps would pass both loops, so a catalogue query that finds nothing must fail
    // here.
    QVERIFY(!sqlite.isEmpty());
    // A key missing from the PostgreSQL map reads as an empty string, so an absent column fails
    // the same comparison as one of another kind. The second loop needs only the keys, since kinds
    // were compared here.
    for (auto it = sqlite.cbegin(); it != sqlite.cend(); ++it)
        QVERIFY2(postgres.value(it.key()) == it.value(),
                 qPrintable(it.key() + " is " + it.value() + " on SQLite, \"" +
                            postgres.value(it.key()) + "\" on PostgreSQL"));
    for (auto it = postgres.cbegin(); it != postgres.cend(); ++it)
        QVERIFY2(sqlite.contains(it.key()), qPrintable(it.key() + " is on PostgreSQL only"));
}

QTEST_MAIN(TstServerNumbering)
#include "tst_server_numbering.moc"
