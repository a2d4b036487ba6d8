// The audit trail page against the real korvane-server: read a page at a time as it is
// scrolled, filtered on the server, the chosen entry's change shown, and an export that holds
// every entry that matches, not only those scrolled to.
#include "screen_fixture.h"

#include "areas/reports/audit_trail_screen.h"
#include "core/csv_reader.h"
#include "server/server_process.h"
#include "ui/navigator.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

class TestAuditTrailScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pagesFiltersAndExport();

private:
    ServerProcess m_server;
};

void TestAuditTrailScreen::initTestCase()
{
    QVERIFY2(m_server.start({QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only")}),
             m_server.output().constData());
    // More entries than one page holds: 130 students made by the clerk.
    ApiClient clerk(m_server.baseUrl());
    clerk.login(QStringLiteral("clerk"), ServerProcess::defaultDemoPassword());
    for (int i = 0; i < 130; ++i)
        QCOMPARE(clerk
                     .post(QStringLiteral("/api/students/"),
                           QJsonObject{{"surname", "Ncube"},
                                       {"name", QStringLiteral("Child %1").arg(i)},
                                       {"grade", "2"}})
                     .status,
                 201);
}

void TestAuditTrailScreen::pagesFiltersAndExport()
{
    Navigator::setAnimationsEnabled(false);
    ServiceFixture fx({}, m_server.baseUrl());
    QVERIFY(QCoro::waitFor(
                fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
                .ok());
    Navigator nav;
    nav.resize(1100, 800);
    nav.push(new Page(QStringLiteral("Root")));
    auto *page = new AuditTrailScreen(*fx.api);
    nav.push(page);
    nav.show();
    QTRY_VERIFY(page->model().rowCount() > 0);
    // The first page only; the view asks for the next as it reaches the end.
    QCOMPARE(page->model().rowCount(), 100);
    QVERIFY(page->model().canFetchMore({}));
    page->findChild<QListView *>(QStringLiteral("auditList"))->scrollToBottom();
    QTRY_VERIFY(page->model().rowCount() > 100);

    // Filtered by the server: the clerk's students only.
    page->findChild<QLineEdit *>(QStringLiteral("filterUser"))->setText(QStringLiteral("clerk"));
    page->findChild<QLineEdit *>(QStringLiteral("filterRecordType"))
        ->setText(QStringLiteral("student"));
    auto *kind = page->findChild<QComboBox *>(QStringLiteral("filterKind"));
    kind->setCurrentIndex(kind->findData(QStringLiteral("create")));
    QCoro::waitFor(page->load());
    QCOMPARE(page->model().rowCount(), 100);
    for (const QJsonObject &e : page->model().records()) {
        QCOMPARE(e.value("username").toString(), QStringLiteral("clerk"));
        QCOMPARE(e.value("record_type").toString(), QStringLiteral("student"));
    }

    // The newest entry chosen: who, when, where and what it recorded.
    auto *list = page->findChild<QListView *>(QStringLiteral("auditList"));
    list->setCurrentIndex(page->model().index(0));
    const QString detail =
        page->findChild<QPlainTextEdit *>(QStringLiteral("entryDetail"))->toPlainText();
    QVERIFY2(detail.contains(QStringLiteral("(127.0.0.1)")), qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("Recorded:\n")), qPrintable(detail));
    QVERIFY2(detail.contains(QStringLiteral("name: Child 129")), qPrintable(detail));

    // A day typed wrong is said so, and nothing is asked.
    page->findChild<QLineEdit *>(QStringLiteral("filterFrom"))->setText(QStringLiteral("3 Jan"));
    QCoro::waitFor(page->load());
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("statusLabel"))->text(),
             QStringLiteral("Type the days as YYYY-MM-DD."));
    QCOMPARE(page->model().rowCount(), 100);
    page->findChild<QLineEdit *>(QStringLiteral("filterFrom"))->clear();

    // The export reads the rest of the filtered list: every student, not the 100 shown.
    const QString path = QCoro::waitFor(page->exportCsv());
    QVERIFY(!path.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const CsvParseResult csv = parseCsv(QString::fromUtf8(file.readAll()));
    QVERIFY(csv.ok);
    QCOMPARE(csv.rows.size(), 131);
    QCOMPARE(csv.rows.at(1).value(3), QStringLiteral("Created"));
    QCOMPARE(csv.rows.at(1).value(4), QStringLiteral("student"));
}

QTEST_MAIN(TestAuditTrailScreen)
#include "tst_audit_trail_screen.moc"
