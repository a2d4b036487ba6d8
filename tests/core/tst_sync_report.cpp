// What a sync says it did: counted from the queue before and after and the payments kept on
// this machine, and never "completed" while anything was refused or still waits. The rules of
// a new password sit beside it: both are what the settings pages tell the user.
#include "core/password_rules.h"
#include "core/sync_report.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace korvane;

namespace {

// Without a refusal last_error is left out, not stored empty. Its presence is what sets a refused
// entry apart from one that merely waits.
QJsonObject item(qint64 id, const QString &refusal = {})
{
    QJsonObject o{{"id", id}, {"type", "receipt"}};
    if (!refusal.isEmpty())
        o.insert("last_error", refusal);
    return o;
}

} // namespace

class TestSyncReport : public QObject {
    Q_OBJECT
private slots:
    void report_data();
    void report();
    void passwordChange_data();
    void passwordChange();
};

// Values in a row follow the order in which the columns are added. The texts are compared whole,
// so wording and punctuation are pinned too.
void TestSyncReport::report_data()
{
    QTest::addColumn<QJsonArray>("before");
    QTest::addColumn<QJsonArray>("after");
    QTest::addColumn<int>("localBefore");
    QTest::addColumn<int>("localAfter");
    QTest::addColumn<bool>("reached");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing waited")
        << QJsonArray{} << QJsonArray{} << 0 << 0 << true << "Sync completed: nothing was waiting";
    QTest::newRow("all sent") << QJsonArray{item(1), item(2), item(3)} << QJsonArray{} << 0 << 0
                              << true << "Sync completed: 3 sent";
    // One entry left the queue and two payments left this machine's own store, so 1 + 2 = 3 sent.
    QTest::newRow("queue and local box")
        << QJsonArray{item(1)} << QJsonArray{} << 2 << 0 << true << "Sync completed: 3 sent";
    // Six entries before and three after make 3 sent. Of those left, entry 4 carries an error and
    // counts as refused; 5 and 6 carry none and still wait.
    QTest::newRow("sent, refused, waiting")
        << QJsonArray{item(1), item(2), item(3), item(4), item(5), item(6)}
        << QJsonArray{item(4, "Student does not exist"), item(5), item(6)} << 0 << 0 << true
        << "Sync incomplete: 3 sent, 1 refused: Student does not exist, 2 still waiting";
    // Three refusals share two reasons: each reason is named once, in the order first met, and the
    // waiting part is dropped when nothing waits.
    QTest::newRow("two reasons, one repeated")
        << QJsonArray{item(1), item(2), item(3)}
        << QJsonArray{item(1, "Amount too large"), item(2, "Student does not exist"),
                      item(3, "Amount too large")}
        << 0 << 0 << true
        << "Sync incomplete: 0 sent, 3 refused: Amount too large; Student does not exist";
    QTest::newRow("local payment still kept") << QJsonArray{} << QJsonArray{} << 1 << 1 << true
                                              << "Sync incomplete: 0 sent, 1 still waiting";
    QTest::newRow("server away")
        << QJsonArray{item(1), item(2)} << QJsonArray{item(1), item(2)} << 0 << 0 << false
        << "Sync failed: the server could not be reached. 0 sent, 2 still waiting";
    // The sent count comes from the drop in the queue, 2 - 1 = 1, so a run that ends in failure
    // still reports what got through.
    QTest::newRow("stopped part way")
        << QJsonArray{item(1), item(2)} << QJsonArray{item(2)} << 0 << 0 << false
        << "Sync failed: the server could not be reached. 1 sent, 1 still waiting";
}

// Each row is checked twice: for its exact text, and for the agreement of its opening words with
// syncLeftWork, so the wording and the flag cannot drift apart.
void TestSyncReport::report()
{
    QFETCH(QJsonArray, before);
    QFETCH(QJsonArray, after);
    QFETCH(int, localBefore);
    QFETCH(int, localAfter);
    QFETCH(bool, reached);
    QFETCH(QString, text);
    const SyncTally tally = tallySync(before, after, localBefore, localAfter, reached);
    QCOMPARE(syncReportText(tally), text);
    // "completed" only when nothing is left for the user to see to.
    QCOMPARE(text.startsWith(QLatin1String("Sync completed")), !syncLeftWork(tally));
}

// An empty problem means the change is accepted. Each failing row breaks just one rule, so these
// rows do not settle which message wins when several are broken.
void TestSyncReport::passwordChange_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("problem");

    QTest::newRow("fine") << "old-pass"
                          << "new-pass-1"
                          << "new-pass-1"
                          << "";
    QTest::newRow("no current") << ""
                                << "new-pass-1"
                                << "new-pass-1"
                                << "Enter your current password";
    // Together with the next row this fixes the boundary: seven characters are refused, eight
    // accepted.
    QTest::newRow("seven characters") << "old-pass"
                                      << "1234567"
                                      << "1234567"
                                      << "The password must have at least 8 characters";
    QTest::newRow("eight characters") << "old-pass"
                                      << "12345678"
                                      << "12345678"
                                      << "";
    QTest::newRow("leading blank") << "old-pass"
                                   << " new-pass-1"
                                   << " new-pass-1"
                                   << "The password must not begin or end with a blank";
    // A tab counts as a blank. The password is refused, not trimmed, so the user never ends up
    // with one that differs from what was typed.
    QTest::newRow("trailing tab") << "old-pass"
                                  << "new-pass-1\t"
                                  << "new-pass-1\t"
                                  << "The password must not begin or end with a blank";
    QTest::newRow("inner blank allowed") << "old-pass"
                                         << "new pass 1"
                                         << "new pass 1"
                                         << "";
    QTest::newRow("repeat differs") << "old-pass"
                                    << "new-pass-1"
                                    << "new-pass-2"
                                    << "The new passwords do not match";
    // The repeat matches and the length is enough, so being equal to the current password is the
    // only thing left to refuse.
    QTest::newRow("same as before") << "old-pass-1"
                                    << "old-pass-1"
                                    << "old-pass-1"
                                    << "The new password is the same as the current one";
}

void TestSyncReport::passwordChange()
{
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, repeat);
    QFETCH(QString, problem);
    QCOMPARE(passwordChangeProblem(current, next, repeat), problem);
}

QTEST_GUILESS_MAIN(TestSyncReport)
#include "tst_sync_report.moc"
