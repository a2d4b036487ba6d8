#include "screen_fixture.h"

#include "app/korvane_app.h"
#include "app/navigator.h"
#include "app/placeholder_screen.h"
#include "guards/guard_pages.h"
#include "guards/role_guard.h"
#include "screens/admin_dashboard.h"
#include "screens/bursar_dashboard.h"
#include "screens/login_screen.h"
#include "screens/reports_screen.h"

#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

Q_DECLARE_METATYPE(std::optional<QString>)

class TestKorvaneApp : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }
    void windowAndInitialRoute();
    void themeReachesPages();
    void routeTable_data();
    void routeTable();
    void dashboardFollowsRole_data();
    void dashboardFollowsRole();
    void guardedRouteWithoutRole();
    void reportsPageForBursarAndAdmin();
    void placeholderSignsOut();
    void endedSessionReturnsToSignIn();
    void locales_data();
    void locales();
};

void TestKorvaneApp::windowAndInitialRoute()
{
    ServiceFixture fx({}, closedPortUrl());
    // A role kept from an earlier sign-in does not skip the sign-in page.
    fx.api->roleNotifier().setValue(QStringLiteral("admin"));
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    QCOMPARE(app.windowTitle(), QStringLiteral("Korvane App"));
    QCOMPARE(app.navigator().depth(), 1);
    QVERIFY(qobject_cast<LoginScreen *>(app.navigator().current()));
    QCOMPARE(app.navigator().current()->routeName(), QStringLiteral("/login"));
}

void TestKorvaneApp::themeReachesPages()
{
    ServiceFixture fx({}, closedPortUrl());
    KorvaneApp app(AppServices{*fx.api});
    app.resize(1280, 800);
    app.show();
    fx.api->roleNotifier().setValue(QStringLiteral("Senior Bursar"));
    app.navigator().replaceAllNamed(QStringLiteral("/reports"));
    Page *page = app.navigator().current();
    auto *bar = page->findChild<QWidget *>(QStringLiteral("appBar"));
    auto *title = page->findChild<QLabel *>(QStringLiteral("appBarTitle"));
    QVERIFY(bar && title);
    QCOMPARE(title->text(), QStringLiteral("Financial Reports"));
    QCOMPARE(QFontInfo(title->font()).family(), QStringLiteral("Inter"));
    QCOMPARE(title->font().pixelSize(), 18);
    QCOMPARE(title->font().weight(), QFont::DemiBold);
    // The bar is painted in the primary colour, the title in white.
    const QImage shot = bar->grab().toImage();
    QCOMPARE(shot.pixelColor(shot.width() - 4, shot.height() / 2).rgb(), QColor(0x1E3A8A).rgb());
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::white));
}

void TestKorvaneApp::routeTable_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("requiredRole");
    QTest::addColumn<QString>("title");

    QTest::newRow("login") << "/login"
                           << ""
                           << "";
    QTest::newRow("clerk") << "/clerk_dashboard"
                           << ""
                           << "Clerk Dashboard";
    QTest::newRow("bursar") << "/bursar_dashboard"
                            << ""
                            << "Bursar Dashboard";
    QTest::newRow("admin") << "/admin_dashboard"
                           << ""
                           << "Administrator Dashboard";
    QTest::newRow("register") << "/register_user"
                              << "admin"
                              << "Register User";
    QTest::newRow("receipts") << "/receipts"
                              << ""
                              << "Subsidiary Receipts";
    QTest::newRow("students") << "/students"
                              << ""
                              << "Students";
    QTest::newRow("reports") << "/reports"
                             << "bursar|admin"
                             << "Financial Reports";
    QTest::newRow("account register") << "/account_register"
                                      << "bursar|admin"
                                      << "Account Register";
    QTest::newRow("cashbook") << "/cashbook"
                              << ""
                              << "Cashbook";
    QTest::newRow("invoices") << "/invoices"
                              << "Senior Bursar"
                              << "Invoices";
    QTest::newRow("settings") << "/settings"
                              << ""
                              << "Settings & Sync";
    QTest::newRow("offline test") << "/offline_test"
                                  << ""
                                  << "Offline/Online Test";
}

void TestKorvaneApp::routeTable()
{
    QFETCH(QString, route);
    QFETCH(QString, requiredRole);
    QFETCH(QString, title);

    ServiceFixture fx({}, closedPortUrl());
    fx.api->roleNotifier().setValue(QStringLiteral("Senior Bursar Administrator"));
    KorvaneApp app(AppServices{*fx.api});
    QCOMPARE(app.routeNames().size(), 14);
    QVERIFY(app.routeNames().contains(route));
    QCOMPARE(app.requiredRole(route), requiredRole);

    Page *page = app.navigator().pushNamed(route);
    QVERIFY(page);
    QCOMPARE(page->routeName(), route);
    if (route == QLatin1String("/login")) {
        QVERIFY(qobject_cast<LoginScreen *>(page));
        return;
    }
    Page *shown = page;
    if (!requiredRole.isEmpty()) {
        auto *guard = qobject_cast<RoleGuard *>(page);
        QVERIFY(guard);
        QCOMPARE(guard->view(), GuardView::Protected);
        shown = guard->face();
    }
    // Built pages and placeholders alike carry the route's title.
    QCOMPARE(shown->title(), title);
}

void TestKorvaneApp::dashboardFollowsRole_data()
{
    QTest::addColumn<std::optional<QString>>("role");
    QTest::addColumn<QString>("route");

    QTest::newRow("nobody") << std::optional<QString>() << "/login";
    QTest::newRow("empty role") << std::optional<QString>(QString()) << "/login";
    QTest::newRow("clerk") << std::optional<QString>(QStringLiteral("clerk")) << "/clerk_dashboard";
    QTest::newRow("senior bursar")
        << std::optional<QString>(QStringLiteral("Senior Bursar")) << "/bursar_dashboard";
    QTest::newRow("administrator")
        << std::optional<QString>(QStringLiteral("Administrator")) << "/admin_dashboard";
    QTest::newRow("other") << std::optional<QString>(QStringLiteral("accountant"))
                           << "/clerk_dashboard";
}

void TestKorvaneApp::dashboardFollowsRole()
{
    QFETCH(std::optional<QString>, role);
    QFETCH(QString, route);

    ServiceFixture fx({}, closedPortUrl());
    fx.api->roleNotifier().setValue(role);
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    // "Go to Dashboard" of the refusal page asks for "/dashboard".
    app.navigator().pushNamed(QStringLiteral("/students"));
    app.navigator().replaceNamed(QStringLiteral("/dashboard"));
    QCOMPARE(app.navigator().current()->routeName(), route);
    QCOMPARE(app.navigator().depth(), 2);
}

void TestKorvaneApp::guardedRouteWithoutRole()
{
    ServiceFixture fx({}, closedPortUrl());
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    auto *guard = qobject_cast<RoleGuard *>(app.navigator().pushNamed(QStringLiteral("/invoices")));
    QVERIFY(guard);
    QCOMPARE(guard->view(), GuardView::SignInPrompt);
    guard->face()->findChild<QPushButton *>(QStringLiteral("signInButton"))->click();
    QVERIFY(qobject_cast<LoginScreen *>(app.navigator().current()));

    fx.api->roleNotifier().setValue(QStringLiteral("bursar"));
    guard = qobject_cast<RoleGuard *>(app.navigator().pushNamed(QStringLiteral("/invoices")));
    QCOMPARE(guard->view(), GuardView::Unauthorized);
    QCOMPARE(qobject_cast<UnauthorizedScreen *>(guard->face())->requiredRole(),
             QStringLiteral("Senior Bursar"));
    guard->face()->findChild<QPushButton *>(QStringLiteral("goToDashboardButton"))->click();
    QCOMPARE(app.navigator().current()->routeName(), QStringLiteral("/bursar_dashboard"));
}

// The server's reports: behind the guard for both the bursar and the administrator, and in both
// side menus; a clerk is still refused.
void TestKorvaneApp::reportsPageForBursarAndAdmin()
{
    ServiceFixture fx({}, closedPortUrl());
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    for (const char *role : {"bursar", "Senior Bursar", "admin"}) {
        fx.api->roleNotifier().setValue(QLatin1String(role));
        auto *guard =
            qobject_cast<RoleGuard *>(app.navigator().pushNamed(QStringLiteral("/reports")));
        QVERIFY(guard);
        QCOMPARE(guard->view(), GuardView::Protected);
        QVERIFY2(qobject_cast<ReportsScreen *>(guard->face()), role);
    }
    fx.api->roleNotifier().setValue(QStringLiteral("clerk"));
    auto *refused =
        qobject_cast<RoleGuard *>(app.navigator().pushNamed(QStringLiteral("/reports")));
    QCOMPARE(refused->view(), GuardView::Unauthorized);

    fx.api->roleNotifier().setValue(QStringLiteral("admin"));
    auto *admin = qobject_cast<AdminDashboard *>(
        app.navigator().replaceAllNamed(QStringLiteral("/admin_dashboard")));
    QVERIFY(admin);
    QVERIFY(AdminDashboard::menuLabels().contains(QStringLiteral("Server Reports")));
    admin->findChild<QPushButton *>(QStringLiteral("menu:Server Reports"))->click();
    QTRY_VERIFY(qobject_cast<ReportsScreen *>(app.navigator().current()));

    fx.api->roleNotifier().setValue(QStringLiteral("bursar"));
    auto *bursar = qobject_cast<BursarDashboard *>(
        app.navigator().replaceAllNamed(QStringLiteral("/bursar_dashboard")));
    QVERIFY(bursar);
    bursar->findChild<QPushButton *>(QStringLiteral("menu:Server Reports"))->click();
    QTRY_VERIFY(qobject_cast<ReportsScreen *>(app.navigator().current()));
}

void TestKorvaneApp::placeholderSignsOut()
{
    ServiceFixture fx({}, closedPortUrl());
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    app.navigator().replaceNamed(QStringLiteral("/clerk_dashboard"));
    app.navigator().push(new PlaceholderScreen(QStringLiteral("Reports")));
    QCOMPARE(app.navigator().depth(), 2);
    app.navigator()
        .current()
        ->findChild<QPushButton *>(QStringLiteral("placeholderSignOut"))
        ->click();
    QCOMPARE(app.navigator().depth(), 1);
    QVERIFY(qobject_cast<LoginScreen *>(app.navigator().current()));
}

void TestKorvaneApp::endedSessionReturnsToSignIn()
{
    ServiceFixture fx({}, closedPortUrl());
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    app.navigator().replaceNamed(QStringLiteral("/clerk_dashboard"));
    app.navigator().pushNamed(QStringLiteral("/students"));
    const QString text = QStringLiteral("Login failed: Exception: Invalid username or password");
    emit fx.api->sessionEnded(text);
    QCOMPARE(app.navigator().depth(), 1);
    auto *login = qobject_cast<LoginScreen *>(app.navigator().current());
    QVERIFY(login);
    QCOMPARE(login->message(), text);
}

void TestKorvaneApp::locales_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("chosen");

    QTest::newRow("english zimbabwe") << "en_ZW"
                                      << "en_ZW";
    QTest::newRow("shona") << "sn_ZW"
                           << "sn_ZW";
    QTest::newRow("ndebele") << "nd_ZW"
                             << "nd_ZW";
    QTest::newRow("english elsewhere") << "en_GB"
                                       << "en_ZW";
    QTest::newRow("unsupported") << "fr_FR"
                                 << "en_ZW";
}

void TestKorvaneApp::locales()
{
    QFETCH(QString, system);
    QFETCH(QString, chosen);
    QCOMPARE(KorvaneApp::resolveLocale(QLocale(system)).name(), chosen);
    const QList<QLocale> supported = KorvaneApp::supportedLocales();
    QCOMPARE(supported.size(), 3);
    QCOMPARE(supported.first().name(), QStringLiteral("en_ZW"));
}

QTEST_MAIN(TestKorvaneApp)
#include "tst_korvane_app.moc"
