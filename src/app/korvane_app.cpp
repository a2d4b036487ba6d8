/*
 * Builds the main window and decides which page a route name leads to. The constructor prepares
 * theme, locale, size and menu, fills the route table and hands the navigator two callbacks, one
 * that builds a route's page and one that tells whether the current role may open it. Routes and
 * dashboard entries hold factories, so a page is created only when it is opened, over the service
 * pointers the window was given. Those services therefore have to outlive the window. No page is
 * opened until start() is called.
 */
#include "korvane_app.h"

#include "app/clerk_pages.h"
#include "app/main_menu.h"
#include "areas/account/account_menu_screen.h"
#include "areas/account/exchange_rates_screen.h"
#include "areas/account/login_screen.h"
#include "areas/account/offline_online_test_screen.h"
#include "areas/account/register_user_screen.h"
#include "areas/account/school_settings_screen.h"
#include "areas/account/settings_screen.h"
#include "areas/account/staff_list_screen.h"
#include "areas/banking/bank_deposits_screen.h"
#include "areas/banking/banks_management_screen.h"
#include "areas/banking/upload_slip_screen.h"
#include "areas/cashbook/basic_cashbook_screen.h"
#include "areas/cashbook/cashbook_screen.h"
#include "areas/cashbook/close_day_screen.h"
#include "areas/cashbook/day_closes_screen.h"
#include "areas/cashbook/master_expense_book_screen.h"
#include "areas/dashboards/admin_dashboard.h"
#include "areas/dashboards/bursar_dashboard.h"
#include "areas/dashboards/clerk_dashboard.h"
#include "areas/fees/fee_categories_screen.h"
#include "areas/fees/fee_types_screen.h"
#include "areas/invoices/basic_invoices_screen.h"
#include "areas/invoices/invoices_screen.h"
#include "areas/receipts/master_receipt_books_screen.h"
#include "areas/receipts/receipt_detail_screen.h"
#include "areas/receipts/receipts_list_screen.h"
#include "areas/receipts/void_requests_screen.h"
#include "areas/reports/account_register_screen.h"
#include "areas/reports/audit_trail_screen.h"
#include "areas/reports/closed_periods_screen.h"
#include "areas/reports/financial_reports_screen.h"
#include "areas/reports/reports_screen.h"
#include "areas/students/outstanding_screen.h"
#include "areas/students/students_screen.h"
#include "core/roles.h"
#include "net/api_service.h"
#include "platform/desktop_settings.h"
#include "store/cashbook_client.h"
#include "ui/navigator.h"
#include "ui/placeholder_screen.h"
#include "ui/role_guard.h"
#include "ui/school_letterhead.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLibraryInfo>
#include <QSettings>
#include <QTranslator>

namespace korvane {

namespace {

// The run's cashbook client; a window made without one (a test, the gallery) gets its own,
// kept for the life of the program like the services it wraps.
CashbookClient &cashbookClient(const AppServices &services)
{
    if (services.cashbookClient)
        return *services.cashbookClient;
    // Keyed by the address of the ApiService, so repeated calls over one service share one client
    // instead of making a new one for each page.
    static QHash<ApiService *, CashbookClient *> own;
    // For a service not seen before, operator[] inserts a null pointer. `client` is a reference to
    // that entry, so the assignment below also stores the new client in the table.
    CashbookClient *&client = own[&services.api];
    if (!client)
        client = new CashbookClient(services.api);
    return *client;
}

} // namespace

// Only the pointers and the reference inside `services` are copied, never the services themselves.
// The navigator is created in the initialiser list because the menu, the title handler and the
// route callbacks below all use it.
KorvaneApp::KorvaneApp(AppServices services, QWidget *parent)
    : QMainWindow(parent), m_services(services), m_navigator(new Navigator(this))
{
    setObjectName(QStringLiteral("korvaneApp"));
    setWindowTitle(QString::fromLatin1(programName));
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        AppThemes::applyLightTheme(*app);
    // Done before any page is built, so pages that read the default locale while they are
    // constructed already get the chosen one.
    applyLocale(resolveLocale(QLocale::system()));

    setCentralWidget(m_navigator);
    resize(1280, 800);
    setMinimumSize(800, 600);
    // Has to follow resize(): a stored placement replaces the 1280 by 800 default, and without a
    // stored one that default stays.
    restorePlacement();
    // The menu receives this window before the route table is filled, so its constructor cannot
    // rely on routeNames() or buildPage().
    m_menu = new MainMenu(*this, *m_navigator);
    // A page can come to the top more than once, for example when the one above it is closed. The
    // unique connection keeps it from being connected again each time, which would run
    // updateTitle() several times for one change. Qt can recognise such duplicates only for member
    // functions, so the inner slot must not become a lambda. With no page on top the title is
    // still refreshed.
    connect(m_navigator, &Navigator::currentPageChanged, this, [this](Page *page) {
        updateTitle();
        if (page)
            connect(page, &Page::titleChanged, this, &KorvaneApp::updateTitle,
                    Qt::UniqueConnection);
    });

    registerRoutes();
    m_navigator->setRouteResolver([this](const QString &route) { return buildPage(route); });
    // The role is read at each question, so the answer follows whoever is signed in at that
    // moment. A name that is not in the table is refused before any role is looked at.
    m_navigator->setRouteAccess([this](const QString &route) {
        const auto it = m_routes.constFind(route);
        return it != m_routes.constEnd() &&
               decideGuard(m_services.api.getRole(), it->requiredRole) == GuardView::Protected;
    });

    // The server refused a session that began offline: back to the sign-in page, saying why.
    connect(&m_services.api, &ApiService::sessionEnded, this, [this](const QString &text) {
        // The cast gives null when no page came back or when the login route has been replaced by
        // another kind of page; the text is then dropped, but the earlier pages have still been
        // asked to go.
        if (auto *login = qobject_cast<LoginScreen *>(
                m_navigator->replaceAllNamed(QString::fromLatin1(initialRoute))))
            login->setMessage(text);
    });
}

// Members are destroyed after this body has run, so the translator is taken out of the application
// while it still exists. The pointer is null when no translation file was loaded.
KorvaneApp::~KorvaneApp()
{
    if (m_qtTranslator)
        QCoreApplication::removeTranslator(m_qtTranslator.get());
}

// Blank parts are left out together with their separator, and the program name always comes last.
// A page " Receipts " with an empty school gives "Receipts — Korvane"; with both blank only
// "Korvane" remains.
QString KorvaneApp::titleFor(const QString &page, const QString &school)
{
    QStringList parts;
    if (!page.trimmed().isEmpty())
        parts.append(page.trimmed());
    if (!school.trimmed().isEmpty())
        parts.append(school.trimmed());
    parts.append(QString::fromLatin1(programName));
    return parts.join(QStringLiteral(" — "));
}

// The school's name is looked up on each call and not kept here, so a changed name appears the
// next time the page on top or its title changes.
void KorvaneApp::updateTitle()
{
    const Page *page = m_navigator->current();
    setWindowTitle(titleFor(page ? page->title() : QString(), lastKnownSchool().name));
}

namespace {
// Shared by restorePlacement() and closeEvent(); changing it makes the window forget the placement
// saved under the old key.
const QString placementKey = QStringLiteral("window/geometry");
} // namespace

// Leaves the constructor's size alone when there are no settings. On a first run the stored value
// is an empty byte array, which restoreGeometry() rejects without moving the window.
void KorvaneApp::restorePlacement()
{
    const auto settings = desktopSettings();
    if (settings)
        restoreGeometry(settings->value(placementKey).toByteArray());
}

// Placement is written only when the window receives a close event; a window that is simply
// deleted keeps the values stored earlier. Without settings nothing is saved and closing goes on
// as usual.
void KorvaneApp::closeEvent(QCloseEvent *event)
{
    if (const auto settings = desktopSettings())
        settings->setValue(placementKey, saveGeometry());
    QMainWindow::closeEvent(event);
}

// Nothing is built here: each lambda runs when its route is opened and returns a new page.
// Capturing `api` by reference is fine after this function returns, because it refers to the
// service and not to the local name. The optional last argument is the role text, stored as
// written and later passed to RoleGuard and decideGuard().
void KorvaneApp::registerRoutes()
{
    ApiService &api = m_services.api;
    setRoute(QString::fromLatin1(routes::login), [&api] { return new LoginScreen(api); });
    setRoute(QString::fromLatin1(routes::clerkDashboard), [this] {
        return installClerkPages(new ClerkDashboard(m_services.api, m_services.receiptClient,
                                                    m_services.syncManager,
                                                    m_services.offlineFirstSync));
    });
    setRoute(QString::fromLatin1(routes::bursarDashboard),
             [this] { return makeBursarDashboard(); });
    setRoute(QString::fromLatin1(routes::adminDashboard), [this] { return makeAdminDashboard(); });
    setRoute(
        QString::fromLatin1(routes::registerUser), [&api] { return new RegisterUserScreen(api); },
        QStringLiteral("admin"));
    setRoute(
        QString::fromLatin1(routes::staff), [&api] { return new StaffListScreen(api); },
        QStringLiteral("admin"));
    setRoute(QString::fromLatin1(routes::receipts), [this] {
        return new ReceiptsListScreen(m_services.api, m_services.receiptClient,
                                      m_services.syncManager, m_services.offlineFirstSync);
    });
    setRoute(QString::fromLatin1(routes::students), [&api] { return new StudentsScreen(api); });
    setRoute(
        QString::fromLatin1(routes::reports), [&api] { return new ReportsScreen(api); },
        QStringLiteral("bursar|admin"));
    setRoute(
        QString::fromLatin1(routes::accountRegister),
        [&api] { return new AccountRegisterScreen(api); }, QStringLiteral("bursar|admin"));
    // This route opens the basic cashbook, while the bursar's "Cashbook" entry opens
    // CashbookScreen. Invoices are split in the same way between the route below and the bursar's
    // menu.
    setRoute(QString::fromLatin1(routes::cashbook), [this] {
        return new BasicCashbookScreen(m_services.api, cashbookClient(m_services),
                                       m_services.syncManager);
    });
    setRoute(
        QString::fromLatin1(routes::invoices), [&api] { return new BasicInvoicesScreen(api); },
        QStringLiteral("Senior Bursar"));
    // Offered where a document would be printed without the school's details.
    setRoute(
        QString::fromLatin1(routes::schoolSettings), [this] { return makeSchoolSettings(); },
        QStringLiteral("bursar"));
    setRoute(QString::fromLatin1(routes::settings), [this] {
        return new SettingsScreen(m_services.api, m_services.syncManager,
                                  m_services.offlineFirstSync);
    });
    setRoute(QString::fromLatin1(routes::offlineTest), [this] {
        return new OfflineOnlineTestScreen(m_services.api, m_services.offlineFirstSync);
    });
}

// Each factory is filed under a menu entry's name, so renaming an entry means changing its key
// here too. These pages come straight from their factories and do not pass through the route
// table, so replacing a route with setRoute() does not change what the menu opens.
Page *KorvaneApp::makeBursarDashboard()
{
    ApiService &api = m_services.api;
    auto *dashboard = new BursarDashboard(api);
    dashboard->setSignOutServices(signOutServices());
    // Every entry of the menu opens its page ("Dashboard" only closes the menu).
    dashboard->setPageFactory(QStringLiteral("Students"),
                              [&api] { return new StudentsScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Receipts"), [this] {
        return new ReceiptsListScreen(m_services.api, m_services.receiptClient,
                                      m_services.syncManager, m_services.offlineFirstSync);
    });
    dashboard->setPageFactory(QStringLiteral("Master Receipt Books"), [this] {
        return new MasterReceiptBooksScreen(m_services.api, m_services.syncManager, {},
                                            m_services.offlineFirstSync);
    });
    dashboard->setPageFactory(QStringLiteral("Void Requests"),
                              [&api] { return new VoidRequestsScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Banks"),
                              [&api] { return new BanksManagementScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Fee Categories"),
                              [&api] { return new FeeCategoriesScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Fee Types"),
                              [&api] { return new FeeTypesScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Invoices"),
                              [&api] { return new InvoicesScreen(api); });
    // "Cashbook Entry" and the side menu's "Cashbook" both open the day's cashbook.
    dashboard->setPageFactory(QStringLiteral("Cashbook"), [this] {
        // cashbookClient() is called when the page opens, not when the factory is set, so a window
        // made without a client creates its own only if a cashbook page is really used.
        return new CashbookScreen(m_services.api, cashbookClient(m_services),
                                  m_services.syncManager);
    });
    dashboard->setPageFactory(QStringLiteral("Expense Book"), [this] {
        return new MasterExpenseBookScreen(m_services.api, cashbookClient(m_services));
    });
    dashboard->setPageFactory(QStringLiteral("Outstanding"), [this] { return makeOutstanding(); });
    dashboard->setPageFactory(QStringLiteral("Day closes"),
                              [&api] { return new DayClosesScreen(api); });
    // The bursar's own drawer is closed like a clerk's.
    dashboard->setPageFactory(QStringLiteral("Close my day"), [this] {
        return new CloseDayScreen(m_services.api, m_services.syncManager);
    });
    dashboard->setPageFactory(QStringLiteral("Bank Deposits"), [this] {
        return new BankDepositsScreen(m_services.api, m_services.syncManager);
    });
    // Opens the account menu with the sign-out services, not the SettingsScreen that the settings
    // route leads to.
    dashboard->setPageFactory(QStringLiteral("Settings"), [this] {
        return new AccountMenuScreen(m_services.api, signOutServices());
    });
    dashboard->setPageFactory(QStringLiteral("School Settings"),
                              [this] { return makeSchoolSettings(); });
    dashboard->setPageFactory(QStringLiteral("Exchange Rates"),
                              [&api] { return new ExchangeRatesScreen(api); });
    // The quick action "Financial Reports" and the side menu's "Reports" open the statements.
    dashboard->setPageFactory(QStringLiteral("Reports"),
                              [&api] { return new FinancialReportsScreen(api); });
    // The same screen as the reports route; the "Reports" entry above opens a different one.
    dashboard->setPageFactory(QStringLiteral("Server Reports"),
                              [&api] { return new ReportsScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Account Register"),
                              [&api] { return new AccountRegisterScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Closed Periods"),
                              [&api] { return new ClosedPeriodsScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Audit Trail"),
                              [&api] { return new AuditTrailScreen(api); });
    return dashboard;
}

// The school's set-up opens the pages of the banking and fees areas through these.
Page *KorvaneApp::makeSchoolSettings()
{
    ApiService &api = m_services.api;
    // Both the school settings route and the bursar's menu entry come through here, so the page
    // has the same four sub-pages whichever way it is opened.
    auto *page = new SchoolSettingsScreen(api);
    page->setPageFactory(QStringLiteral("Banks & Accounts"),
                         [&api] { return new BanksManagementScreen(api); });
    page->setPageFactory(QStringLiteral("Fee Type Categories"),
                         [&api] { return new FeeCategoriesScreen(api); });
    page->setPageFactory(QStringLiteral("Fee Types"), [&api] { return new FeeTypesScreen(api); });
    page->setPageFactory(QStringLiteral("Exchange Rates"),
                         [&api] { return new ExchangeRatesScreen(api); });
    return page;
}

Page *KorvaneApp::makeOutstanding()
{
    return new OutstandingScreen(m_services.api);
}

SignOutServices KorvaneApp::signOutServices() const
{
    // The values are matched by position: background sync, queue, local store. Any of them may be
    // null when the window was made without that service, and the null is passed on as it is.
    return {m_services.offlineFirstSync, m_services.syncManager, m_services.localStore};
}

// Unlike the bursar's dashboard, which gets its sign-out services through a setter, this one takes
// them in its constructor. Its menu names differ as well: "Unpaid Invoices" opens the page the
// bursar knows as "Outstanding", and "Expenses" opens the bursar's "Expense Book".
Page *KorvaneApp::makeAdminDashboard()
{
    ApiService &api = m_services.api;
    auto *dashboard = new AdminDashboard(api, signOutServices());
    dashboard->setReceiptPageFactory(
        [&api](const QJsonObject &receipt) { return new ReceiptDetailScreen(api, receipt); });
    // Every entry of the menu opens its page ("Dashboard" only closes the menu).
    dashboard->setPageFactory(QStringLiteral("Expenses"), [this] {
        return new MasterExpenseBookScreen(m_services.api, cashbookClient(m_services));
    });
    // This entry goes straight to the form for registering a user; the list of existing staff is
    // the entry below.
    dashboard->setPageFactory(QStringLiteral("Manage Staff"),
                              [&api] { return new RegisterUserScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Staff Accounts"),
                              [&api] { return new StaffListScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Void Requests"),
                              [&api] { return new VoidRequestsScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Financial Reports"),
                              [&api] { return new FinancialReportsScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Server Reports"),
                              [&api] { return new ReportsScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Account Register"),
                              [&api] { return new AccountRegisterScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Unpaid Invoices"),
                              [this] { return makeOutstanding(); });
    dashboard->setPageFactory(QStringLiteral("Students"),
                              [&api] { return new StudentsScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Closed Periods"),
                              [&api] { return new ClosedPeriodsScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Audit Trail"),
                              [&api] { return new AuditTrailScreen(api); });
    dashboard->setPageFactory(QStringLiteral("Exchange Rates"),
                              [&api] { return new ExchangeRatesScreen(api); });
    return dashboard;
}

// An existing route of the same name is overwritten, role included, so leaving the role out while
// replacing a guarded route makes it an unguarded one. The change counts from the next buildPage()
// call.
void KorvaneApp::setRoute(const QString &route, PageFactory factory, const QString &requiredRole)
{
    m_routes.insert(route, Route{std::move(factory), requiredRole});
}

// Sorted because QHash returns its keys in no fixed order, which could differ from one run to the
// next.
QStringList KorvaneApp::routeNames() const
{
    QStringList names = m_routes.keys();
    names.sort();
    return names;
}

// An unknown route gives an empty string, just like a known route without a required role, so an
// empty answer does not show that the route exists.
QString KorvaneApp::requiredRole(const QString &route) const
{
    return m_routes.value(route).requiredRole;
}

// Case and surrounding spaces in the stored role do not matter: " Bursar " is looked up as
// "bursar". A missing role and one made only of spaces both lead to the login page.
QString KorvaneApp::dashboardRoute() const
{
    const std::optional<QString> role = m_services.api.getRole();
    const QString lowered = role.value_or(QString()).toLower().trimmed();
    if (lowered.isEmpty())
        return QString::fromLatin1(routes::login);
    return landingRouteForRole(lowered).route;
}

// Turns a route name into a new page, or null for a name that is not in the table. "/dashboard" is
// swapped for the role's landing route first, so from there on it is looked up, guarded and named
// like any other route.
Page *KorvaneApp::buildPage(const QString &requested)
{
    const QString route =
        requested == QLatin1String(routes::dashboard) ? dashboardRoute() : requested;
    const auto it = m_routes.constFind(route);
    // The check for an empty factory matters because calling an empty std::function throws.
    if (it == m_routes.constEnd() || !it->factory)
        return nullptr;
    Page *page = nullptr;
    if (it->requiredRole.isEmpty())
        page = it->factory();
    else
        page = new RoleGuard(m_services.api.roleNotifier(), it->requiredRole, it->factory);
    // The resolved name is recorded, so a page asked for as "/dashboard" carries the name of the
    // landing route. A factory may return null, and then there is nothing to name.
    if (page)
        page->setRouteName(route);
    return page;
}

// Since the constructor opens no page, routes replaced with setRoute() before this call already
// apply to the first page shown.
void KorvaneApp::start()
{
    m_navigator->replaceAllNamed(QString::fromLatin1(initialRoute));
}

// The order has a meaning: resolveLocale() falls back to the first entry, so putting another
// language first changes what every unsupported system gets.
QList<QLocale> KorvaneApp::supportedLocales()
{
    return {QLocale(QLocale::English, QLocale::Zimbabwe),
            QLocale(QLocale::Shona, QLocale::Zimbabwe),
            QLocale(QLocale::NorthNdebele, QLocale::Zimbabwe)};
}

// An exact match of language and territory wins over a match of language alone. A system set to
// English (United States) finds nothing in the first pass and gets English (Zimbabwe) in the
// second; French (France) fails both and gets the first entry, again English (Zimbabwe). While
// each language is listed once, the second pass alone would give the same result; the first
// matters as soon as one language is listed for two territories.
QLocale KorvaneApp::resolveLocale(const QLocale &system)
{
    const QList<QLocale> supported = supportedLocales();
    for (const QLocale &l : supported) {
        if (l.language() == system.language() && l.territory() == system.territory())
            return l;
    }
    for (const QLocale &l : supported) {
        if (l.language() == system.language())
            return l;
    }
    return supported.first();
}

// Sets the locale in three places: the member that locale() returns, the default for QLocale
// objects created later, and this widget, from which child widgets without their own locale
// inherit it.
void KorvaneApp::applyLocale(const QLocale &locale)
{
    m_locale = locale;
    QLocale::setDefault(locale);
    setLocale(locale);
    // Qt's own texts (dialog buttons, date pickers) in the chosen language where Qt ships them.
    auto translator = std::make_unique<QTranslator>();
    // When no matching file is found the translator is discarded at the end of the function and
    // Qt's texts stay as they were; the locale set above still applies.
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The application keeps only a plain pointer, so the member has to own the translator for
        // as long as it is installed. Moving the unique_ptr changes the owner and not the object's
        // address, so the installed pointer stays valid.
        QCoreApplication::installTranslator(translator.get());
        m_qtTranslator = std::move(translator);
    }
}

} // namespace korvane
