/*
 * Checks the application's shell: which page a route opens for a given role, what the menus, keys
 * and window title do as pages change, and what is remembered between runs. Tests that need the
 * window build a ServiceFixture on closedPortUrl(), so no server answers, and write the role
 * straight into roleNotifier() instead of signing in. KorvaneApp is then made over the fixture's
 * service, and the checks look at what its navigator shows. The fixture is declared before the
 * window because locals are destroyed in reverse order and the window is built on the service.
 */
#include "screen_fixture.h"

#include "app/korvane_app.h"
#include "app/main_menu.h"
#include "areas/account/login_screen.h"
#include "areas/account/school_settings_screen.h"
#include "areas/dashboards/admin_dashboard.h"
#include "areas/dashboards/bursar_dashboard.h"
#include "areas/dashboards/clerk_dashboard.h"
#include "areas/reports/reports_screen.h"
#include "core/version.h"
#include "platform/desktop_settings.h"
#include "platform/print_settings.h"
#include "ui/guard_pages.h"
#include "ui/navigator.h"
#include "ui/placeholder_screen.h"
#include "ui/role_guard.h"
#include "ui/school_letterhead.h"

#include <QAction>
#include <QDialog>
#include <QFontInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Makes the optional known to Qt's type system, which carries the values of a test data column;
// dashboardFollowsRole needs it to tell no role from an empty one.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestKorvaneApp : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row. Without animations a page change is complete when
    // the call returns, so depth and current page can be compared at once.
    void init() { Navigator::setAnimationsEnabled(false); }
    void windowAndInitialRoute();
    void themeReachesPages();
    void routeTable_data();
    void routeTable();
    void schoolSettingsEntries_data();
    void schoolSettingsEntries();
    void dashboardFollowsRole_data();
    void dashboardFollowsRole();
    void guardedRouteWithoutRole();
    void reportsPageForBursarAndAdmin();
    void placeholderSignsOut();
    void endedSessionReturnsToSignIn();
    void locales_data();
    void locales();
    void menusAndKeysFollowThePageShown();
    void titleNamesThePageAndTheSchool();
    void placementAndPrinterAreRemembered();
    void helpGivesVersionLicenceAndKeys();
    void aCommandBoundToAButtonFollowsIt();
};

// start() leaves the sign-in page alone on the stack, and with no school remembered the title goes
// straight from the page's name to the program's.
void TestKorvaneApp::windowAndInitialRoute()
{
    ServiceFixture fx({}, closedPortUrl());
    // A role kept from an earlier sign-in does not skip the sign-in page.
    fx.api->roleNotifier().setValue(QStringLiteral("admin"));
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    QCOMPARE(app.windowTitle(), QStringLiteral("Sign In — Korvane"));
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
    // /reports is guarded, so a role that passes has to be set before the route is opened;
    // otherwise the page found below would be a refusal.
    fx.api->roleNotifier().setValue(QStringLiteral("Senior Bursar"));
    app.navigator().replaceAllNamed(QStringLiteral("/reports"));
    Page *page = app.navigator().current();
    // findChild searches the whole tree, so it reaches the bar of the real page even though the
    // navigator's current page is the guard around it.
    auto *bar = page->findChild<QWidget *>(QStringLiteral("appBar"));
    auto *title = page->findChild<QLabel *>(QStringLiteral("appBarTitle"));
    QVERIFY(bar && title);
    QCOMPARE(title->text(), QStringLiteral("Financial Reports"));
    // QFontInfo reports the font really used, not the one asked for, so this fails when Inter is
    // not loaded and another family is put in its place.
    QCOMPARE(QFontInfo(title->font()).family(), QStringLiteral("Inter"));
    QCOMPARE(title->font().pixelSize(), 18);
    QCOMPARE(title->font().weight(), QFont::DemiBold);
    // The bar is painted in the primary colour, the title in white.
    const QImage shot = bar->grab().toImage();
    // The point is four pixels in from the right edge at half height, away from the title's text,
    // and is taken from the image's own size so that it holds on a scaled display too.
    QCOMPARE(shot.pixelColor(shot.width() - 4, shot.height() / 2).rgb(), QColor(0x1E3A8A).rgb());
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(Qt::white));
}

// An empty requiredRole means the route opens without a guard, and a bar separates roles of which
// one is enough. The title is left empty for the sign-in page because routeTable returns before
// comparing it. A new route needs a row here and a higher count in routeTable.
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
    // Asks for the senior role by its full name: a plain "bursar" is turned away, as
    // guardedRouteWithoutRole shows.
    QTest::newRow("invoices") << "/invoices"
                              << "Senior Bursar"
                              << "Invoices";
    QTest::newRow("settings") << "/settings"
                              << ""
                              << "Settings & Sync";
    QTest::newRow("offline test") << "/offline_test"
                                  << ""
                                  << "Offline/Online Test";
    QTest::newRow("staff accounts") << "/staff"
                                    << "admin"
                                    << "Staff Accounts";
    QTest::newRow("school settings") << "/school_settings"
                                     << "bursar"
                                     << "School Settings";
}

// Each row is checked twice over: against the table, through routeNames and requiredRole, and by
// opening the route and looking at the page that results.
void TestKorvaneApp::routeTable()
{
    QFETCH(QString, route);
    QFETCH(QString, requiredRole);
    QFETCH(QString, title);

    ServiceFixture fx({}, closedPortUrl());
    // One role text that satisfies each guard in the table: ignoring case, it contains "Senior
    // Bursar", "bursar" and "admin".
    fx.api->roleNotifier().setValue(QStringLiteral("Senior Bursar Administrator"));
    KorvaneApp app(AppServices{*fx.api});
    // Equal to the number of rows above, so a route added to the program without a row here is
    // noticed.
    QCOMPARE(app.routeNames().size(), 15);
    QVERIFY(app.routeNames().contains(route));
    QCOMPARE(app.requiredRole(route), requiredRole);

    Page *page = app.navigator().pushNamed(route);
    QVERIFY(page);
    QCOMPARE(page->routeName(), route);
    if (route == QLatin1String("/login")) {
        QVERIFY(qobject_cast<LoginScreen *>(page));
        return;
    }
    // A guarded route yields a RoleGuard, and the page it protects is its face(); the title is
    // compared on that page.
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

// The school's set-up opens pages of other areas; the route table hands them over.
void TestKorvaneApp::schoolSettingsEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("page");
    QTest::newRow("banks") << "Banks & Accounts"
                           << "korvane::BanksManagementScreen";
    QTest::newRow("categories") << "Fee Type Categories"
                                << "korvane::FeeCategoriesScreen";
    QTest::newRow("fee types") << "Fee Types"
                               << "korvane::FeeTypesScreen";
    QTest::newRow("rates") << "Exchange Rates"
                           << "korvane::ExchangeRatesScreen";
}

void TestKorvaneApp::schoolSettingsEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, page);
    ServiceFixture fx({}, closedPortUrl());
    fx.api->roleNotifier().setValue(QStringLiteral("Senior Bursar"));
    KorvaneApp app(AppServices{*fx.api});
    // The role is "Senior Bursar" and the route asks for "bursar", so the guard lets it through
    // and face() is the settings page itself.
    auto *guard = qobject_cast<RoleGuard *>(app.navigator().pushNamed("/school_settings"));
    QVERIFY(guard);
    auto *settings = qobject_cast<SchoolSettingsScreen *>(guard->face());
    QVERIFY(settings);
    settings->activate(entry);
    QCOMPARE(app.navigator().current()->metaObject()->className(), page.toLatin1());
}

// No role at all and a role of empty text both lead to the sign-in page. A role that is neither
// bursar nor administrator, such as "accountant", gets the clerk's dashboard.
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

// "/dashboard" is not among the fifteen named routes. It stands for whichever dashboard suits the
// role, and the page that opens carries its own route name, not "/dashboard".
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
    // start() gives one page and /students a second; replaceNamed swaps the top one, so the depth
    // stays at 2.
    QCOMPARE(app.navigator().depth(), 2);
}

// Covers the two ways of being refused: with nobody signed in the guard offers the sign-in page,
// while a role that falls short gets the refusal page with the role it lacks.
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
    // The route is pushed again after the role changes, and the pointer is taken afresh, since the
    // first guard belongs to an earlier visit.
    guard = qobject_cast<RoleGuard *>(app.navigator().pushNamed(QStringLiteral("/invoices")));
    QCOMPARE(guard->view(), GuardView::Unauthorized);
    QCOMPARE(qobject_cast<UnauthorizedScreen *>(guard->face())->requiredRole(),
             QStringLiteral("Senior Bursar"));
    guard->face()->findChild<QPushButton *>(QStringLiteral("goToDashboardButton"))->click();
    // The role is still "bursar", so the refusal page's button leads to the bursar's dashboard.
    QCOMPARE(app.navigator().current()->routeName(), QStringLiteral("/bursar_dashboard"));
}

// The server's reports: behind the guard for both the bursar and the administrator, and in both
// side menus; a clerk is still refused.
void TestKorvaneApp::reportsPageForBursarAndAdmin()
{
    ServiceFixture fx({}, closedPortUrl());
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    // The route asks for "bursar|admin", and each of these three texts contains one of the two.
    // The role is passed as the failure message to show which one was refused.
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
    // The dashboards have no required role in the route table, so the page returned is the
    // dashboard itself and can be cast directly, without going through a guard.
    auto *admin = qobject_cast<AdminDashboard *>(
        app.navigator().replaceAllNamed(QStringLiteral("/admin_dashboard")));
    QVERIFY(admin);
    QVERIFY(AdminDashboard::menuLabels().contains(QStringLiteral("Server Reports")));
    admin->findChild<QPushButton *>(QStringLiteral("menu:Server Reports"))->click();
    // Here current() is the reports page itself, not a RoleGuard: the menu entry opens the screen
    // without passing through the guarded route.
    QTRY_VERIFY(qobject_cast<ReportsScreen *>(app.navigator().current()));

    fx.api->roleNotifier().setValue(QStringLiteral("bursar"));
    auto *bursar = qobject_cast<BursarDashboard *>(
        app.navigator().replaceAllNamed(QStringLiteral("/bursar_dashboard")));
    QVERIFY(bursar);
    bursar->findChild<QPushButton *>(QStringLiteral("menu:Server Reports"))->click();
    QTRY_VERIFY(qobject_cast<ReportsScreen *>(app.navigator().current()));
}

// Signing out must clear the whole stack, not just close the page on top, or the back arrow would
// lead into the pages of the person who has left.
void TestKorvaneApp::placeholderSignsOut()
{
    ServiceFixture fx({}, closedPortUrl());
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    app.navigator().replaceNamed(QStringLiteral("/clerk_dashboard"));
    app.navigator().push(new PlaceholderScreen(QStringLiteral("Reports")));
    // One page from start(), swapped for the dashboard, and the placeholder over it.
    QCOMPARE(app.navigator().depth(), 2);
    app.navigator()
        .current()
        ->findChild<QPushButton *>(QStringLiteral("placeholderSignOut"))
        ->click();
    QCOMPARE(app.navigator().depth(), 1);
    QVERIFY(qobject_cast<LoginScreen *>(app.navigator().current()));
}

// When the service reports the end of a session, whatever pages are open give way to a single
// sign-in page that shows the service's text unchanged.
void TestKorvaneApp::endedSessionReturnsToSignIn()
{
    ServiceFixture fx({}, closedPortUrl());
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    app.navigator().replaceNamed(QStringLiteral("/clerk_dashboard"));
    app.navigator().pushNamed(QStringLiteral("/students"));
    const QString text = QStringLiteral("Login failed: Exception: Invalid username or password");
    // The signal is emitted by hand in place of a refused request. Its handler runs within the
    // emit, so the depth can be checked on the next line.
    emit fx.api->sessionEnded(text);
    QCOMPARE(app.navigator().depth(), 1);
    auto *login = qobject_cast<LoginScreen *>(app.navigator().current());
    QVERIFY(login);
    QCOMPARE(login->message(), text);
}

// The three supported locales are kept as they are. Anything else becomes en_ZW, even en_GB, which
// shares the language but not the country.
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
    // The first entry is also the one that unsupported locales fall back to, so its place in the
    // list matters.
    QCOMPARE(supported.first().name(), QStringLiteral("en_ZW"));
}

namespace {

// Separators are left out, so an index into this list agrees with one into the menu's own actions
// only up to the first separator.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions)
        if (!a->isSeparator())
            out << a->text();
    return out;
}

// Key presses reach a window's shortcuts only while it is the active window, so this has to come
// before any keyClick on the application.
void showActive(QWidget &window)
{
    window.resize(1280, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

// The menu bar has no commands of its own for the page: each entry stands for the action of the
// page on top, and is disabled when that page has none. The test walks from sign-in to a
// dashboard, to a page over it and back, and checks at each step whose action the menu and the
// keys reach.
void TestKorvaneApp::menusAndKeysFollowThePageShown()
{
    ServiceFixture fx({}, closedPortUrl());
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    showActive(app);
    MainMenu &menu = app.mainMenu();
    // The sign-in page has nothing to print, refresh or leave.
    QVERIFY(!menu.entry(PageCommand::Print)->isEnabled());
    QVERIFY(!menu.entry(PageCommand::Refresh)->isEnabled());
    QVERIFY(!menu.backAction()->isEnabled());
    QVERIFY(!menu.entry(PageCommand::SignOut)->isEnabled());

    auto *dash = qobject_cast<ClerkDashboard *>(
        app.navigator().replaceAllNamed(QStringLiteral("/clerk_dashboard")));
    QVERIFY(dash);
    int dashRefreshes = 0;
    connect(dash->command(PageCommand::Refresh), &QAction::triggered,
            [&dashRefreshes] { ++dashRefreshes; });
    // The very same QAction, not a copy, so its enabled state and its handlers are the page's own.
    QCOMPARE(menu.entry(PageCommand::Refresh), dash->command(PageCommand::Refresh));
    QVERIFY(menu.entry(PageCommand::SignOut)->isEnabled());
    QVERIFY(!menu.entry(PageCommand::Print)->isEnabled());
    QCOMPARE(
        texts(menu.goMenu()->actions()),
        (QStringList{"Dashboard", "New Receipt", "All Receipts", "Master Receipt Books",
                     "Outstanding Fees", "Search Students", "Upload Bank Slip", "Close my day"}));
    QTest::keyClick(&app, Qt::Key_F5);
    QCOMPARE(dashRefreshes, 1);

    // Go opens the page over the dashboard; the keys then belong to it, not to the page under.
    menu.goMenu()->actions().at(5)->trigger();
    QCOMPARE(app.navigator().depth(), 2);
    Page *students = app.navigator().current();
    QCOMPARE(students->title(), QStringLiteral("Students"));
    int studentRefreshes = 0;
    connect(students->command(PageCommand::Refresh), &QAction::triggered,
            [&studentRefreshes] { ++studentRefreshes; });
    QVERIFY(menu.backAction()->isEnabled());
    QTest::keyClick(&app, Qt::Key_F5);
    QCOMPARE(studentRefreshes, 1);
    // The covered dashboard must not hear the key. Were both F5 actions live in one window, Qt
    // would find the shortcut ambiguous and trigger neither.
    QCOMPARE(dashRefreshes, 1);
    // New is either disabled or the students page's own action; one left over from the dashboard
    // would fail here.
    QVERIFY(!menu.entry(PageCommand::New)->isEnabled() ||
            menu.entry(PageCommand::New) == students->command(PageCommand::New));

    // Going somewhere else from a page over the dashboard closes it first.
    menu.goMenu()->actions().at(4)->trigger();
    QCOMPARE(app.navigator().depth(), 2);
    QCOMPARE(app.navigator().current()->title(), QStringLiteral("Outstanding Balances"));

    // Alt+Left does what the page's back arrow does.
    QTest::keyClick(&app, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(app.navigator().depth(), 1);
    // The same dashboard object as before: it stayed underneath and was not built again.
    QCOMPARE(app.navigator().current(), dash);
    QVERIFY(!menu.backAction()->isEnabled());
}

// The title runs from page to school to program, and leaves the school out while none is known.
void TestKorvaneApp::titleNamesThePageAndTheSchool()
{
    ServiceFixture fx({}, closedPortUrl());
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    QCOMPARE(app.windowTitle(), QStringLiteral("Sign In — Korvane"));
    QVERIFY(rememberSchool(SchoolDetails{QStringLiteral("Hillside High School"), {}, {}, {}}));
    app.navigator().push(new PlaceholderScreen(QStringLiteral("Receipts")));
    QCOMPARE(app.windowTitle(), QStringLiteral("Receipts — Hillside High School — Korvane"));
    // Renaming the page already on show must change the window's title too, without any
    // navigation.
    app.navigator().current()->setTitle(QStringLiteral("Receipt RCT-000318"));
    QCOMPARE(app.windowTitle(),
             QStringLiteral("Receipt RCT-000318 — Hillside High School — Korvane"));
}

void TestKorvaneApp::placementAndPrinterAreRemembered()
{
    ServiceFixture fx({}, closedPortUrl());
    // A test process names no organisation: nothing reaches the user's own settings.
    QVERIFY(QCoreApplication::organizationName().isEmpty());
    QVERIFY(!desktopSettings());
    // With no settings to write to, the name is dropped and the last printer stays empty.
    rememberPrinterName(QStringLiteral("Office"));
    QCOMPARE(lastPrinterName(), QString());

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("desktop.ini"));
    useDesktopSettingsFile(file);
    // Goes back to having no file however the test ends, including a failed check that returns
    // early. Declared after `dir`, it runs before the folder is removed.
    const auto restore = qScopeGuard([] { useDesktopSettingsFile({}); });
    QCOMPARE(lastPrinterName(), QString());
    rememberPrinterName(QStringLiteral("Office_PDF"));
    rememberPrinterName(QString()); // a print to a file keeps the printer
    QCOMPARE(lastPrinterName(), QStringLiteral("Office_PDF"));
    {
        // The block destroys the first window before the second is made, so the second can learn
        // the size only from the file.
        KorvaneApp app(AppServices{*fx.api});
        app.start();
        app.setGeometry(120, 90, 1000, 700);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        app.close();
    }
    KorvaneApp again(AppServices{*fx.api});
    // The second window is neither started nor shown: the constructor alone restores the size.
    QCOMPARE(again.size(), QSize(1000, 700));
    QVERIFY(QSettings(file, QSettings::IniFormat).contains(QStringLiteral("window/geometry")));
}

// The version and the list of keys are read from the program itself, so a changed shortcut must be
// changed in MainMenu::shortcutList as well as in the action.
void TestKorvaneApp::helpGivesVersionLicenceAndKeys()
{
    const QString about = MainMenu::aboutText();
    QVERIFY(about.contains(QStringLiteral(KORVANE_VERSION)));
    QVERIFY(about.contains(QStringLiteral("all rights reserved")));

    ServiceFixture fx({}, closedPortUrl());
    KorvaneApp app(AppServices{*fx.api});
    app.start();
    showActive(app);
    QTest::keyClick(&app, Qt::Key_F1);
    auto *keys = app.findChild<QDialog *>(QStringLiteral("shortcutsDialog"));
    QVERIFY(keys);
    QTRY_VERIFY(keys->isVisible());
    const auto shortcutList = MainMenu::shortcutList();
    QStringList listed;
    // Each pair is joined into one text, such as "Refresh" and "F5" into "Refresh=F5", to be
    // compared with the expected ones below.
    for (const auto &entry : shortcutList)
        listed << entry.first + QLatin1Char('=') + entry.second;
    for (const char *expected : {"Print=Ctrl+P", "Refresh=F5", "Find=Ctrl+F", "New=Ctrl+N",
                                 "Back=Alt+Left", "Quit=Ctrl+Q"})
        QVERIFY2(listed.contains(QLatin1String(expected)), qPrintable(listed.join(", ")));
    // Escape closes it, like any dialog.
    QTest::keyClick(keys, Qt::Key_Escape);
    // findChild finds hidden dialogs too, so this waits for the dialog to be deleted and not
    // merely closed. Deletion may need a turn of the event loop, hence the retry.
    QTRY_VERIFY(!app.findChild<QDialog *>(QStringLiteral("shortcutsDialog")));
}

// A command given a button acts through it: triggering the action clicks the button, and the
// action is enabled or disabled along with it. The page is used on its own, without the
// application window.
void TestKorvaneApp::aCommandBoundToAButtonFollowsIt()
{
    Page page(QStringLiteral("Receipt Details"));
    auto *print = new QPushButton(QStringLiteral("Print"), &page);
    int clicks = 0;
    connect(print, &QPushButton::clicked, [&clicks] { ++clicks; });
    QAction *action = page.addCommand(PageCommand::Print, print);
    QCOMPARE(page.command(PageCommand::Print), action);
    QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    // The page has to be on screen first, because a button that is not shown is not pressed.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    action->trigger();
    QCOMPARE(clicks, 1);
    // Greyed while the button is; a button not shown is not pressed.
    print->setEnabled(false);
    QVERIFY(!action->isEnabled());
    print->setEnabled(true);
    QVERIFY(action->isEnabled());
    print->hide();
    action->trigger();
    // Still 1 from the first trigger: with the button hidden, the second one did nothing.
    QCOMPARE(clicks, 1);
    // A command that was never added gives null, which is how a page says it has no such action.
    QVERIFY(!page.command(PageCommand::Export));
}

QTEST_MAIN(TestKorvaneApp)
#include "tst_korvane_app.moc"
