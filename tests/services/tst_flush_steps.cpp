// The steps of the queue flush and of the box sync, each through a table of scenarios: what the
// queue or the box holds, what the server answers, and the events the step reports, in order.
// The answers come from the real korvane-server; a scripted stand-in gives only those it cannot
// be made to give (an entry left out of a batch answer, a whole batch refused, a busy server).

#include "offline_client.h"

#include "core/json_util.h"
#include "core/waiting_work.h"
#include "server/server_process.h"
#include "support/scripted_server.h"
#include "support/service_fixture.h"

#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

// One program's offline machinery pointed at `base`, following what the flush and the box
// sync report.
// An offline client that follows what the flush and the box sync report.
struct Client : OfflineClient {
    QHash<qint64, QString> names; // queue id -> the item's name in a scenario
    QStringList events;
    QString run = QUuid::createUuid().toString(QUuid::WithoutBraces);

    explicit Client(const QUrl &base) : OfflineClient(base)
    {
        queue->init();
        QObject::connect(queue.get(), &SyncManager::flushEvent, queue.get(),
                         [this](const SyncManager::FlushEvent &e) {
                             events << line(describe(e.what), names.value(e.id), e.reason);
                         });
        QObject::connect(sync.get(), &OfflineFirstSyncService::boxEvent, sync.get(),
                         [this](const OfflineFirstSyncService::BoxEvent &e) {
                             events << line(describe(e.what), e.key, e.reason);
                         });
    }

    // Queues an item under a reference unique to this run of the server, named `name` in the
    // events and in left().
    void add(const QString &type, const QJsonValue &payload, const QString &name)
    {
        names.insert(queue->addItem(type, payload, reference(name)), name);
    }
    QString reference(const QString &name) const { return run + u'-' + name; }

    // The queue's items as "temp id" or "temp id: reason" for a marked one.
    QStringList left()
    {
        QStringList out;
        for (const QJsonValue &v : queue->getAllItems()) {
            const QJsonObject item = v.toObject();
            const QString reason = item.value("last_error").toString();
            out << line({}, names.value(item.value("id").toInteger()), reason);
        }
        return out;
    }

    // "verb name: reason", each part only when there is one.
    static QString line(const QString &verb, const QString &name, const QString &reason)
    {
        QString out = verb.isEmpty() ? name : verb + QLatin1Char(' ') + name;
        if (!reason.isEmpty())
            out += QStringLiteral(": ") + reason;
        return out;
    }

    static QString describe(SyncManager::FlushEvent::What what)
    {
        using W = SyncManager::FlushEvent::What;
        switch (what) {
        case W::Sent:
            return QStringLiteral("sent");
        case W::Confirmed:
            return QStringLiteral("confirmed");
        case W::Refused:
            return QStringLiteral("refused");
        case W::SetAside:
            return QStringLiteral("set aside");
        case W::KeptWaiting:
            return QStringLiteral("waiting");
        case W::Removed:
            return QStringLiteral("removed");
        }
        return {};
    }
    static QString describe(OfflineFirstSyncService::BoxEvent::What what)
    {
        using W = OfflineFirstSyncService::BoxEvent::What;
        switch (what) {
        case W::Sent:
            return QStringLiteral("sent");
        case W::Replaced:
            return QStringLiteral("replaced");
        case W::Updated:
            return QStringLiteral("updated");
        case W::Refused:
            return QStringLiteral("refused");
        case W::KeptWaiting:
            return QStringLiteral("waiting");
        case W::MarkedSynced:
            return QStringLiteral("marked");
        }
        return {};
    }
};

// Consecutive events of one kind without a reason, more than three, read as one line
// ("sent r0…r49 (50)"), so that a chunk of fifty stays legible in a table.
QStringList collapsed(const QStringList &events)
{
    QStringList out;
    for (int i = 0; i < events.size();) {
        const QString verb = events.at(i).section(u' ', 0, -2);
        int j = i;
        while (j < events.size() && !events.at(j).contains(u':') &&
               events.at(j).section(u' ', 0, -2) == verb)
            ++j;
        if (j - i > 3) {
            out << QStringLiteral("%1 %2…%3 (%4)")
                       .arg(verb, events.at(i).section(u' ', -1),
                            events.at(j - 1).section(u' ', -1))
                       .arg(j - i);
            i = j;
        } else {
            out << events.at(i++);
        }
    }
    return out;
}

} // namespace

class TestFlushSteps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void queueFlush_data();
    void queueFlush();
    void answersOnlyAStandInGives_data();
    void answersOnlyAStandInGives();
    void aPageOwnSendIsLeftToIt_data();
    void aPageOwnSendIsLeftToIt();
    void boxSync_data();
    void boxSync();

private:
    QJsonObject payment(const QString &amount, qint64 student = 0) const;
    std::unique_ptr<Client> signedIn();
    // Fills the queue as a scenario names it: "r" receipts, "x" a receipt for a student that
    // does not exist, "e" income entries, "b" an entry with no amount, "s" slips, "m" a slip
    // whose file is gone, "u" a kind of work this program does not know; a number after the
    // letter names the item ("r1").
    void fill(Client &c, const QStringList &items);
    // A record of the receipts' or the expenses' box as this program keeps one made here.
    QJsonObject boxRecord(const QString &kind, const QString &key);
    static QJsonObject serverBodyOf(QJsonObject record)
    {
        for (const char *k : {"id", "localId", "synced", "offline_created"})
            record.remove(QLatin1String(k));
        return record;
    }

    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<ApiClient> m_admin;
    qint64 m_studentId = 0;
};

void TestFlushSteps::initTestCase()
{
    m_server = std::make_unique<ServerProcess>();
    QVERIFY2(m_server->start(), m_server->output().constData());
    m_admin = std::make_unique<ApiClient>(m_server->baseUrl());
    m_admin->login(QStringLiteral("admin"), ServerProcess::defaultDemoPassword());
    const ApiReply students = m_admin->get(QStringLiteral("/api/students/"));
    QCOMPARE(students.status, 200);
    QVERIFY(!students.array().isEmpty());
    m_studentId = students.array().first().toObject().value("id").toInteger();
}

void TestFlushSteps::cleanupTestCase()
{
    m_admin.reset();
    if (m_server)
        m_server->stop();
}

QJsonObject TestFlushSteps::payment(const QString &amount, qint64 student) const
{
    return QJsonObject{{"student", student ? student : m_studentId},
                       {"amount", amount},
                       {"payment_method", "cash"}};
}

std::unique_ptr<Client> TestFlushSteps::signedIn()
{
    auto c = std::make_unique<Client>(m_server->baseUrl());
    const auto login = QCoro::waitFor(
        c->api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()));
    if (!login.ok())
        qWarning() << "bursar sign-in failed:" << login.error;
    return c;
}

void TestFlushSteps::fill(Client &c, const QStringList &items)
{
    for (const QString &name : items) {
        const QChar kind = name.at(0);
        if (kind == u'r') {
            c.add("receipt", payment("2.00"), name);
        } else if (kind == u'x') {
            c.add("receipt", payment("2.00", 987654), name);
        } else if (kind == u'e' || kind == u'b') {
            QJsonObject entry{{"transaction_type", "INCOME"}, {"description", "Donation"}};
            if (kind == u'e')
                entry.insert("amount", "4.00");
            c.add("income", entry, name);
        } else if (kind == u's' || kind == u'm') {
            const QString path = c.env.path(name + ".png");
            if (kind == u's') {
                QImage slip(8, 8, QImage::Format_RGB32);
                slip.fill(Qt::white);
                QVERIFY(slip.save(path, "PNG"));
            }
            c.add("slip_upload", QJsonObject{{"file_path", path}}, name);
        } else if (kind == u'u') {
            c.add("mystery", QJsonObject{{"amount", 1}}, name);
        }
    }
}

void TestFlushSteps::queueFlush_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("sentBefore"); // receipts the server stored before the flush
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("receipts confirmed leave after the batch")
        << QStringList{"r1", "r2"} << QStringList{} << true << true
        << QStringList{"sent r1",      "sent r2",    "confirmed r1",
                       "confirmed r2", "removed r1", "removed r2"}
        << QStringList{};
    QTest::newRow("a refused receipt stays marked, the rest goes")
        << QStringList{"r1", "x2", "r3"} << QStringList{} << true << true
        << QStringList{"sent r1",
                       "sent x2",
                       "sent r3",
                       "confirmed r1",
                       "refused x2: student: No such student.",
                       "confirmed r3",
                       "removed r1",
                       "removed r3"}
        << QStringList{"x2: student: No such student."};
    // Its answer was lost before the program queued it: the server answers the one it has.
    QTest::newRow("a receipt the server has already is confirmed, not made again")
        << QStringList{"r1", "r2"} << QStringList{"r1"} << true << true
        << QStringList{"sent r1",      "sent r2",    "confirmed r1",
                       "confirmed r2", "removed r1", "removed r2"}
        << QStringList{};
    QStringList many;
    for (int i = 0; i < 51; ++i)
        many << QStringLiteral("r%1").arg(i);
    // The first batch's items leave only once the second batch is on its way.
    QTest::newRow("chunks of fifty")
        << many << QStringList{} << true << true
        << QStringList{"sent r0…r49 (50)",    "confirmed r0…r49 (50)", "sent r50",
                       "removed r0…r49 (50)", "confirmed r50",         "removed r50"}
        << QStringList{};
    QTest::newRow("entries one by one, a refused one marked")
        << QStringList{"e1", "b2", "e3"} << QStringList{} << true << true
        << QStringList{"sent e1",
                       "confirmed e1",
                       "removed e1",
                       "sent b2",
                       "refused b2: amount: This field is required.",
                       "sent e3",
                       "confirmed e3",
                       "removed e3"}
        << QStringList{"b2: amount: This field is required."};
    QTest::newRow("slips go last, after receipts and entries")
        << QStringList{"s1", "r2", "e3"} << QStringList{} << true << true
        << QStringList{"sent r2",    "confirmed r2", "removed r2",   "sent e3",   "confirmed e3",
                       "removed e3", "sent s1",      "confirmed s1", "removed s1"}
        << QStringList{};
    QTest::newRow("a gone slip file and an unknown kind are set aside unsent")
        << QStringList{"u1", "m2"} << QStringList{} << true << true
        << QStringList{"set aside u1: Unknown kind of work: mystery",
                       "set aside m2: Slip file not found: m2.png"}
        << QStringList{"u1: Unknown kind of work: mystery", "m2: Slip file not found: m2.png"};
    QTest::newRow("an unreachable server ends the flush, nothing marked")
        << QStringList{"r1", "e2", "s3"} << QStringList{} << false << false
        << QStringList{"sent r1", "waiting r1"} << QStringList{"r1", "e2", "s3"};
}

void TestFlushSteps::queueFlush()
{
    QFETCH(QStringList, items);
    QFETCH(QStringList, sentBefore);
    QFETCH(bool, reachable);
    QFETCH(bool, ok);
    QFETCH(QStringList, events);
    QFETCH(QStringList, left);

    auto c = reachable ? signedIn() : std::make_unique<Client>(closedPortUrl());
    fill(*c, items);
    QHash<QString, QJsonValue> storedBefore; // reference -> receipt id
    for (const QString &name : sentBefore) {
        const QJsonArray entries{
            QJsonObject{{"temp_id", c->reference(name)}, {"data", payment("2.00")}}};
        const auto stored = QCoro::waitFor(c->receipts->createReceiptsBatch(entries));
        QVERIFY2(stored.ok(), qPrintable(stored.error));
        for (const QJsonValue &v : stored->value("results").toArray())
            storedBefore.insert(v["temp_id"].toString(), v["id"]);
    }
    const SyncManager::FlushOutcome outcome = QCoro::waitFor(c->queue->flushPending());
    QCOMPARE(outcome.ok, ok);
    // What the server stored before is what it names now: one payment, not two.
    int named = 0;
    for (const QJsonValue &batch : outcome.results)
        for (const QJsonValue &v : batch["resp"]["results"].toArray())
            if (storedBefore.contains(v["temp_id"].toString())) {
                QCOMPARE(v["id"], storedBefore.value(v["temp_id"].toString()));
                ++named;
            }
    QCOMPARE(named, sentBefore.size());
    // Reasons that name a file name it without this run's folder.
    const QString folder = QFileInfo(c->env.path("slip")).absolutePath() + u'/';
    QCOMPARE(collapsed(c->events).replaceInStrings(folder, QString()), events);
    QCOMPARE(c->left().replaceInStrings(folder, QString()), left);
}

void TestFlushSteps::answersOnlyAStandInGives_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("status");          // every answer's status; 0 for a confirmation
    QTest::addColumn<QStringList>("omitted"); // receipts the batch answer does not mention
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("left");

    // It may be stored: it goes again under its reference and is never offered for clearing.
    QTest::newRow("a receipt the answer leaves out waits unmarked")
        << QStringList{"r1", "r2", "r3"} << 0 << QStringList{"r2"} << true
        << QStringList{"sent r1",    "sent r2",      "sent r3",    "confirmed r1",
                       "waiting r2", "confirmed r3", "removed r1", "removed r3"}
        << QStringList{"r2"};
    QTest::newRow("a batch refused whole marks each of its receipts")
        << QStringList{"r1", "r2"} << 400 << QStringList{} << true
        << QStringList{"sent r1", "sent r2", "refused r1: Bad batch", "refused r2: Bad batch"}
        << QStringList{"r1: Bad batch", "r2: Bad batch"};
    QTest::newRow("a busy server ends the flush at the first entry")
        << QStringList{"e1", "e2"} << 429 << QStringList{} << false
        << QStringList{"sent e1", "waiting e1"} << QStringList{"e1", "e2"};
    QTest::newRow("a slip timed out waits and ends the flush")
        << QStringList{"s1", "s2"} << 408 << QStringList{} << false
        << QStringList{"sent s1", "waiting s1"} << QStringList{"s1", "s2"};
}

void TestFlushSteps::answersOnlyAStandInGives()
{
    QFETCH(QStringList, items);
    QFETCH(int, status);
    QFETCH(QStringList, omitted);
    QFETCH(bool, ok);
    QFETCH(QStringList, events);
    QFETCH(QStringList, left);

    ScriptedServer server;
    Client c(server.baseUrl());
    server.setHandler([&](const ScriptedRequest &r) {
        if (status != 0)
            return ScriptedResponse::json(status, QJsonObject{{"detail", "Bad batch"}});
        if (r.path != QLatin1String("/api/receipts/batch/"))
            return ScriptedResponse::json(201, QJsonObject{{"id", 7}});
        QJsonArray results;
        for (const QJsonValue &v : r.json().toArray()) {
            const QString ref = v["temp_id"].toString();
            if (!omitted.contains(ref.section(u'-', -1)))
                results.append(QJsonObject{{"temp_id", ref}, {"status", "created"}, {"id", 1}});
        }
        return ScriptedResponse::json(201, QJsonObject{{"results", results}});
    });
    fill(c, items);
    const SyncManager::FlushOutcome outcome = QCoro::waitFor(c.queue->flushPending());
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(c.events, events);
    QCOMPARE(c.left(), left);
    QCOMPARE(c.log.contains(QStringLiteral("⚠️ 1 payment(s) not confirmed by the server; they "
                                           "will be sent again")),
             !omitted.isEmpty());
}

void TestFlushSteps::aPageOwnSendIsLeftToIt_data()
{
    QTest::addColumn<QStringList>("items"); // the first is the one the page sends
    QTest::addColumn<QString>("path");

    QTest::newRow("an entry") << QStringList{"e1", "e2"} << "/api/cashbook/";
    QTest::newRow("a slip") << QStringList{"s1", "s2"} << "/api/uploads/";
}

void TestFlushSteps::aPageOwnSendIsLeftToIt()
{
    QFETCH(QStringList, items);
    QFETCH(QString, path);

    ScriptedServer server;
    Client c(server.baseUrl());
    // Slow enough that the flush runs while the page's send is on its way.
    server.setHandler([](const ScriptedRequest &) {
        return ScriptedResponse::json(201, QJsonObject{{"id", 7}}).after(150);
    });
    fill(c, items);
    auto pageSend = c.queue->sendNow(c.names.key(items.first()));
    const SyncManager::FlushOutcome outcome = QCoro::waitFor(c.queue->flushPending());
    QVERIFY(outcome.ok);
    const ApiResult<QJsonObject> answer = QCoro::waitFor(std::move(pageSend));
    QVERIFY2(answer.ok(), qPrintable(answer.error));
    const QString other = items.last();
    QCOMPARE(c.events, (QStringList{"sent " + other, "confirmed " + other, "removed " + other}));
    QCOMPARE(c.left(), QStringList{});
    int sends = 0;
    for (const ScriptedRequest &r : server.requests())
        sends += r.path == path ? 1 : 0;
    QCOMPARE(sends, 2);
}

QJsonObject TestFlushSteps::boxRecord(const QString &kind, const QString &key)
{
    QJsonObject record{{"id", key},
                       {"localId", key},
                       {"offline_created", true},
                       {"synced", false},
                       {"client_ref", key}};
    if (kind.startsWith(QLatin1String("receipt"))) {
        const QJsonObject paid =
            payment("3.00", kind == QLatin1String("receipt refused") ? 987654 : 0);
        for (auto it = paid.begin(); it != paid.end(); ++it)
            record.insert(it.key(), it.value());
    } else {
        record.insert("transaction_type", "EXPENSE");
        record.insert("amount", "6.50");
        record.insert("description", "Chalk");
        record.insert("category", "Supplies");
    }
    return record;
}

void TestFlushSteps::boxSync_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QStringList>("events"); // K is the record's local key
    QTest::addColumn<int>("unsynced");       // what the box still holds unsynced after
    QTest::addColumn<QString>("syncError");

    QTest::newRow("a receipt made here is created and replaced")
        << "receipt made here" << true << QStringList{"sent K", "replaced K"} << 0 << QString();
    QTest::newRow("a refused receipt is kept with the server's reason")
        << "receipt refused" << true
        << QStringList{"sent K", "refused K: student: No such student."} << 1
        << "student: No such student.";
    QTest::newRow("a receipt from the server is only marked")
        << "receipt from the server" << true << QStringList{"marked K"} << 0 << QString();
    QTest::newRow("an expense made here is created and replaced")
        << "expense made here" << true << QStringList{"sent K", "replaced K"} << 0 << QString();
    QTest::newRow("an expense changed here is sent and stored")
        << "expense changed here" << true << QStringList{"sent K", "updated K"} << 0 << QString();
    QTest::newRow("an unreachable server leaves the receipt waiting")
        << "receipt made here" << false << QStringList{"sent K", "waiting K"} << 1 << QString();
}

void TestFlushSteps::boxSync()
{
    QFETCH(QString, kind);
    QFETCH(bool, reachable);
    QFETCH(QStringList, events);
    QFETCH(int, unsynced);
    QFETCH(QString, syncError);

    auto c = reachable ? signedIn() : std::make_unique<Client>(closedPortUrl());
    const bool receipts = kind.startsWith(QLatin1String("receipt"));
    QString key = c->reference(receipts ? QStringLiteral("receipt") : QStringLiteral("expense"));
    QJsonObject record = boxRecord(kind, key);
    if (kind == QLatin1String("receipt from the server") ||
        kind == QLatin1String("expense changed here")) {
        // Known to the server: its id, not made here.
        const ApiReply made =
            receipts ? m_admin->post("/api/receipts/", serverBodyOf(record))
                     : m_admin->post("/api/cashbook/transactions/", serverBodyOf(record));
        QVERIFY2(made.status == 201 || made.status == 200, made.body.constData());
        key = jsonText(made.object().value("id"));
        record = made.object();
        record.insert("synced", false);
        if (!receipts)
            record.insert("amount", "7.25");
    }
    if (receipts)
        QVERIFY(c->store->saveReceipt(record).ok());
    else
        QVERIFY(c->store->saveExpense(record).ok());

    QCoro::waitFor(receipts ? c->sync->syncReceipts() : c->sync->syncExpenses());
    QCOMPARE(c->events, events.replaceInStrings(QStringLiteral("K"), key));
    const QList<QJsonObject> left =
        (receipts ? c->store->getUnsyncedReceipts() : c->store->getUnsyncedExpenses()).value;
    QCOMPARE(left.size(), unsynced);
    if (unsynced > 0)
        QCOMPARE(left.first().value("sync_error").toString(), syncError);
    // A record the server made or confirmed stands in the box under the server's id, once.
    const QList<QJsonObject> box =
        (receipts ? c->store->getReceipts() : c->store->getExpenses()).value;
    QCOMPARE(box.size(), 1);
    if (unsynced == 0) {
        QVERIFY(!madeOnThisMachine(box.first()));
        if (kind == QLatin1String("expense changed here"))
            QCOMPARE(jsonText(box.first().value("amount")), QStringLiteral("7.25"));
    }
}

QTEST_GUILESS_MAIN(TestFlushSteps)
#include "tst_flush_steps.moc"
