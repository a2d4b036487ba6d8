// The three lists the financial statements are computed from, read for a period: receipts of
// the master receipt book, cashbook entries and invoices, each bounded by start_date and
// end_date (both days included) on the demo school's data.
#include "server_process.h"

#include <QDate>
#include <QSet>
#include <QTest>

using namespace korvane::test;

// Checks the date filters of three list endpoints by comparing filtered reads with the full list
// from the same server. One server and one logged-in client are set up once and shared by the
// data-driven tests, which run once per endpoint. The main test splits the full list at a day
// found in the data itself and requires the two halves to add up to the whole. The other sends an
// impossible date and looks for the parameter's name in the refusal.
class TstServerPeriodLists : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void boundsIncludeBothDaysAndLoseNothing_data();
    void boundsIncludeBothDaysAndLoseNothing();
    void badDateNamesTheField_data();
    void badDateNamesTheField();

private:
    ServerProcess m_server;
    std::unique_ptr<ApiClient> m_client;
};

void TstServerPeriodLists::initTestCase()
{
    QVERIFY2(m_server.start(), m_server.output().constData());
    m_client = std::make_unique<ApiClient>(m_server.baseUrl());
    QVERIFY(!m_client->login("bursar", ServerProcess::defaultDemoPassword()).isEmpty());
    // The demo school bills on one day: invoices of two earlier days beside them.
    const QJsonArray students = m_client->get("/api/students/").array();
    QVERIFY(!students.isEmpty());
    // Which student it is does not matter; the invoices only need an existing id.
    const qint64 student = students.first().toObject().value("id").toInteger();
    // Two different days guarantee the invoice list at least two dates for the split, and the
    // repeated one gives a day with more than one invoice.
    for (const char *day : {"2021-02-01", "2021-02-02", "2021-02-02"}) {
        const ApiReply r =
            m_client->post("/api/invoices/",
                           QJsonObject{{"student", student}, {"amount", 50}, {"issued_date", day}});
        QVERIFY2(r.status == 201, r.body.constData());
    }
}

void TstServerPeriodLists::boundsIncludeBothDaysAndLoseNothing_data()
{
    QTest::addColumn<QString>("path");
    // The lists name their date differently, so each row carries the key to read: "date" for
    // receipts and the cashbook, "issue_date" for invoices.
    QTest::addColumn<QString>("dateKey");
    QTest::newRow("receipts") << "/api/reports/master-receipt-book/"
                              << "date";
    QTest::newRow("cashbook") << "/api/cashbook/"
                              << "date";
    QTest::newRow("invoices") << "/api/invoices/"
                              << "issue_date";
}

void TstServerPeriodLists::boundsIncludeBothDaysAndLoseNothing()
{
    QFETCH(QString, path);
    QFETCH(QString, dateKey);
    // Read without bounds, this is the reference that the filtered reads are measured against.
    const QJsonArray all = m_client->get(path).array();
    QVERIFY2(all.size() > 10, qPrintable(path));
    QMap<QDate, int> perDay;
    QSet<qint64> ids;
    for (const QJsonValue &v : all) {
        // The first ten characters are the date part, so a value with a time after it is counted
        // under its day. QMap keeps the days sorted, which the choice of the split relies on.
        perDay[QDate::fromString(v.toObject().value(dateKey).toString().left(10), Qt::ISODate)]++;
        ids.insert(v.toObject().value("id").toInteger());
    }
    QVERIFY2(perDay.size() >= 2, "the demo school spreads its records over several days");
    // A day in the middle that has records: the split falls on it.
    const QDate split = std::next(perDay.begin(), perDay.size() / 2).key();
    const auto read = [&](const QString &query) {
        const ApiReply r = m_client->get(path + query);
        // QCOMPARE leaves its function with a bare return, which does not fit a lambda that
        // returns an array. The inner lambda takes that return; a failure is still recorded, and
        // read goes on to hand back the array.
        [&] { QCOMPARE(r.status, 200); }();
        return r.array();
    };
    const QString day = split.toString(Qt::ISODate);
    const QJsonArray upTo = read("?end_date=" + day);
    // Starts one day after the other half ends, so the halves meet without sharing a day. A bound
    // that left out its own day would lose records here.
    const QJsonArray after = read("?start_date=" + split.addDays(1).toString(Qt::ISODate));
    const QJsonArray onDay = read("?start_date=" + day + "&end_date=" + day);
    QCOMPARE(onDay.size(), perDay.value(split));
    for (const QJsonValue &v : onDay)
        QCOMPARE(v.toObject().value(dateKey).toString().left(10), day);
    QSet<qint64> seen;
    for (const QJsonValue &v : upTo) {
        QVERIFY(QDate::fromString(v.toObject().value(dateKey).toString().left(10), Qt::ISODate) <=
                split);
        seen.insert(v.toObject().value("id").toInteger());
    }
    for (const QJsonValue &v : after) {
        QVERIFY(QDate::fromString(v.toObject().value(dateKey).toString().left(10), Qt::ISODate) >
                split);
        seen.insert(v.toObject().value("id").toInteger());
    }
    // Equal sizes rule out a record in both halves or in neither, and equal id sets show that they
    // are the same records and not merely as many.
    QCOMPARE(upTo.size() + after.size(), all.size());
    QCOMPARE(seen, ids);
    // An end before the start is an empty period, not an error.
    QCOMPARE(
        read("?start_date=" + day + "&end_date=" + split.addDays(-1).toString(Qt::ISODate)).size(),
        0);
}

void TstServerPeriodLists::badDateNamesTheField_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("receipts") << "/api/reports/master-receipt-book/";
    QTest::newRow("cashbook") << "/api/cashbook/";
    QTest::newRow("invoices") << "/api/invoices/";
}

void TstServerPeriodLists::badDateNamesTheField()
{
    QFETCH(QString, path);
    for (const char *key : {"start_date", "end_date"}) {
        // Month 13 has the right shape but is no date, so checking the pattern alone would let it
        // through. Each bound is sent by itself, so the key in the answer must be that of the bad
        // one.
        const ApiReply r = m_client->get(path + "?" + key + "=2024-13-01");
        QCOMPARE(r.status, 400);
        QVERIFY2(r.object().contains(QLatin1String(key)), r.body.constData());
    }
}

QTEST_GUILESS_MAIN(TstServerPeriodLists)
#include "tst_server_period_lists.moc"
