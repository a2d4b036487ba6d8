// The steps of storing a receipt, seen from outside: each scenario sends requests to the real
// server and reads back from its storage what each one did (stored, replayed or refused naming
// the field; a number taken, a ledger entry posted, an audit line written, the day it was filed
// on), compared as one list of events.
#include "server_process.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace korvane::test;

namespace {

// A snapshot of the database taken before and after each request; scenario() turns the differences
// into events. number is the current value of the receipt counter, while the other three are row
// counts.
struct Counts {
    qint64 number = 0;
    qint64 ledger = 0;
    qint64 audit = 0;
    qint64 keys = 0;
};

// "refused <code> <field>": the field a refusal names leads its text ("amount: ...").
QString refusal(const QJsonObject &answer)
{
    // An entry of a batch answer carries its text under "error" and a single answer under
    // "detail", so the second is read only when the first is not a string.
    const QString detail = answer.value("error").toString(answer.value("detail").toString());
    const QString field = detail.section(u':', 0, 0);
    // Without a colon, section() returns the whole text, so the colon is checked for as well. A
    // space before the colon means a sentence rather than a field: "amount: too low" gives
    // "amount", while "Books are closed: see the office" names no field.
    const bool named = detail.contains(u':') && !field.contains(u' ');
    return QStringLiteral("refused %1").arg(answer.value("code").toInt()) +
           (named ? u' ' + field : QString());
}

// Dates are counted from today, so the closed books and the closed day lie in the past whenever
// the tests run.
QString iso(int daysFromToday)
{
    return QDate::currentDate().addDays(daysFromToday).toString(Qt::ISODate);
}

} // namespace

class TstServerReceiptStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void scenario_data();
    void scenario();

private:
    Counts counts();
    qint64 scalar(const QString &sql);
    // Takes its own copy of the body and swaps the placeholders for real ids, so the row's data
    // stays as it was written.
    QJsonObject resolved(QJsonObject body) const;

    ServerProcess m_server;
    // One signed-in client for each user name. The clients sit behind pointers in a map, so a
    // reference to one stays valid while others are added.
    std::map<QString, std::unique_ptr<ApiClient>> m_clients;
    QSqlDatabase m_db;
    qint64 m_student = 0;
    qint64 m_bank = 0;
};

// The order matters: the student must exist before a receipt can name it, and the early payment
// must be stored before the period holding its date is closed. A failed check returns at once, and
// Qt Test then runs none of the scenarios.
void TstServerReceiptStore::initTestCase()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    for (const QString who : {"admin", "clerk", "bursar"}) {
        m_clients[who] = std::make_unique<ApiClient>(m_server.baseUrl());
        QVERIFY(
            m_clients[who]->login(who, ServerProcess::defaultDemoPassword()).contains("access"));
    }
    ApiClient &admin = *m_clients["admin"];
    // An answer without a numeric id leaves 0 here, which the check after the bank is created
    // turns into a failure.
    m_student = admin
                    .post("/api/students/",
                          QJsonObject{{"surname", "Moyo"}, {"name", "Ada"}, {"grade", "4"}})
                    .object()
                    .value("id")
                    .toInteger();
    m_bank = admin.post("/api/banks/", QJsonObject{{"name", "First Bank"}})
                 .object()
                 .value("id")
                 .toInteger();
    QVERIFY(m_student > 0 && m_bank > 0);
    // A payment stored before its books closed, replayed by a row below.
    const ApiReply early = m_clients["clerk"]->post(
        "/api/receipts/", resolved(QJsonObject{{"student", -1},
                                               {"amount", "20.00"},
                                               {"date_paid", iso(-35)},
                                               {"client_ref", "before-close"}}));
    QVERIFY2(early.status == 201, early.body.constData());
    // The books closed up to a month ago; the bursar's drawer counted five days ago.
    const ApiReply books =
        admin.post("/api/closed-periods/", QJsonObject{{"up_to", iso(-30)}, {"reason", "Audit"}});
    QVERIFY2(books.status == 201, books.body.constData());
    const ApiReply day = m_clients["bursar"]->post(
        "/api/day-closes/",
        QJsonObject{{"date", iso(-5)}, {"counts", QJsonArray{QJsonObject{{"counted", "0.00"}}}}});
    QVERIFY2(day.status == 201, day.body.constData());

    // The counts are read straight from the server's own database, over a second connection beside
    // the server's.
    if (m_server.onPostgres()) {
        m_db = m_server.database()->open("store-peek");
    } else {
        m_db = QSqlDatabase::addDatabase("QSQLITE", "store-peek");
        m_db.setDatabaseName(m_server.dataDir() + "/korvane.sqlite3");
    }
    // The SQLite connection has only been given its file name so far and is opened here; one that
    // is already open is left alone.
    QVERIFY(m_db.isOpen() || m_db.open());
}

void TstServerReceiptStore::cleanupTestCase()
{
    // The member has to let go of the connection first, because Qt warns about removing a
    // connection that a QSqlDatabase object still holds.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase("store-peek");
}

// Reads the first column of the first row. A query that fails or finds no row gives -1, a value no
// COUNT can return.
qint64 TstServerReceiptStore::scalar(const QString &sql)
{
    QSqlQuery q(m_db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

Counts TstServerReceiptStore::counts()
{
    // The values fill Counts by position, so the order must stay number, ledger, audit, keys; all
    // four are the same type and a swap would still compile. MAX over no rows is NULL, which
    // COALESCE turns into 0 while no receipt counter exists. The keys are counted whatever they
    // belong to.
    return {scalar("SELECT COALESCE(MAX(value), 0) FROM counters WHERE name = 'receipt'"),
            scalar("SELECT COUNT(*) FROM ledger_entries WHERE source_type = 'receipt'"),
            scalar("SELECT COUNT(*) FROM audit_trail WHERE record_type = 'receipt'"),
            scalar("SELECT COUNT(*) FROM idempotency_keys")};
}

// "student": -1 names the fixture's student, "bank": "@" its bank.
QJsonObject TstServerReceiptStore::resolved(QJsonObject body) const
{
    // toInt() gives 0 for a null or missing student, so the row that sends no student passes
    // through unchanged, as does the unknown id 999999.
    if (body.value("student").toInt() == -1)
        body.insert("student", m_student);
    if (body.value("bank").toString() == QLatin1String("@"))
        body.insert("bank", QString::number(m_bank));
    return body;
}

void TstServerReceiptStore::scenario_data()
{
    QTest::addColumn<QString>("who");
    // Each element is one request, sent in order. An object goes to the single endpoint, and an
    // array goes to the batch endpoint as one request.
    QTest::addColumn<QJsonArray>("requests");
    // For each request in turn: the outcomes first, then the numbers, ledger entries, keys and
    // audit lines it added, then the shift of the filing day if there was one.
    QTest::addColumn<QStringList>("events");

    // The order follows the loop in scenario() that turns counts into events, not the order in
    // which the server writes.
    const QStringList stored{"stored", "number", "ledger", "audit"};
    const QStringList keyed{"stored", "number", "ledger", "key", "audit"}; // under a reference
    const QJsonObject cash{{"student", -1}, {"amount", "20.00"}, {"payment_method", "cash"}};
    // Works on a copy, so cash and ref stay unchanged for later rows. insert() replaces a key
    // already present, which is how a row swaps "ref-1" for a reference of its own.
    const auto with = [](QJsonObject o, const QString &key, const QJsonValue &v) {
        o.insert(key, v);
        return o;
    };
    const QJsonObject ref = with(cash, "client_ref", "ref-1");

    QTest::newRow("stored") << "clerk" << QJsonArray{cash} << QStringList{stored};
    // The second request adds only "replayed": no second number, ledger entry, key or audit line.
    QTest::newRow("replayed by reference")
        << "clerk" << QJsonArray{ref, ref} << (keyed + QStringList{"replayed"});
    QTest::newRow("replay differing in notes only")
        << "clerk"
        << QJsonArray{with(ref, "client_ref", "ref-2"),
                      with(with(ref, "client_ref", "ref-2"), "notes", "later")}
        << (keyed + QStringList{"replayed"});
    // Only the amount differs, 20.00 against 21.00, and the expected refusal names no field.
    QTest::newRow("reference reused for another amount")
        << "clerk"
        << QJsonArray{with(ref, "client_ref", "ref-3"),
                      with(with(ref, "client_ref", "ref-3"), "amount", "21.00")}
        << (keyed + QStringList{"refused 422"});
    QTest::newRow("an offline receipt's local id is its reference")
        << "clerk"
        << QJsonArray{with(cash, "localId", "receipt_77"), with(cash, "localId", "receipt_77")}
        << (keyed + QStringList{"replayed"});
    // The student is sent as an explicit null rather than left out.
    QTest::newRow("no student") << "clerk" << QJsonArray{with(cash, "student", QJsonValue())}
                                << QStringList{"refused 400 student"};
    QTest::newRow("unknown student") << "clerk" << QJsonArray{with(cash, "student", 999999)}
                                     << QStringList{"refused 400 student"};
    QTest::newRow("nothing paid") << "clerk" << QJsonArray{with(cash, "amount", "0.00")}
                                  << QStringList{"refused 400 amount"};
    QTest::newRow("unknown method") << "clerk" << QJsonArray{with(cash, "payment_method", "gold")}
                                    << QStringList{"refused 400 payment_method"};
    QTest::newRow("unknown bank") << "clerk" << QJsonArray{with(cash, "bank", "Nowhere")}
                                  << QStringList{"refused 400 bank"};
    QTest::newRow("paid into the bank")
        << "clerk" << QJsonArray{with(with(cash, "payment_method", "bank_transfer"), "bank", "@")}
        << QStringList{stored};
    // One line of 5.00 against an amount of 20.00; the combined row further down has 15.00 and
    // 5.00, which add up to 20.00 and are stored.
    QTest::newRow("breakdown short of the amount")
        << "clerk"
        << QJsonArray{with(cash, "fee_breakdown",
                           QJsonArray{QJsonObject{{"type", "TUITION"}, {"amount", "5.00"}}})}
        << QStringList{"refused 400 fee_breakdown"};
    QTest::newRow("combined without lines")
        << "clerk" << QJsonArray{with(cash, "receipt_type", "COMBINED")}
        << QStringList{"refused 400 fee_breakdown"};
    QTest::newRow("combined breakdown")
        << "clerk"
        << QJsonArray{with(cash, "fee_breakdown",
                           QJsonArray{QJsonObject{{"type", "TUITION"}, {"amount", "15.00"}},
                                      QJsonObject{{"type", "LEVY"}, {"amount", "5.00"}}})}
        << QStringList{stored};
    QTest::newRow("unreadable date") << "clerk" << QJsonArray{with(cash, "date_paid", "2026-13-40")}
                                     << QStringList{"refused 400 date_paid"};
    // The reference is claimed before the books are checked: a repeat of what was stored is
    // answered even once its day is closed, a new payment on that day is not taken.
    const QJsonObject early = with(with(cash, "date_paid", iso(-35)), "client_ref", "before-close");
    // Relies on the payment stored in initTestCase() under the same reference. That one named no
    // payment method and this one says cash, yet a replay is expected. Its key was counted before
    // this row's first snapshot, so no "key" event appears.
    QTest::newRow("replay after the books closed")
        << "clerk" << QJsonArray{early} << QStringList{"replayed"};
    // No "key" event is expected, so the claim on "after-close" must not outlive the refusal.
    QTest::newRow("new payment in the closed books")
        << "clerk" << QJsonArray{with(early, "client_ref", "after-close")}
        << QStringList{"refused 409"};
    // The bursar's day five days ago is closed and the payment is dated on it. It is stored all
    // the same but filed four days ago, hence "filed +1".
    QTest::newRow("taker's closed day moves it to the next")
        << "bursar" << QJsonArray{with(cash, "date_paid", iso(-5))}
        << (stored + QStringList{"filed +1"});
    // One commit for the batch: the refused entry is undone alone, the repeat is answered.
    QTest::newRow("batch") << "clerk"
                           << QJsonArray{QJsonArray{
                                  with(cash, "temp_id", "t-1"),
                                  with(with(cash, "temp_id", "t-2"), "amount", "-1.00"),
                                  with(cash, "temp_id", "t-1"), with(cash, "temp_id", "t-3")}}
                           << QStringList{"stored",   "refused 400 amount",
                                          "replayed", "stored",
                                          "number",   "number",
                                          "ledger",   "ledger",
                                          "key",      "key",
                                          "audit",    "audit"};
    QTest::newRow("taker's open day")
        << "bursar" << QJsonArray{with(cash, "date_paid", iso(-4))} << QStringList{stored};
}

void TstServerReceiptStore::scenario()
{
    QFETCH(QString, who);
    QFETCH(QJsonArray, requests);
    QFETCH(QStringList, events);

    QStringList seen;
    for (const QJsonValue &v : requests) {
        // Taken anew for each request, so a change is put down to the request that caused it.
        const Counts before = counts();
        QJsonObject filedOn; // the receipts stored: what was sent and what was answered
        if (v.isArray()) {
            QJsonArray entries;
            for (const QJsonValue &e : v.toArray())
                entries.append(QJsonObject{{"temp_id", e.toObject().value("temp_id")},
                                           {"data", resolved(e.toObject())}});
            const ApiReply r = m_clients[who]->post("/api/receipts/batch/", entries);
            // The batch as a whole answers 200 even when an entry is refused; the outcome of each
            // entry is in its own result.
            QCOMPARE(r.status, 200);
            for (const QJsonValue &result : r.object().value("results").toArray()) {
                const QJsonObject o = result.toObject();
                const QString status = o.value("status").toString();
                // A status other than these two is shown as a refusal, so an unexpected one
                // without a code appears as "refused 0" and fails the comparison.
                seen << (status == QLatin1String("created")           ? QStringLiteral("stored")
                         : status == QLatin1String("already_present") ? QStringLiteral("replayed")
                                                                      : refusal(o));
            }
        } else {
            const QJsonObject body = resolved(v.toObject());
            const ApiReply r = m_clients[who]->post("/api/receipts/", body);
            if (r.status == 201) {
                seen << "stored";
                filedOn = r.object();
                // When the request gave no date_paid the value is undefined and nothing is
                // inserted; the date read back below is then invalid and the filing day is not
                // compared.
                filedOn.insert("sent", body.value("date_paid"));
            } else if (r.status == 200 && r.header("Idempotent-Replay") == "true") {
                seen << "replayed";
            } else {
                QJsonObject o = r.object();
                // A single answer has its code in the HTTP status, so it is put where refusal()
                // looks for it. A 200 without the replay header ends up here too and shows as
                // "refused 200".
                o.insert("code", r.status);
                seen << refusal(o);
            }
        }
        const Counts after = counts();
        for (const auto &[moved, name] : {std::pair{after.number - before.number, "number"},
                                          std::pair{after.ledger - before.ledger, "ledger"},
                                          std::pair{after.keys - before.keys, "key"},
                                          std::pair{after.audit - before.audit, "audit"}}) {
            // One event for each unit of difference: the batch row stores two receipts, so
            // "number" comes twice, then "ledger" twice, and so on. No change adds nothing.
            for (qint64 i = 0; i < moved; ++i)
                seen << QString::fromLatin1(name);
        }
        // Reached only for a single receipt answered with 201. The last six characters of its
        // number must be the counter padded with zeros, so 42 is expected as "000042".
        if (!filedOn.isEmpty()) {
            // The number answered is the one the counter gave.
            QCOMPARE(filedOn.value("receipt_number").toString().right(6),
                     QString::number(after.number).rightJustified(6, u'0'));
            const QDate sent = QDate::fromString(filedOn.value("sent").toString(), Qt::ISODate);
            const QDate filed = QDate::fromString(filedOn.value("date").toString(), Qt::ISODate);
            // daysTo() brings its own minus sign for an earlier day, so only the plus is added by
            // hand.
            if (sent.isValid() && filed != sent)
                seen << QStringLiteral("filed %1%2")
                            .arg(filed > sent ? QStringLiteral("+") : QString())
                            .arg(sent.daysTo(filed));
        }
    }
    // Comparing the whole list also catches what should not have happened, such as an audit line
    // written for a refused receipt.
    QCOMPARE(seen, events);
}

// Runs the tests under a QCoreApplication, without a display. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstServerReceiptStore)
#include "tst_server_receipt_store.moc"
