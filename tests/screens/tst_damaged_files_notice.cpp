// A damaged store found at start-up is told to the user where they look first: the sign-in
// page and the dashboards, with the count of waiting payments lost and the kept file's place,
// until they say they have read it.

#include "screen_fixture.h"

#include "app/clerk_pages.h"
#include "areas/account/login_screen.h"
#include "areas/dashboards/admin_dashboard.h"
#include "areas/dashboards/bursar_dashboard.h"
#include "areas/dashboards/clerk_dashboard.h"
#include "store/box/sqlite_file.h"
#include "ui/navigator.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A store of nine waiting payments whose page holding the fifth is lost, opened once (as the
// start-up opens it) so that it is found and rebuilt.
DamageReport damageAStore(const QString &dir)
{
    const QString path = QDir(dir).filePath(LocalStoreService::kDefaultFileName);
    {
        LocalStoreService store(dir, {});
        store.init();
        for (int n = 1; n <= 9; ++n) {
            QJsonObject p{{"localId", QStringLiteral("receipt_%1").arg(n)},
                          {"client_ref", QStringLiteral("ref-%1").arg(n)},
                          {"offline_created", true},
                          {"note", QString(900, QLatin1Char('x'))}};
            store.saveReceipt(p);
        }
    }
    QFile f(path);
    f.open(QIODevice::ReadWrite);
    QByteArray bytes = f.readAll();
    const qsizetype page = (bytes.indexOf("ref-5") / 4096) * 4096;
    bytes.replace(page, 4096, QByteArray(4096, '\0'));
    f.seek(0);
    f.write(bytes);
    f.close();
    LocalStoreService store(dir, {});
    store.init();
    return damageReports().value(0);
}

QWidget *notice(QWidget *page)
{
    return page->findChild<QWidget *>(QStringLiteral("damagedFilesNotice"));
}

QString noticeText(QWidget *page)
{
    return page->findChild<QLabel *>(QStringLiteral("damagedFilesText"))->text();
}

} // namespace

class TestDamagedFilesNotice : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void toldAtSignInAndOnEveryDashboardUntilRead();
};

void TestDamagedFilesNotice::toldAtSignInAndOnEveryDashboardUntilRead()
{
    ServiceFixture fx({}, closedPortUrl());
    const DamageReport report = damageAStore(fx.env.dataDir());
    QVERIFY(report.countKnown);
    QVERIFY(report.unreadable > 0);

    Navigator nav;
    nav.resize(1280, 800);
    auto *login = new LoginScreen(*fx.api);
    nav.push(login);
    nav.show();
    auto *clerk = installClerkPages(new ClerkDashboard(*fx.api));
    auto *bursar = new BursarDashboard(*fx.api);
    auto *admin = new AdminDashboard(*fx.api);
    const QString count =
        report.unreadable == 1
            ? QStringLiteral("1 waiting payment could not be read")
            : QStringLiteral("%1 waiting payments could not be read").arg(report.unreadable);
    for (QWidget *page : {static_cast<QWidget *>(login), static_cast<QWidget *>(clerk),
                          static_cast<QWidget *>(bursar), static_cast<QWidget *>(admin)}) {
        QVERIFY(notice(page));
        QVERIFY(!notice(page)->isHidden());
        QVERIFY2(noticeText(page).contains(count), qPrintable(noticeText(page)));
        QVERIFY(noticeText(page).contains(QDir::toNativeSeparators(report.keptAt)));
    }

    // Read: put away here, and not shown again at the next start.
    QTest::mouseClick(login->findChild<QPushButton *>(QStringLiteral("damagedFilesRead")),
                      Qt::LeftButton);
    QVERIFY(notice(login)->isHidden());
    LoginScreen next(*fx.api);
    QVERIFY(notice(&next)->isHidden());
    delete clerk;
    delete bursar;
    delete admin;
}

QTEST_MAIN(TestDamagedFilesNotice)
#include "tst_damaged_files_notice.moc"
