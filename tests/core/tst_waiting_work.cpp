// The one count of what waits to reach the server, over what the local store and the queue
// report: refusals apart with their reasons, nothing counted twice, and the words for it.
#include "core/waiting_work.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace korvane;

// Lets QTest carry the struct in a data column and QFETCH read it back. The macro specialises a Qt
// template, so it has to stand outside every namespace.
Q_DECLARE_METATYPE(korvane::WaitingSources)

namespace {

// An entry as the queue reports it. last_error is added only for a non-empty refusal, because its
// presence is what moves an entry from waiting to set aside.
QJsonObject queued(qint64 id, const QString &type, const QJsonObject &payload = {},
                   const QString &refusal = {})
{
    QJsonObject o{{"id", id}, {"type", type}, {"payload", payload}};
    if (!refusal.isEmpty())
        o.insert("last_error", refusal);
    return o;
}

// A payment kept in the local store. Its refusal sits under sync_error, not the queue's
// last_error, so the counting has to look for a different key in each source.
QJsonObject localReceipt(const QString &key, const QString &refusal = {})
{
    QJsonObject o{{"localId", key},
                  {"offline_created", true},
                  {"synced", false},
                  {"amount", 300},
                  {"date_paid", "2026-03-02"},
                  {"student_snapshot", QJsonObject{{"first_name", "Tendai"}, {"surname", "Moyo"}}}};
    if (!refusal.isEmpty())
        o.insert("sync_error", refusal);
    return o;
}

} // namespace

// count and texts run once for each row of their _data slot. texts fills a WaitingWork by hand, so
// a failure there points at the wording and not at the counting.
class TestWaitingWork : public QObject {
    Q_OBJECT
private slots:
    void count_data();
    void count();
    void setAsideDescribesEachItem();
    void texts_data();
    void texts();
};

void TestWaitingWork::count_data()
{
    QTest::addColumn<WaitingSources>("sources");
    QTest::addColumn<int>("payments");
    QTest::addColumn<int>("others");
    QTest::addColumn<QStringList>("setAsideKinds");

    QTest::newRow("nothing") << WaitingSources{} << 0 << 0 << QStringList{};

    WaitingSources mixed;
    // Expected below: 2 payments, the queued receipt and receipt_1, and 3 others, the slip, the
    // income and expense_1.
    mixed.queueItems = {queued(1, "receipt"), queued(2, "slip_upload"), queued(3, "income")};
    mixed.unsyncedReceipts = {localReceipt("receipt_1"),
                              // already on the server, only its mark missing: not waiting
                              QJsonObject{{"id", 41}, {"synced", false}}};
    mixed.unsyncedExpenses = {QJsonObject{{"localId", "expense_1"}, {"offline_created", true}}};
    QTest::newRow("store and queue together") << mixed << 2 << 3 << QStringList{};

    // A refused entry leaves both waiting counts at zero and appears only among the items set
    // aside.
    WaitingSources refusedSlip;
    refusedSlip.queueItems = {
        queued(7, "slip_upload", {{"file_name", "slip.pdf"}}, "File is not a PDF")};
    QTest::newRow("a refused slip only") << refusedSlip << 0 << 0 << QStringList{"slip"};

    // Of five entries only queued receipt 2 has no refusal, so one payment waits. The four refused
    // ones are expected in a fixed order: the queue's first, then local receipts, then local
    // expenses.
    WaitingSources refused;
    refused.queueItems = {queued(1, "receipt", {{"amount", 10}}, "Student does not exist"),
                          queued(2, "receipt"), queued(3, "cashbook", {}, "Bad date")};
    refused.unsyncedReceipts = {localReceipt("receipt_9", "Amount too large")};
    refused.unsyncedExpenses = {
        QJsonObject{{"localId", "expense_4"}, {"offline_created", true}, {"sync_error", "No"}}};
    QTest::newRow("refusals counted apart")
        << refused << 1 << 0 << QStringList{"payment", "cashbook entry", "payment", "expense"};

    // A change of an expense made offline sits both in its box and in the journal: once.
    WaitingSources journal;
    journal.unsyncedExpenses = {QJsonObject{{"id", 12}, {"synced", false}}};
    // Two changes are expected: expense 12, found in the box and in the journal but counted once,
    // and the deletion of 13, which only the journal knows. The create_receipt entry adds no
    // payment, since nothing in the receipt box or the queue stands behind it.
    journal.journal = {QJsonObject{{"type", "update_expense"}, {"id", 12}},
                       QJsonObject{{"type", "delete_expense"}, {"id", 13}},
                       QJsonObject{{"type", "create_receipt"}, {"data", QJsonObject{}}}};
    QTest::newRow("journal beside its boxes") << journal << 0 << 2 << QStringList{};
}

void TestWaitingWork::count()
{
    QFETCH(WaitingSources, sources);
    QFETCH(int, payments);
    QFETCH(int, others);
    QFETCH(QStringList, setAsideKinds);

    const WaitingWork work = countWaitingWork(sources);
    QCOMPARE(work.payments, payments);
    QCOMPARE(work.others, others);
    // Comparing the kinds as a list checks their order as well as their number, and names the odd
    // one when a row fails.
    QStringList kinds;
    for (const SetAsideItem &item : work.setAside)
        kinds << item.kind;
    QCOMPARE(kinds, setAsideKinds);
    // A refusal alone keeps the work from being empty, although nothing is waiting to be sent.
    QCOMPARE(work.isEmpty(), payments + others == 0 && setAsideKinds.isEmpty());
}

void TestWaitingWork::setAsideDescribesEachItem()
{
    WaitingSources s;
    s.queueItems = {queued(7, "slip_upload", {{"file_name", "slip.pdf"}}, "File is not a PDF")};
    s.unsyncedReceipts = {localReceipt("receipt_9", "Amount too large")};
    s.unreadable = {"disk I/O error"};
    const WaitingWork work = countWaitingWork(s);
    // Comes before the indexing below, because QCOMPARE leaves the function when the size differs.
    QCOMPARE(work.setAside.size(), 2);
    // Source and id together tell where an item lives. The queue's numeric 7 becomes the text "7",
    // while a local receipt keeps its localId, so one text field serves both.
    QCOMPARE(work.setAside[0].source, SetAsideItem::Source::Queue);
    QCOMPARE(work.setAside[0].id, QStringLiteral("7"));
    QCOMPARE(setAsideLine(work.setAside[0]), QStringLiteral("Slip slip.pdf: File is not a PDF"));
    QCOMPARE(work.setAside[1].source, SetAsideItem::Source::LocalReceipt);
    QCOMPARE(work.setAside[1].id, QStringLiteral("receipt_9"));
    // The line is built from the receipt itself: surname before first name out of
    // student_snapshot, 300 as $300.00, then the date and the refusal.
    QCOMPARE(setAsideLine(work.setAside[1]),
             QStringLiteral("Payment Moyo Tendai $300.00 2026-03-02: Amount too large"));
    // A source that could not be read is never taken for "nothing waits".
    QVERIFY(!work.isEmpty());
    // The read error is handed on word for word, beside the items that were counted.
    QCOMPARE(work.unreadable, QStringList{"disk I/O error"});
}

void TestWaitingWork::texts_data()
{
    QTest::addColumn<int>("payments");
    QTest::addColumn<int>("others");
    QTest::addColumn<QStringList>("setAsideKinds");
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<QString>("setAside");

    QTest::newRow("nothing") << 0 << 0 << QStringList{} << QString() << QString();
    // With no payments to set it against, a change is not called "other", unlike in the next row.
    QTest::newRow("one change") << 0 << 1 << QStringList{}
                                << "1 change is waiting to be sent to the server." << QString();
    QTest::newRow("payments and others")
        << 2 << 1 << QStringList{}
        << "2 payments and 1 other change are waiting to be sent to the server." << QString();
    QTest::newRow("one refused slip") << 0 << 0 << QStringList{"slip"} << QString()
                                      << "1 slip was refused by the server and set aside.";
    // Items of one kind keep that kind's name in its proper plural, "entries" here and not
    // "entrys". The waiting text is separate and does not mention them.
    QTest::newRow("refused entries") << 1 << 0 << QStringList{"cashbook entry", "cashbook entry"}
                                     << "1 payment is waiting to be sent to the server."
                                     << "2 cashbook entries were refused by the server and set "
                                        "aside.";
    // Kinds that differ fall back to the general word with the total: one payment and one slip
    // make 2 items.
    QTest::newRow("refusals of several kinds")
        << 0 << 0 << QStringList{"payment", "slip"} << QString()
        << "2 items were refused by the server and set aside.";
}

void TestWaitingWork::texts()
{
    QFETCH(int, payments);
    QFETCH(int, others);
    QFETCH(QStringList, setAsideKinds);
    QFETCH(QString, waiting);
    QFETCH(QString, setAside);

    WaitingWork work;
    work.payments = payments;
    work.others = others;
    // Source, id and reason are the same for each item, as the expected texts depend only on the
    // kinds and how many there are.
    for (const QString &kind : setAsideKinds)
        work.setAside.append({SetAsideItem::Source::Queue, "1", kind, {}, "No"});
    QCOMPARE(waitingWorkText(work), waiting);
    QCOMPARE(setAsideText(work), setAside);
}

QTEST_MAIN(TestWaitingWork)
#include "tst_waiting_work.moc"
