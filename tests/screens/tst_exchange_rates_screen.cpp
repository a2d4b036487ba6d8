// The exchange-rates page against the real korvane-server: what it says when the school takes
// dollars only; a day's rate refused as typed, recorded, and replaced only once the bursar
// agrees; a file of published rates previewed and imported, the refused lines told.
#include "screen_fixture.h"

#include "areas/account/exchange_rate_models.h"
#include "areas/account/exchange_rates_screen.h"
#include "server/server_process.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A label that is not there gives "<missing name>" instead of a null dereference, so a failed
// comparison names the label it could not find.
QString text(QWidget *page, const char *name)
{
    auto *l = page->findChild<QLabel *>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

} // namespace

// Each test starts a server process of its own, since the accepted currencies and the recorded
// rates live there: a currency accepted in one test would break the dollars-only expectations of
// the other.
class TestExchangeRatesScreen : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void dollarsOnlySchoolIsToldWhereToStart();
    void recordReplaceAndImport();

private:
    QString m_pw = ServerProcess::defaultDemoPassword();
};

void TestExchangeRatesScreen::dollarsOnlySchoolIsToldWhereToStart()
{
    // Declared before the fixture and the navigator, so it is destroyed after them and outlives
    // whatever still talks to it.
    ServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             server.output().constData());
    ServiceFixture fx({}, server.baseUrl());
    // waitFor runs the event loop until the login has finished, so the page below is built on a
    // session that is already logged in.
    QVERIFY(QCoro::waitFor(fx.api->login(QStringLiteral("bursar"), m_pw)));
    Navigator nav;
    nav.push(new Page(QStringLiteral("root")));
    auto *page = new ExchangeRatesScreen(*fx.api);
    nav.push(page);
    // The navigator is not shown in this test, so isVisible() would be false whatever the page
    // decided. isVisibleTo(page) asks whether the label would show if the page did.
    QTRY_VERIFY(page->findChild<QLabel *>(QStringLiteral("ratesNotice"))->isVisibleTo(page));
    QVERIFY(
        text(page, "ratesNotice").startsWith(QStringLiteral("The school accepts US dollars only")));
    QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("recordRateButton"))->isEnabled());
    QVERIFY(!page->currency());
}

void TestExchangeRatesScreen::recordReplaceAndImport()
{
    ServerProcess server;
    QVERIFY2(server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             server.output().constData());
    ApiClient admin(server.baseUrl());
    admin.login(QStringLiteral("admin"), m_pw);
    // Accepting ZWG is what sets this test apart from the one above. It is done as admin through a
    // separate client, before the page is built, so the page's first load already finds a currency
    // to offer.
    QCOMPARE(
        admin
            .put(QStringLiteral("/api/school-settings/"),
                 QJsonObject{{"name", "Greenfield"}, {"accepted_currencies", QJsonArray{"ZWG"}}})
            .status,
        200);
    ServiceFixture fx({}, server.baseUrl());
    QVERIFY(QCoro::waitFor(fx.api->login(QStringLiteral("bursar"), m_pw)));
    Navigator nav;
    nav.push(new Page(QStringLiteral("root")));
    nav.resize(1000, 1000);
    nav.show();
    auto *page = new ExchangeRatesScreen(*fx.api);
    nav.push(page);
    // Both conditions are needed: a page that is idle but has no currency would make the checks
    // below meaningless.
    QTRY_VERIFY(page->currency() && !page->isLoading());
    QCOMPARE(text(page, "rateInForce"), QStringLiteral("No rate"));
    // The expected texts and the dates of the imported file are all derived from this one value.
    const QDate today = QDate::currentDate();
    QCOMPARE(text(page, "rateInForceAge"),
             QStringLiteral("No rate of ZiG is recorded on or before %1.")
                 .arg(today.toString(Qt::ISODate)));

    auto *rate = page->findChild<QLineEdit *>(QStringLiteral("rateValue"));
    auto *record = page->findChild<QPushButton *>(QStringLiteral("recordRateButton"));
    // Seven decimals are refused, while 27.12 is accepted further down. The row count is read
    // after the error has appeared, so it shows that the refusal left nothing in the history.
    rate->setText(QStringLiteral("27.1234567"));
    record->click();
    QTRY_VERIFY(page->findChild<QLabel *>(QStringLiteral("recordError"))->isVisibleTo(page));
    QVERIFY(text(page, "recordError").startsWith(QStringLiteral("Enter the units of ZiG")));
    QCOMPARE(page->historyModel()->rowCount(), 0);

    rate->setText(QStringLiteral("27.12"));
    record->click();
    // The history and the rate in force are polled separately, so the test does not depend on
    // which of them is refreshed first.
    QTRY_COMPARE(page->historyModel()->rowCount(), 1);
    QTRY_COMPARE(text(page, "rateInForce"), QStringLiteral("27.12 ZiG per US$1"));
    QCOMPARE(text(page, "rateInForceAge"), QStringLiteral("Recorded for today · RBZ interbank"));

    // The same day again: asked first, replaced only when the bursar says so.
    rate->setText(QStringLiteral("27.20"));
    record->click();
    AlertDialog *ask = nullptr;
    // The assignment inside the condition is meant: the search is repeated until the dialog
    // exists, and the pointer found is kept for the click.
    QTRY_VERIFY((ask = page->findChild<AlertDialog *>(QStringLiteral("replaceRateDialog"))));
    ask->findChild<QPushButton *>(QStringLiteral("dialogButton:Replace"))->click();
    QTRY_COMPARE(text(page, "rateInForce"), QStringLiteral("27.20 ZiG per US$1"));
    // Still one row: the new figure took the place of 27.12 for today rather than being added
    // beside it.
    QCOMPARE(page->historyModel()->rowCount(), 1);

    // A published list: two new days, one recorded day differing, two lines refused.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rates.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // %1 is two days ago, %2 yesterday (used twice) and %3 today. The first two lines are new;
    // today's 27.00 differs from the recorded 27.20; the second line for yesterday and the word
    // "tomorrow" are refused. That makes 2 + 1 + 2 = 5 preview rows.
    f.write(QStringLiteral("date,rate,source\n%1,26.90\n%2,26.95,RBZ\n%3,27.00\n%2,27.01\n"
                           "tomorrow,27\n")
                .arg(today.addDays(-2).toString(Qt::ISODate),
                     today.addDays(-1).toString(Qt::ISODate), today.toString(Qt::ISODate))
                .toUtf8());
    // Closing flushes the buffered bytes, so the page reads the complete file.
    f.close();
    page->previewFile(path);
    QCOMPARE(page->importModel()->rowCount(), 5);
    QCOMPARE(text(page, "importSummary"),
             QStringLiteral("2 new, 1 left as recorded, differing from a recorded rate, 2 refused "
                            "(see below)."));
    auto *confirm = page->findChild<QPushButton *>(QStringLiteral("importConfirm"));
    // The button counts the two new days, not the differing one, which stays as recorded.
    QCOMPARE(confirm->text(), QStringLiteral("Record 2 Rates"));
    confirm->click();
    QTRY_VERIFY(page->findChild<QLabel *>(QStringLiteral("importResult"))->isVisibleTo(page));
    // The history is read again after the import, so both flags must clear before its rows are
    // counted: one recorded by hand plus two imported makes three.
    QTRY_VERIFY(!page->isImporting() && !page->isLoading());
    QCOMPARE(text(page, "importResult"), QStringLiteral("Recorded 2 new, replaced 0."));
    QCOMPARE(page->historyModel()->rowCount(), 3);
    // Today's rate was left as the bursar recorded it.
    QCOMPARE(text(page, "rateInForce"), QStringLiteral("27.20 ZiG per US$1"));
    // Newest day first: row 0 is today, row 1 yesterday with the source given in the file, row 2
    // two days ago, whose line had no source.
    const QList<ExchangeRateRow> &rows = page->historyModel()->rows();
    QCOMPARE(rows.at(1).rate.source, QStringLiteral("RBZ"));
    QCOMPARE(rows.at(2).rate.source, QStringLiteral("RBZ interbank")); // the default source
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in this .cpp and
// not in a header.
QTEST_MAIN(TestExchangeRatesScreen)
#include "tst_exchange_rates_screen.moc"
