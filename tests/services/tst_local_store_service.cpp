/*
 * Runs LocalStoreService against an SQLite file in a temporary test environment and checks how
 * records are keyed, stamped, counted, updated, rolled back and found again after reopening.
 * Before a test or data row, init() builds the environment and sets m_now; makeStore() then opens
 * a store on that directory, and cleanup() drops the environment. The store reads its time from
 * m_now, so generated keys and stamps can be compared exactly. Restarts are played by building
 * another store on the same directory. Some tests prepare the file through an SQLite connection of
 * their own, to plant a trigger or an older table layout.
 */
#include "store/box/local_store_service.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace korvane;

namespace {

// Takes the plain password and hashes it here, so tests can log in with the plain text while the
// account carries the hash. The seeding test relies on hashPassword giving the same result for the
// same input, since it compares the stored field with a freshly made hash.
SeedAccount seed(const QString &name, const QString &password, const QString &role,
                 const QString &id)
{
    return SeedAccount{name, LocalStoreService::hashPassword(password), role, id,
                       QStringLiteral("school001")};
}

// Goes through QVariant because an id may be a JSON number or a text: 10 becomes "10", while
// QJsonValue::toString() would give an empty string for a number.
QStringList ids(const QList<QJsonObject> &records)
{
    QStringList out;
    for (const QJsonObject &r : records)
        out.append(r.value(QLatin1String("id")).toVariant().toString());
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, apart from init(), cleanup() and the _data functions,
// which it calls around them. The helpers stand above the slots section so that they are not taken
// for tests.
class TestLocalStoreService : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestEnv> m_env;
    // The time the stores see. It stands still unless a test moves it, so records saved one after
    // another share a millisecond and must get different keys by some means other than the clock.
    QDateTime m_now;
    // The lambda reads m_now at the time of the call, not when the clock is made, and it captures
    // this, so a store using it must not outlive the test object.
    Clock clock()
    {
        return Clock([this]() { return m_now; });
    }
    // Calling this again within one test opens the same file again, which is how a restart is
    // tested. Seeds are moved in, so a list that is needed twice has to be passed by copy, as
    // seeding() does.
    std::unique_ptr<LocalStoreService> makeStore(QList<SeedAccount> seeds = {})
    {
        auto store =
            std::make_unique<LocalStoreService>(m_env->documentsDir(), std::move(seeds), clock());
        // QVERIFY cannot be used here because it expands to a plain return and this function
        // returns a value. qFatal ends the whole run, so a test that expects init() to fail must
        // construct the store itself.
        if (!store->init())
            qFatal("store init failed");
        return store;
    }

private slots:
    // Runs before each test function and again before each data row, so rows never see records
    // left by an earlier row.
    void init()
    {
        m_env = std::make_unique<test::TestEnv>();
        m_now = QDateTime(QDate(2024, 5, 1), QTime(14, 3, 22, 123));
    }
    void cleanup() { m_env.reset(); }

    void recordKeyAndStamps_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QJsonObject>("record");
        QTest::addColumn<QString>("expectedKey");
        QTest::addColumn<QString>("stamp");
        // Qt Test calls a _data function before init(), so m_now cannot be relied on here and the
        // same instant is built again. The two must stay equal, or the four rows with a made key
        // fail.
        const QString ms = QString::number(
            QDateTime(QDate(2024, 5, 1), QTime(14, 3, 22, 123)).toMSecsSinceEpoch());
        QTest::newRow("numeric id") << "receipts" << QJsonObject{{"id", 12}} << "12"
                                    << "createdAt";
        QTest::newRow("text id") << "students" << QJsonObject{{"id", "S-1"}} << "S-1"
                                 << "updatedAt";
        // When both fields are present the id decides the key: id 7 with localId "expense_1" is
        // stored under "7".
        QTest::newRow("id wins over localId")
            << "expenses" << QJsonObject{{"id", 7}, {"localId", "expense_1"}} << "7"
            << "createdAt";
        QTest::newRow("localId") << "invoices" << QJsonObject{{"localId", "invoice_99"}}
                                 << "invoice_99"
                                 << "createdAt";
        // A JSON null counts as no id. Taking it as present would give a useless key instead of
        // "receipt_3".
        QTest::newRow("null id falls back to localId")
            << "receipts" << QJsonObject{{"id", QJsonValue()}, {"localId", "receipt_3"}}
            << "receipt_3"
            << "createdAt";
        // With neither field, the key is the singular box name, an underscore and the clock's
        // milliseconds. The stamp column differs by box: students get updatedAt, the other three
        // createdAt.
        QTest::newRow("receipt without ids")
            << "receipts" << QJsonObject{{"amount", 5}} << "receipt_" + ms << "createdAt";
        QTest::newRow("student without ids")
            << "students" << QJsonObject{} << "student_" + ms << "updatedAt";
        QTest::newRow("expense without ids")
            << "expenses" << QJsonObject{} << "expense_" + ms << "createdAt";
        QTest::newRow("invoice without ids")
            << "invoices" << QJsonObject{} << "invoice_" + ms << "createdAt";
    }
    void recordKeyAndStamps()
    {
        QFETCH(QString, box);
        QFETCH(QJsonObject, record);
        QFETCH(QString, expectedKey);
        QFETCH(QString, stamp);
        auto store = makeStore();
        // The save functions take the record by reference and write the stamps into it, so record
        // is changed by the calls below and the later checks look at the changed object.
        StoreResult r;
        StoreRead<QList<QJsonObject>> all;
        if (box == "receipts") {
            r = store->saveReceipt(record);
            all = store->getReceipts();
        } else if (box == "students") {
            r = store->saveStudent(record);
            all = store->getStudents();
        } else if (box == "expenses") {
            r = store->saveExpense(record);
            all = store->getExpenses();
        } else {
            // Invoices are the fallback, so a data row with a misspelt box name would run here and
            // fail on its key or stamp rather than be reported as unknown.
            r = store->saveInvoice(record);
            all = store->getInvoices();
        }
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.key, expectedKey);
        // The caller's record carries the bookkeeping fields.
        QCOMPARE(record.value("synced"), QJsonValue(false));
        QCOMPARE(record.value(stamp).toString(), isoLocal(m_now));
        QCOMPARE(all.value.size(), 1);
        // Comparing whole objects shows that the stored copy holds the same fields as the
        // caller's, including a made localId, with nothing added on one side alone.
        QCOMPARE(all.value.first(), record);
    }

    // Both records have the key "12" and neither carries a client_ref, so the second save replaces
    // the first even though the first is still unsynced.
    void savingTheSameServerRecordOverwrites()
    {
        auto store = makeStore();
        QJsonObject a{{"id", 12}, {"amount", 1}};
        QJsonObject b{{"id", 12}, {"amount", 2}};
        store->saveReceipt(a);
        store->saveReceipt(b);
        const auto all = store->getReceipts().value;
        QCOMPARE(all.size(), 1);
        QCOMPARE(all.first().value("amount").toInt(), 2);
    }

    // A payment kept on this machine and not yet sent is replaced only by itself (its own
    // client reference) or by the server's record of it, never by another payment that
    // happens to get the same key (a clock that stepped back).
    void unsentRecordIsNeverReplacedByAnother()
    {
        auto store = makeStore();
        QJsonObject kept{{"id", "receipt_5"}, {"client_ref", "ref-a"}, {"amount", 10}};
        QVERIFY(store->saveReceipt(kept).ok());
        QJsonObject other{{"id", "receipt_5"}, {"client_ref", "ref-b"}, {"amount", 99}};
        // The box holds receipt_5 unsynced under ref-a, so a save with ref-b under the same key
        // must be refused and the amount must stay 10, not become 99.
        QVERIFY(!store->saveReceipt(other).ok());
        QCOMPARE(store->getReceipts().value.first().value("amount").toInt(), 10);

        QJsonObject again{{"id", "receipt_5"},
                          {"client_ref", "ref-a"},
                          {"amount", 10},
                          {"sync_error", "Refused"}};
        // The same reference may replace the record although other fields differ. This lets a
        // refused payment be saved again with its sync_error added.
        QVERIFY(store->saveReceipt(again).ok());
        QJsonObject confirmed{{"id", "receipt_5"}, {"client_ref", "ref-b"}, {"synced", true}};
        // A synced record passes even with another reference, since it stands for the server's
        // version of the payment and not for a second unsent one.
        QVERIFY(store->saveReceipt(confirmed).ok());
        QCOMPARE(store->getReceipts().value.size(), 1);

        // New local keys skip every key the box holds.
        QJsonObject holder{{"id", store->newReceiptKey()}, {"client_ref", "ref-c"}};
        QVERIFY(store->saveReceipt(holder).ok());
        // The clock has not moved, so a key made from the time alone would repeat the one just
        // stored. The new key has to be checked against the box.
        QVERIFY(store->newReceiptKey() != holder.value("id").toString());
    }

    // Only the JSON boolean true counts as synced. Any other value is stored as false, so a
    // malformed flag leaves a record waiting to be sent instead of marking it as delivered.
    void syncedFlag_data()
    {
        QTest::addColumn<QJsonValue>("given");
        QTest::addColumn<bool>("stored");
        QTest::newRow("true kept") << QJsonValue(true) << true;
        // Undefined is a marker for leaving the field out; the test body does not insert it.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("text true is not true") << QJsonValue("true") << false;
        QTest::newRow("one is not true") << QJsonValue(1) << false;
    }
    void syncedFlag()
    {
        QFETCH(QJsonValue, given);
        QFETCH(bool, stored);
        auto store = makeStore();
        QJsonObject rec{{"id", 1}};
        if (!given.isUndefined())
            rec.insert("synced", given);
        QVERIFY(store->saveExpense(rec).ok());
        QCOMPARE(rec.value("synced"), QJsonValue(stored));
        QCOMPARE(store->getExpense("1").value->value("synced"), QJsonValue(stored));
        // The count must agree with the normalised flag: a record given "true" as text is stored
        // as false and so counts as 1.
        QCOMPARE(store->getUnsyncedCount().value, stored ? 0 : 1);
    }

    // Keys are compared character by character, not as numbers: "10" and "100" come before "9"
    // because '1' sorts below '9', and digits come before letters.
    void keysSortAsTexts()
    {
        auto store = makeStore();
        for (const QJsonValue &id :
             {QJsonValue(10), QJsonValue(9), QJsonValue("b"), QJsonValue("a2"), QJsonValue(100)}) {
            QJsonObject rec{{"id", id}};
            QVERIFY(store->saveStudent(rec).ok());
        }
        QCOMPARE(ids(store->getStudents().value), (QStringList{"10", "100", "9", "a2", "b"}));
    }

    // Two payments in the same millisecond must not share a key: the second would replace the
    // first. The same holds after a restart when the clock has not moved on.
    void generatedKeysAreUniqueWithinTheSameMillisecond()
    {
        QSet<QString> keys;
        {
            // The inner block destroys this store before the next one opens the file, so the later
            // store cannot draw on anything the first kept in memory.
            auto store = makeStore();
            for (int i = 0; i < 3; ++i) {
                QJsonObject rec{{"amount", i}};
                const StoreResult r = store->saveReceipt(rec);
                QVERIFY(r.ok());
                // The made key is also written to the record as localId. Without it, saving the
                // record again would make another key and store a duplicate.
                QCOMPARE(rec.value("localId").toString(), r.key);
                keys.insert(r.key);
            }
            QJsonObject again = store->getReceipts().value.first();
            // A record read back from the box carries its localId, so saving it again returns the
            // same key and adds no row.
            QCOMPARE(store->saveReceipt(again).key, again.value("localId").toString());
        }
        auto restarted = makeStore();
        QJsonObject rec{{"amount", 3}};
        // A new store at the same millisecond must step past the three keys already on file. Three
        // from the first store and one from this one make the 4 distinct keys and 4 rows checked
        // next.
        keys.insert(restarted->saveReceipt(rec).key);
        QCOMPARE(keys.size(), 4);
        QCOMPARE(restarted->getReceipts().value.size(), 4);
        const QString ms = QString::number(m_now.toMSecsSinceEpoch());
        // The first record gets the plain time-based key; only those that would collide need
        // something different.
        QVERIFY(keys.contains("receipt_" + ms));
    }

    void seeding()
    {
        // The same list is used for both starts, so the second start meets accounts that already
        // exist.
        const QList<SeedAccount> seeds{seed("admin", "pw-a", "admin", "admin001"),
                                       seed("clerk", "pw-c", "clerk", "clerk001")};
        {
            auto store = makeStore(seeds);
            const auto admin = store->getUser("admin").value;
            QVERIFY(admin);
            QCOMPARE(admin->value("password").toString(), LocalStoreService::hashPassword("pw-a"));
            QCOMPARE(admin->value("role").toString(), "admin");
            QCOMPARE(admin->value("userId").toString(), "admin001");
            QCOMPARE(admin->value("schoolId").toString(), "school001");
            // lastLogin is absent until a login succeeds, and authenticateUser() uses that absence
            // to show that a failed login wrote nothing.
            QVERIFY(!admin->contains("lastLogin"));
            // A changed seed record keeps its change across restarts.
            QJsonObject changed = *admin;
            changed.insert("role", "Senior Bursar");
            // The record already contains its username, and saving it replaces the seeded account.
            QVERIFY(store->saveUser(changed).ok());
        }
        // Seeding must add an account only where none is stored. Writing the seeds again on each
        // start would turn "Senior Bursar" back into "admin".
        auto again = makeStore(seeds);
        QCOMPARE(again->getUser("admin").value->value("role").toString(), "Senior Bursar");
        QVERIFY(again->getUser("clerk").value);
        QVERIFY(again->init()); // a second init does nothing
    }

    void authenticateUser_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("match");
        QTest::newRow("exact") << "admin"
                               << "pw-a" << true;
        QTest::newRow("user name is case-sensitive") << "Admin"
                                                     << "pw-a" << false;
        QTest::newRow("wrong password") << "admin"
                                        << "pw-b" << false;
        QTest::newRow("unknown user") << "nobody"
                                      << "pw-a" << false;
        QTest::newRow("empty password") << "admin"
                                        << "" << false;
    }
    void authenticateUser()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, match);
        auto store = makeStore({seed("admin", "pw-a", "admin", "admin001")});
        const auto r = store->authenticateUser(username, password);
        // A login that does not match is still a successful read: ok() is true and the value is
        // empty. An error is kept for a store that could not answer, as
        // operationsBeforeInitFailAsValues() shows.
        QVERIFY(r.ok());
        QCOMPARE(bool(r.value), match);
        const auto stored = store->getUser("admin").value;
        if (!match) {
            QVERIFY(!stored->contains("lastLogin"));
            return;
        }
        // The result is an exact set of four fields. The password hash is left out, and the stored
        // userId and schoolId come back as user_id and school_id.
        QCOMPARE(*r.value, (QJsonObject{{"username", "admin"},
                                        {"role", "admin"},
                                        {"user_id", "admin001"},
                                        {"school_id", "school001"}}));
        QCOMPARE(stored->value("lastLogin").toString(), isoLocal(m_now));
    }

    void aRecordOfTheWrongShapeDoesNotMatch()
    {
        auto store = makeStore();
        // The password is the number 5, not a text. Logging in with "5" must give no match and no
        // error, so one malformed record cannot break the login path.
        QVERIFY(store->saveUser({{"username", "odd"}, {"password", 5}}).ok());
        const auto r = store->authenticateUser("odd", "5");
        QVERIFY(r.ok());
        QVERIFY(!r.value);
    }

    void unsyncedCountOverTheFourBoxes()
    {
        auto store = makeStore({seed("admin", "pw", "admin", "admin001")});
        // The seeded account is already stored here, so a count of 0 shows that user records are
        // not part of it.
        QCOMPARE(store->getUnsyncedCount().value, 0);
        // The same id is used in all four boxes because a key has to be unique only within its
        // box.
        QJsonObject s{{"id", 1}}, r{{"id", 1}}, e{{"id", 1}}, i{{"id", 1}},
            done{{"id", 2}, {"synced", true}};
        store->saveStudent(s);
        store->saveReceipt(r);
        store->saveExpense(e);
        store->saveInvoice(i);
        store->saveInvoice(done);
        // A journal entry is not a record and does not count. The expected 4 is one unsynced
        // record from each box; the invoice with synced true is left out.
        store->addToSyncQueue({{"type", "create_receipt"}});
        QCOMPARE(store->getUnsyncedCount().value, 4);
        // Marking one synced through an update takes it off the count.
        r.insert("synced", true);
        QVERIFY(store->updateReceipt("1", r).ok());
        QCOMPARE(store->getUnsyncedCount().value, 3);
    }

    void updatesStampOnlyStudents()
    {
        auto store = makeStore();
        QJsonObject student{{"name", "A"}};
        // No record s1 exists, and the update stores one. The key comes from the argument, since
        // the record itself has no id.
        QVERIFY(store->updateStudent("s1", student).ok());
        QCOMPARE(student.value("updatedAt").toString(), isoLocal(m_now));
        QCOMPARE(student.value("synced"), QJsonValue(false));
        QJsonObject expense{{"amount", 3}};
        QVERIFY(store->updateExpense("e1", expense).ok());
        // An update leaves createdAt alone, as it is not the moment of creation. Students differ
        // because their stamp is updatedAt.
        QVERIFY(!expense.contains("createdAt"));
        QCOMPARE(store->getExpense("e1").value->value("amount").toInt(), 3);
        QVERIFY(store->deleteExpense("e1").ok());
        // Reading a missing key gives an empty value, so callers must test the value before using
        // it.
        QVERIFY(!store->getExpense("e1").value);
        QVERIFY(store->deleteExpense("e1").ok()); // nothing there: no error
    }

    void journal()
    {
        auto store = makeStore();
        const StoreResult a = store->addToSyncQueue({{"type", "delete_expense"}, {"id", "4"}});
        const StoreResult b = store->addToSyncQueue({{"type", "create_expense"}});
        QVERIFY(a.ok() && b.ok());
        // Both entries are written in the same millisecond, so the key needs more than the time to
        // stay unique.
        QVERIFY(a.key != b.key);
        QVERIFY(a.key.startsWith("sync_"));
        auto q = store->getSyncQueue().value;
        QCOMPARE(q.size(), 2);
        // Entries come back in the order they were added, even with equal timestamps. Changes have
        // to be replayed in that order.
        QCOMPARE(q.first().key, a.key);
        QCOMPARE(q.first().entry.value("timestamp").toString(), isoLocal(m_now));
        QVERIFY(store->removeFromSyncQueue(a.key).ok());
        q = store->getSyncQueue().value;
        QCOMPARE(q.size(), 1);
        QCOMPARE(q.first().key, b.key);
    }

    void bulkSaveInOneTransaction()
    {
        auto store = makeStore();
        QList<QJsonObject> students;
        for (int i = 0; i < 20000; ++i)
            students.append({{"id", i}, {"name", QStringLiteral("Student %1").arg(i)}});
        students.append({{"synced", true}}); // no id: generated key
        QVERIFY(store->saveStudents(students).ok());
        QCOMPARE(students.first().value("updatedAt").toString(), isoLocal(m_now));
        QCOMPARE(students.last().value("synced"), QJsonValue(true));
        // The 20000 numbered records plus the one with a made key. That last record was given
        // synced true, which is why the unsynced count is one lower.
        QCOMPARE(store->getStudents().value.size(), 20001);
        QCOMPARE(store->getUnsyncedCount().value, 20000);
    }

    // A save refused part-way stores nothing and hands the caller's records back exactly as
    // they came, including what the stamps would have replaced.
    void failedBulkSaveLeavesRecordsAsTheyWere()
    {
        auto store = makeStore();
        {
            // A second, named connection to the file the store has open. It lives in its own block
            // because QSqlDatabase::removeDatabase() needs every QSqlDatabase and QSqlQuery that
            // uses the connection to be gone first.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refuser"));
            db.setDatabaseName(store->filePath());
            QVERIFY(db.open());
            QSqlQuery q(db);
            // The trigger is saved in the database file, so it also acts on the store's own
            // inserts. It refuses the key 'boom' alone, which makes the save fail at the fourth
            // record after three have gone through.
            QVERIFY(q.exec(
                QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON records "
                               "WHEN NEW.key = 'boom' BEGIN SELECT RAISE(ABORT, 'refused'); END")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("refuser"));

        // The second record has an empty localId, a text for synced and an old updatedAt. Stamping
        // would replace all three, so it shows whether the earlier values are really put back.
        const QList<QJsonObject> given{
            {{"id", 1}, {"name", "A"}},
            {{"localId", ""}, {"synced", "yes"}, {"updatedAt", "earlier"}}, // gets a made key
            {{"id", 2}, {"synced", true}},
            {{"id", "boom"}},
            {{"id", 3}},
        };
        QList<QJsonObject> records = given;
        const StoreResult r = store->saveStudents(records);
        QVERIFY(!r.ok());
        QVERIFY(r.error.contains("refused"));
        // The list must equal the input again, field by field. If the stamps stayed, the caller
        // would hold records with a localId or updatedAt that were never stored.
        QCOMPARE(records, given);
        // Records 1, the made key and 2 were accepted before the refusal, so an empty box shows
        // that the whole batch was rolled back.
        QCOMPARE(store->getStudents().value.size(), 0);
        // The same records, once the refusal is gone, are stored and stamped.
        records.removeAt(3);
        // Index 3 was the 'boom' record. The trigger is still in the file, so leaving that record
        // out is what lets the other four through.
        QVERIFY(store->saveStudents(records).ok());
        QCOMPARE(records.at(1).value("synced"), QJsonValue(false));
        QCOMPARE(records.at(2).value("updatedAt").toString(), isoLocal(m_now));
        QCOMPARE(store->getStudents().value.size(), 4);
    }

    void unsyncedReadsAndTransactions()
    {
        auto store = makeStore({});
        // Saved in the order "b", "a", "c", so finding "a" first below cannot be an effect of
        // insertion order.
        QJsonObject a{{"id", "b"}}, b{{"id", "a"}}, c{{"id", "c"}, {"synced", true}};
        store->saveStudent(a);
        store->saveStudent(b);
        store->saveStudent(c);
        const auto unsynced = store->getUnsyncedStudents();
        QVERIFY(unsynced.ok());
        QCOMPARE(unsynced.value.size(), 2);
        QCOMPARE(unsynced.value.at(0).value("id").toString(), "a"); // key order
        QCOMPARE(unsynced.value.at(1).value("id").toString(), "b");

        // A batch that reports an error leaves nothing behind; one that succeeds keeps all.
        const StoreResult failed = store->inTransaction([&]() -> StoreResult {
            // The update marks "a" as synced inside the batch, and the error returned afterwards
            // has to undo it. The unsynced count checked next would be 1 instead of 2 if the
            // update had stayed.
            QJsonObject r{{"id", "a"}, {"synced", true}};
            store->updateStudent("a", r);
            return {QStringLiteral("stop"), {}};
        });
        QVERIFY(!failed.ok());
        QCOMPARE(store->getUnsyncedStudents().value.size(), 2);
        QVERIFY(store
                    ->inTransaction([&]() -> StoreResult {
                        for (const QString key : {"a", "b"}) {
                            QJsonObject r{{"id", key}, {"synced", true}};
                            store->updateStudent(key, r);
                        }
                        // An empty result means success and commits the batch, so both updates
                        // become visible together.
                        return {};
                    })
                    .ok());
        QCOMPARE(store->getUnsyncedStudents().value.size(), 0);
        QCOMPARE(store->getStudents().value.size(), 3);
    }

    void aFileWrittenBeforeTheUnsyncedIndexStillYieldsItsPending()
    {
        // A box file as earlier versions left it: the table alone, one payment not yet sent.
        const QString path = m_env->documentsDir() + QStringLiteral("/korvane_boxes.db");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "old-file");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            // This table has no records_unsynced index, and user_version is left at SQLite's
            // default of 0. Opening the store must cope with both.
            QVERIFY(q.exec(
                "CREATE TABLE records (box TEXT NOT NULL, key TEXT NOT NULL,"
                " value TEXT NOT NULL, synced INTEGER, PRIMARY KEY (box, key)) WITHOUT ROWID"));
            // The last column repeats the synced flag of the JSON text as 0 or 1. The two must
            // agree in planted rows, as the store's own reads may use either.
            QVERIFY(
                q.exec("INSERT INTO records VALUES ('receipts', 'receipt_1', "
                       "'{\"id\":\"receipt_1\",\"synced\":false}', 0),"
                       " ('receipts', 'receipt_2', '{\"id\":\"receipt_2\",\"synced\":true}', 1)"));
            db.close();
        }
        QSqlDatabase::removeDatabase("old-file");
        auto store = makeStore({});
        // The pending payment must be found although the file was written without the index, and
        // the row marked 1 must stay out.
        QCOMPARE(ids(store->getUnsyncedReceipts().value), QStringList{"receipt_1"});
        QCOMPARE(store->getUnsyncedCount().value, 1);
        QJsonObject sent{{"id", "receipt_1"}, {"synced", true}};
        QVERIFY(store->updateReceipt("receipt_1", sent).ok());
        QCOMPARE(store->getUnsyncedCount().value, 0);
        QCOMPARE(store->getReceipts().value.size(), 2);
    }

    // A file from before schema versions keeps its records and is brought to the current
    // version; a file of a newer program is refused rather than written to.
    void schemaVersions_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("opens");
        QTest::newRow("before versions") << 0 << true;
        QTest::newRow("current") << 1 << true;
        QTest::newRow("a newer program's") << 7 << false;
    }
    // Each row builds a file with one pending receipt, writes the given version into it and checks
    // whether init() accepts it.
    void schemaVersions()
    {
        QFETCH(int, version);
        QFETCH(bool, opens);
        const QString path =
            QDir(m_env->documentsDir()).filePath(LocalStoreService::kDefaultFileName);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "old");
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("CREATE TABLE records (box TEXT NOT NULL, key TEXT NOT NULL,"
                           " value TEXT NOT NULL, synced INTEGER, PRIMARY KEY (box, key))"
                           " WITHOUT ROWID"));
            // The index is already there in the version 0 row too, so bringing such a file up to
            // date must not fail on an index that exists.
            QVERIFY(q.exec("CREATE INDEX records_unsynced ON records (box, key) WHERE synced = 0"));
            QVERIFY(q.exec(R"(INSERT INTO records VALUES ('receipts', 'receipt_1',)"
                           R"( '{"id":"receipt_1","amount":5}', 0))"));
            QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
            db.close();
        }
        QSqlDatabase::removeDatabase("old");
        // Constructed directly because a false init() is an expected outcome here, and makeStore()
        // would end the run on it.
        LocalStoreService store(m_env->documentsDir(), {}, clock());
        QCOMPARE(store.init(), opens);
        if (!opens)
            return;
        QCOMPARE(store.getUnsyncedReceipts().value.size(), 1);
    }

    void operationsBeforeInitFailAsValues()
    {
        // init() is deliberately not called. Every operation must then report an error through its
        // result instead of crashing or returning an empty success.
        LocalStoreService store(m_env->documentsDir(), {}, clock());
        QJsonObject rec{{"id", 1}};
        const StoreResult r = store.saveReceipt(rec);
        QVERIFY(!r.ok());
        QVERIFY(!rec.contains("synced")); // nothing stamped when nothing was stored
        QVERIFY(!store.getReceipts().ok());
        QVERIFY(!store.getUnsyncedCount().ok());
        QVERIFY(!store.authenticateUser("a", "b").ok());
    }

    void filesAreOwnerOnly()
    {
        auto store = makeStore({seed("admin", "pw", "admin", "admin001")});
        QJsonObject rec{{"id", 1}};
        // Writing a record makes SQLite create the write-ahead log, and the store stays open
        // because closing the last connection normally removes that file.
        store->saveReceipt(rec);
        const QString path = store->filePath();
        QCOMPARE(QFileInfo(path).fileName(), "korvane_boxes.db");
        const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        int checked = 0;
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (!QFile::exists(path + suffix))
                continue;
            ++checked;
            // Qt reports the current user's access in the User bits in addition to the Owner bits.
            // They are masked out so that any group or other permission left over makes the
            // comparison fail.
            const auto perms = QFile::permissions(path + suffix) &
                               ~(QFileDevice::ReadUser | QFileDevice::WriteUser);
            QCOMPARE(int(perms), int(ownerOnly));
        }
        // Files that do not exist are skipped above, so without this minimum the test could pass
        // having checked too little.
        QVERIFY(checked >= 2); // the file and its write-ahead log
    }
};

QTEST_GUILESS_MAIN(TestLocalStoreService)
#include "tst_local_store_service.moc"
