/*
 * Draws the fee and invoice pages with real data: it starts a demo server of its own, signs in,
 * opens one page after another on the navigator and hands each to the caller's callbacks for
 * saving. Every page follows the same course of push, wait until loaded, save and close. The
 * invoice register stays open underneath while the preview and the generation page are drawn,
 * because both are reached through it. Closing follows the order of the page stack, so a push
 * added here needs its own closePage().
 */
#include "invoice_pages_gallery.h"
#include "gallery_server.h"

#include "areas/fees/fee_categories_screen.h"
#include "areas/fees/fee_types_screen.h"
#include "areas/invoices/add_invoice_screen.h"
#include "areas/invoices/basic_invoices_screen.h"
#include "areas/invoices/invoice_generation_screen.h"
#include "areas/invoices/invoice_preview_screen.h"
#include "areas/invoices/invoices_screen.h"
#include "core/invoice_generation_rules.h"
#include "core/json_util.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/school_letterhead.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace korvane;
using namespace korvane::gallery;

// Returns false only when the server does not start or the login fails. A page that is still
// loading when its wait runs out is saved as it stands. `save` gets just a name, while
// `saveWidget` also gets the widget to draw.
bool renderInvoicePages(Navigator &nav, const QString &tempDir,
                        const std::function<void(const QString &)> &save,
                        const std::function<void(const QString &, QWidget *)> &saveWidget)
{
    const QString root = QDir(tempDir).filePath(QStringLiteral("invoicing"));
    QDir().mkpath(root + QStringLiteral("/server"));
    QDir().mkpath(root + QStringLiteral("/documents"));
    QProcess server;
    const quint16 port = startServer(server, root + QStringLiteral("/server"));
    if (port == 0)
        return false;

    AppConfig config;
    config.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    MemorySecureStore secureStore;
    LocalStoreService localStore(root + QStringLiteral("/documents"), {});
    localStore.init();
    ConnectivityService connectivity(nullptr);
    // The pages below are handed this local object, so they all have to be closed before the
    // function returns.
    ApiService api(config, secureStore, localStore, connectivity);
    if (!QCoro::waitFor(api.login(QStringLiteral("bursar"), demoPassword)).ok()) {
        server.terminate();
        server.waitForFinished(5000);
        return false;
    }
    // Hidden here and again further down so that a passing message does not end up in the next
    // picture.
    nav.toast()->hide();
    // As the background sync does: the documents are headed with the demo school's details.
    QCoro::waitFor(refreshSchool(api));

    auto *feeTypes = new FeeTypesScreen(api);
    nav.push(feeTypes);
    waitUntil([feeTypes] { return !feeTypes->isLoading(); });
    save(QStringLiteral("FeeTypesScreen"));
    closePage(nav);

    auto *categories = new FeeCategoriesScreen(api);
    nav.push(categories);
    waitUntil([categories] { return !categories->isLoading(); });
    save(QStringLiteral("FeeCategoriesScreen"));
    closePage(nav);

    auto *register_ = new InvoicesScreen(api);
    nav.push(register_);
    // The list and its sums load separately, and the picture needs both.
    waitUntil([register_] { return !register_->isLoading() && !register_->isSumming(); });
    save(QStringLiteral("InvoicesScreen"));
    // The preview of the first invoice in the register, as the register opens it.
    const QJsonObject first = register_->shownInvoices().value(0);
    const auto full = QCoro::waitFor(api.getInvoice(jsonText(first.value(QLatin1String("id")))));
    // Without a full invoice only the preview picture is left out; the run goes on.
    if (full) {
        nav.push(new InvoicePreviewScreen(*full));
        save(QStringLiteral("InvoicePreviewScreen"));
        closePage(nav);
    }

    // Generation: as opened, then composed for one student, then for a grade.
    register_->findChild<QPushButton *>(QStringLiteral("generateInvoiceButton"))->click();
    // The click is expected to have put the page on the navigator already. If another page is on
    // top, the cast gives null and all the generation pictures are skipped.
    auto *generation = qobject_cast<InvoiceGenerationScreen *>(nav.current());
    if (generation) {
        waitUntil([generation] {
            return !generation->isLoadingFeeTypes() && !generation->isLoadingStudents();
        });
        nav.toast()->hide();
        save(QStringLiteral("InvoiceGenerationScreen-new"));
        const QJsonObject student = generation->students().at(3).toObject();
        generation->selectStudent(jsonText(student.value(QLatin1String("id"))));
        // Two lines are added first because the updates below address them by index, 0 and 1.
        generation->addLineItem();
        generation->addLineItem();
        generation->updateLineItem(
            0, withFeeType(generation->form().lines.at(0), generation->feeTypes().value(0)));
        // A changed copy of the line, which has no effect on the form until updateLineItem() puts
        // it back. The quantity of 2 makes this line's amount differ from its unit price.
        InvoiceLine levy =
            withFeeType(generation->form().lines.at(1), generation->feeTypes().value(1));
        levy.quantity = 2;
        generation->updateLineItem(1, levy);
        generation->findChild<QPlainTextEdit *>(QStringLiteral("notesField"))
            ->setPlainText(QStringLiteral("Second term fees"));
        save(QStringLiteral("InvoiceGenerationScreen"));
        if (auto *scroll = generation->findChild<QScrollArea *>()) {
            // The page is taller than the view, so its lower end gets a picture of its own.
            // Scrolling back to 0 lets the later pictures start at the top again.
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            save(QStringLiteral("InvoiceGenerationScreen-totals"));
            scroll->verticalScrollBar()->setValue(0);
        }

        generation->previewInvoice();
        save(QStringLiteral("InvoicePreviewScreen-generation"));
        // Takes away only the preview; the generation page is on top again with its form intact.
        closePage(nav);

        generation->setMode(GenerationMode::Grade);
        // Changing the mode can load the students anew, so the grade is chosen after that has
        // ended.
        waitUntil([generation] { return !generation->isLoadingStudents(); });
        generation->selectGrade(generation->grades().value(2));
        generation->addLineItem();
        // Index 2 is the line just added: the two lines composed for the single student are still
        // in the form after the change of mode.
        generation->updateLineItem(
            2, withFeeType(generation->form().lines.at(2), generation->feeTypes().value(2)));
        generation->setSeparateInvoices(true);
        // Widgets that these changes replaced and left for deferred deletion are removed now, so
        // that they cannot show in the picture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        nav.toast()->hide();
        save(QStringLiteral("InvoiceGenerationScreen-grade"));

        // A refusal: a grade with no students.
        generation->selectGrade(QStringLiteral("12"));
        generation->generateInvoices();
        AlertDialog *failed = nullptr;
        // The dialog appears only once the generation has failed, so each round looks for it
        // again. If it is never found, `failed` stays null and its picture is skipped.
        waitUntil([&] {
            failed = generation->findChild<AlertDialog *>(QStringLiteral("generationFailedDialog"));
            return failed && failed->isVisible();
        });
        if (failed) {
            QTest::qWait(50);
            saveWidget(QStringLiteral("InvoiceGenerationScreen-failed"), failed);
            // Dismissed through its own button, and the short wait after it lets the closing run
            // before the page beneath is deleted.
            failed->findChild<QPushButton *>(QStringLiteral("dialogButton:Close"))->click();
        }
        QTest::qWait(50);
        closePage(nav);
    }
    // This closes the register, open since before the preview; `register_` must not be used from
    // here on.
    closePage(nav);

    auto *basic = new BasicInvoicesScreen(api);
    nav.push(basic);
    // An empty list looks the same as one still loading, so a school without invoices would cost
    // the whole wait and then be saved empty.
    waitUntil([basic] { return !basic->invoices().isEmpty(); });
    save(QStringLiteral("BasicInvoicesScreen"));
    nav.push(new AddInvoiceScreen(api, {}));
    save(QStringLiteral("AddInvoiceScreen"));
    // Two pages are open at this point: the first call closes the add page, the second the list
    // below it.
    closePage(nav);
    closePage(nav);

    nav.toast()->hide();
    server.terminate();
    server.waitForFinished(5000);
    return true;
}
