#pragma once

#include "app/app_services.h"
#include "ui/sign_out.h"

#include <QHash>
#include <QList>
#include <QLocale>
#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>

class QTranslator;

namespace korvane {

class MainMenu;
class Navigator;
class Page;

// The root of the application: the window (titled after the page and the school), its menus,
// theme, locales, the table of named
// routes and the navigator that holds the pages. Its first page is always "/login".
class KorvaneApp : public QMainWindow {
    Q_OBJECT
public:
    using PageFactory = std::function<Page *()>;

    static constexpr auto programName = "Korvane";
    static constexpr auto initialRoute = "/login";

    explicit KorvaneApp(AppServices services, QWidget *parent = nullptr);
    ~KorvaneApp() override;

    AppServices &services() { return m_services; }
    Navigator &navigator() { return *m_navigator; }
    MainMenu &mainMenu() { return *m_menu; }
    // "Receipts — Hillside High School — Korvane": the page on top and the school last known.
    static QString titleFor(const QString &page, const QString &school);

    // Sets (or replaces) a route. With a required role the page is wrapped in a RoleGuard.
    void setRoute(const QString &route, PageFactory factory, const QString &requiredRole = {});
    QStringList routeNames() const;
    QString requiredRole(const QString &route) const;
    // Builds the page of a route; "/dashboard" gives the landing page of the signed-in role.
    Page *buildPage(const QString &route);
    // The route "/dashboard" stands for: the role's landing page, or "/login" with nobody (or
    // an empty role) signed in.
    QString dashboardRoute() const;

    // Opens the initial route. Call once, after the services have started.
    void start();

    // The outstanding balances page, for every menu that offers it.
    Page *makeOutstanding();
    Page *makeSchoolSettings();

    // English, Shona and Ndebele for Zimbabwe, in this order.
    static QList<QLocale> supportedLocales();
    // The supported locale matching the system's language, else the first.
    static QLocale resolveLocale(const QLocale &system);
    QLocale locale() const { return m_locale; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct Route {
        PageFactory factory;
        QString requiredRole;
    };

    void registerRoutes();
    Page *makeBursarDashboard();
    Page *makeAdminDashboard();
    // What every sign-out looks at: the run's background sync, queue and local store.
    SignOutServices signOutServices() const;
    void applyLocale(const QLocale &locale);
    void updateTitle();
    void restorePlacement();

    AppServices m_services;
    Navigator *m_navigator;
    MainMenu *m_menu = nullptr;
    QHash<QString, Route> m_routes;
    QLocale m_locale;
    std::unique_ptr<QTranslator> m_qtTranslator;
};

} // namespace korvane
