// page-gallery OUTDIR: renders every page that exists, with fixture data, offscreen at
// 1280x800, to one PNG per page named after the page's class.
#include "admin_gallery.h"
#include "app/app_services.h"
#include "app/korvane_app.h"
#include "app/main_menu.h"
#include "areas/account/login_screen.h"
#include "areas/account/register_user_screen.h"
#include "books_gallery.h"
#include "cashbook_gallery.h"
#include "clerk_gallery.h"
#include "core/log.h"
#include "currency_gallery.h"
#include "day_close_gallery.h"
#include "deposits_gallery.h"
#include "invoice_pages_gallery.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "receipt_gallery.h"
#include "settings_gallery.h"
#include "slips_gallery.h"
#include "statements_gallery.h"
#include "store/box/local_store_service.h"
#include "student_pages_gallery.h"
#include "ui/navigator.h"
#include "ui/placeholder_screen.h"
#include "ui/role_guard.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace korvane;

namespace {

class Gallery {
public:
    Gallery(KorvaneApp &app, QString outDir) : m_app(app), m_out(std::move(outDir)) {}

    bool save(const QString &name)
    {
        QTest::qWait(30);
        QCoreApplication::processEvents();
        const QString path = QDir(m_out).filePath(name + QStringLiteral(".png"));
        const bool ok = m_app.grab().save(path);
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
        m_ok = m_ok && ok;
        return ok;
    }
    bool saveWidget(const QString &name, QWidget *widget)
    {
        QTest::qWait(30);
        QCoreApplication::processEvents();
        const QString path = QDir(m_out).filePath(name + QStringLiteral(".png"));
        const bool ok = widget->grab().save(path);
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
        m_ok = m_ok && ok;
        return ok;
    }
    // The window with `menu` dropped from its bar, drawn where it opens.
    bool saveWithMenu(const QString &name, QMenu *menu)
    {
        QMenuBar *bar = m_app.menuBar();
        const QRect at = bar->actionGeometry(menu->menuAction());
        menu->popup(bar->mapToGlobal(at.bottomLeft()));
        QTest::qWait(30);
        QImage shot = m_app.grab().toImage();
        {
            QPainter p(&shot);
            p.drawPixmap(bar->mapTo(&m_app, at.bottomLeft()), menu->grab());
        }
        menu->hide();
        const QString path = QDir(m_out).filePath(name + QStringLiteral(".png"));
        const bool ok = shot.save(path);
        std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
        m_ok = m_ok && ok;
        return ok;
    }
    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }

private:
    KorvaneApp &m_app;
    QString m_out;
    bool m_ok = true;
};

QUrl unreachableUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fputs("usage: page-gallery OUTDIR\n", stderr);
        return 2;
    }
    const QString outDir = args.at(1);
    QDir().mkpath(outDir);

    // Fixture services: a private documents folder, secrets in memory, no server.
    QTemporaryDir temp;
    qputenv("KORVANE_DOCUMENTS_DIR", temp.path().toUtf8());
    qputenv("KORVANE_DATA_DIR", temp.path().toUtf8());
    setLogSink([](const QString &) {});
    AppConfig config;
    config.baseUrl = unreachableUrl();
    MemorySecureStore secureStore;
    LocalStoreService localStore(temp.path(), config.seedAccounts);
    localStore.init();
    ConnectivityService connectivity(nullptr);
    ApiService api(config, secureStore, localStore, connectivity);

    Navigator::setAnimationsEnabled(false);
    KorvaneApp app(AppServices{api});
    app.resize(1280, 800);
    app.show();
    app.start();
    Navigator &nav = app.navigator();
    Gallery gallery(app, outDir);

    // The sign-in page, empty, busy and with each kind of message.
    auto *login = qobject_cast<LoginScreen *>(nav.current());
    gallery.save(QStringLiteral("LoginScreen"));
    const QList<std::pair<QString, QString>> messages = {
        {QStringLiteral("success"), QStringLiteral("Login successful")},
        {QStringLiteral("warning"), QStringLiteral("Backend not available, signed in offline")},
        {QStringLiteral("offline"),
         QStringLiteral("Login failed: Exception: Cannot connect to server and no offline "
                        "credentials found. Please contact your system administrator for "
                        "credentials")},
        {QStringLiteral("error"),
         QStringLiteral("Login failed: Exception: Invalid username or password")},
    };
    for (const auto &[kind, text] : messages) {
        login->setMessage(text);
        gallery.save(QStringLiteral("LoginScreen-") + kind);
    }
    login->setMessage({});
    login->setBusy(true);
    gallery.save(QStringLiteral("LoginScreen-busy"));
    login->setBusy(false);

    // The guard's faces.
    api.roleNotifier().setValue(std::nullopt);
    nav.replaceAllNamed(QStringLiteral("/invoices"));
    gallery.save(QStringLiteral("SignInPromptScreen"));
    api.roleNotifier().setValue(QStringLiteral("bursar"));
    gallery.save(QStringLiteral("UnauthorizedScreen"));

    // A page not built yet, opened from a dashboard so it has a way back; and the toasts.
    nav.replaceAllNamed(QStringLiteral("/clerk_dashboard"));
    nav.push(new PlaceholderScreen(QStringLiteral("Reports")));
    gallery.save(QStringLiteral("PlaceholderScreen"));
    nav.showToast(QStringLiteral("Receipt saved"), ToastKind::Success);
    gallery.save(QStringLiteral("Toast-success"));
    nav.showToast(QStringLiteral("Failed to load students: Connection refused"), ToastKind::Error);
    gallery.save(QStringLiteral("Toast-error"));
    nav.showToast(QStringLiteral("Saved offline — will sync automatically"), ToastKind::Warning);
    gallery.save(QStringLiteral("Toast-warning"));
    nav.toast()->hide();

    galleryReceiptPages(nav, api, [&gallery](const QString &name) { gallery.save(name); });
    // Staff registration over the administrator's dashboard: empty, with each kind of
    // message, and busy.
    const std::optional<QString> roleBefore = api.getRole();
    api.roleNotifier().setValue(QStringLiteral("admin"));
    nav.replaceAllNamed(QStringLiteral("/admin_dashboard"));
    if (auto *guard = qobject_cast<RoleGuard *>(nav.pushNamed(QStringLiteral("/register_user")))) {
        if (auto *reg = qobject_cast<RegisterUserScreen *>(guard->face())) {
            nav.toast()->hide();
            gallery.save(QStringLiteral("RegisterUserScreen"));
            // The button and the message sit below the fold at this height.
            auto *scroll = reg->findChild<QScrollArea *>(QStringLiteral("registerScroll"));
            const auto toBottom = [scroll] {
                QCoreApplication::processEvents();
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            };
            reg->setMessage(QStringLiteral("User registered"));
            toBottom();
            gallery.save(QStringLiteral("RegisterUserScreen-registered"));
            reg->setMessage(RegisterUserScreen::offlineNotice());
            toBottom();
            gallery.save(QStringLiteral("RegisterUserScreen-offline"));
            reg->setMessage(QStringLiteral("Registration failed: 400 {\"detail\":\"password: "
                                           "Ensure this field has at least 6 characters.\"}"));
            toBottom();
            gallery.save(QStringLiteral("RegisterUserScreen-refused"));
            reg->setMessage({});
            reg->setBusy(true);
            toBottom();
            gallery.save(QStringLiteral("RegisterUserScreen-busy"));
            reg->setBusy(false);
        }
    }
    api.roleNotifier().setValue(roleBefore);

    galleryClerkDashboard(nav, app, temp.path(),
                          [&gallery](const QString &name) { gallery.save(name); });

    // The window's menus over the clerk's dashboard and a page opened from it, and Help.
    nav.replaceAllNamed(QStringLiteral("/clerk_dashboard"));
    nav.toast()->hide();
    MainMenu &menu = app.mainMenu();
    for (const char *name : {"fileMenu", "viewMenu", "goMenu", "helpMenu"})
        gallery.saveWithMenu(QStringLiteral("MainMenu-") + QLatin1String(name),
                             app.menuBar()->findChild<QMenu *>(QLatin1String(name)));
    nav.push(new PlaceholderScreen(QStringLiteral("Reports")));
    gallery.saveWithMenu(QStringLiteral("MainMenu-viewMenu-over-a-page"),
                         app.menuBar()->findChild<QMenu *>(QStringLiteral("viewMenu")));
    menu.showAbout();
    menu.showShortcuts();
    for (const char *name : {"aboutDialog", "shortcutsDialog"}) {
        if (auto *dialog = app.findChild<QDialog *>(QLatin1String(name))) {
            gallery.saveWidget(QLatin1String(name), dialog);
            dialog->close();
        }
    }

    // The bursar's dashboard, the register, the student form and the class import.
    renderStudentPages(nav, api, localStore, temp.path(),
                       [&gallery](const QString &name) { gallery.save(name); });

    // Fee setup and invoicing, with the demo school of a server of their own.
    if (!renderInvoicePages(
            nav, temp.path(), [&gallery](const QString &name) { gallery.save(name); },
            [&gallery](const QString &name, QWidget *w) { gallery.saveWidget(name, w); })) {
        std::fputs("invoicing pages not rendered: korvane-server could not be started\n", stderr);
        gallery.fail();
    }

    // The cashbook and expense pages, with a day of records on a server of their own.
    if (!renderCashbookPages(
            nav, temp.path(), [&gallery](const QString &name) { gallery.save(name); },
            [&gallery](const QString &name, QWidget *w) { gallery.saveWidget(name, w); })) {
        std::fputs("cashbook pages not rendered: korvane-server could not be started\n", stderr);
        gallery.fail();
    }

    // The bank-slip upload and the outstanding balances.
    gallerySlipAndOutstandingPages(nav, temp.path(),
                                   [&gallery](const QString &name) { gallery.save(name); });
    // Bank deposits and matching, with the demo school's deposits on a server of their own.
    if (!renderDepositPages(
            nav, temp.path(), [&gallery](const QString &name) { gallery.save(name); },
            [&gallery](const QString &name, QWidget *w) { gallery.saveWidget(name, w); })) {
        std::fputs("deposit pages not rendered: korvane-server could not be started\n", stderr);
        gallery.fail();
    }
    // The day close, with the demo school on a server of its own.
    if (!renderDayClosePages(nav, temp.path(),
                             [&gallery](const QString &name) { gallery.save(name); })) {
        std::fputs("day close pages not rendered: korvane-server could not be started\n", stderr);
        gallery.fail();
    }
    // Settings and sync, the account menu, school settings and the offline/online test.
    renderSettingsPages(
        nav, temp.path(), [&gallery](const QString &name) { gallery.save(name); },
        [&gallery](const QString &name, QWidget *w) { gallery.saveWidget(name, w); });
    // The financial statements of the demo school, each one, and the page without its server.
    if (!renderStatementPages(nav, temp.path(),
                              [&gallery](const QString &name) { gallery.save(name); })) {
        std::fputs("statement pages not rendered: korvane-server could not be started\n", stderr);
        gallery.fail();
    }
    // The administrator's dashboard and the reports page, on a server of their own.
    if (!renderAdminPages(nav, temp.path(),
                          [&gallery](const QString &name) { gallery.save(name); })) {
        std::fputs("administrator pages not rendered: korvane-server could not be started\n",
                   stderr);
        gallery.fail();
    }

    // The books' lock and the audit trail, on a server of their own.
    if (!renderBooksPages(nav, temp.path(),
                          [&gallery](const QString &name) { gallery.save(name); })) {
        std::fputs("closed periods pages not rendered: korvane-server could not be started\n",
                   stderr);
        gallery.fail();
    }

    // The exchange rates and a payment in ZiG, on the demo school's own server.
    if (!renderCurrencyPages(nav, temp.path(),
                             [&gallery](const QString &name) { gallery.save(name); })) {
        std::fputs("currency pages not rendered: korvane-server could not be started\n", stderr);
        gallery.fail();
    }

    setLogSink({});
    return gallery.ok() ? 0 : 1;
}
