// The invoice register against the real korvane-server: figures, filters, mark paid, void and
// the bulk PDF.
#include "screen_fixture.h"

#include "app/navigator.h"
#include "core/invoice_rules.h"
#include "core/json_util.h"
#include "screens/invoices_screen.h"
#include "server/server_process.h"
#include "widgets/alert_dialog.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace korvane;
using namespace korvane::test;

class TestInvoicesScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_server.start(), m_server.output().constData()); }
    void registerFiltersMarksAndExports();

private:
    ServerProcess m_server;
};

void TestInvoicesScreen::registerFiltersMarksAndExports()
{
    Navigator::setAnimationsEnabled(false);
    ServiceFixture fx({}, m_server.baseUrl());
    qputenv("KORVANE_DOCUMENTS_DIR", fx.env.documentsDir().toUtf8());
    QCOMPARE(QCoro::waitFor(fx.api->login(QStringLiteral("bursar"),
                                          ServerProcess::defaultDemoPassword())),
             QStringLiteral("Login successful"));
    Navigator nav;
    nav.resize(1000, 800);
    nav.push(new Page(QStringLiteral("Root")));
    auto *page = new InvoicesScreen(*fx.api);
    nav.push(page);
    nav.show();
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 10000);
    const int total = page->allInvoices().size();
    QVERIFY(total >= 3);
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("statTotal"))->text().toInt(), total);
    if (qEnvironmentVariableIsSet("KORVANE_GRAB")) {
        QTest::qWait(200);
        page->grab().save(QStringLiteral("/tmp/inv/invoices.png"));
    }

    // Search by part of an admission number.
    const QJsonObject first = page->shownInvoices().first();
    const QString adm = jsonText(first.value(QLatin1String("admission_number")));
    auto *search = page->findChild<QLineEdit *>(QStringLiteral("searchField"));
    if (adm.size() > 2) {
        search->setText(adm.mid(1));
        QVERIFY(!page->shownInvoices().isEmpty());
        for (const QJsonObject &inv : page->shownInvoices())
            QVERIFY(jsonText(inv.value(QLatin1String("admission_number"))).contains(adm.mid(1)) ||
                    jsonText(inv.value(QLatin1String("student_name"))).contains(adm.mid(1)) ||
                    jsonText(inv.value(QLatin1String("invoice_number"))).contains(adm.mid(1)));
        search->clear();
    }

    // Mark the first pending one paid; void another.
    QJsonObject pending, other;
    for (const QJsonObject &inv : page->shownInvoices()) {
        if (pending.isEmpty() && invoiceCanBeMarkedPaid(inv))
            pending = inv;
        else if (other.isEmpty() && invoiceCanBeVoided(inv) && invoiceCanBeMarkedPaid(inv))
            other = inv;
    }
    QVERIFY(!pending.isEmpty() && !other.isEmpty());
    const int paidBefore = page->findChild<QLabel *>(QStringLiteral("statPaid"))->text().toInt();
    QCoro::waitFor(page->markAsPaid(pending));
    QCOMPARE(nav.toast()->text(), QStringLiteral("Invoice marked as paid"));
    QCOMPARE(page->findChild<QLabel *>(QStringLiteral("statPaid"))->text().toInt(), paidBefore + 1);

    QTimer::singleShot(0, page, [page] {
        page->findChild<AlertDialog *>(QStringLiteral("voidConfirm"))
            ->findChild<QPushButton *>(QStringLiteral("dialogButton:Void Invoice"))
            ->click();
    });
    QCoro::waitFor(page->voidInvoice(other));
    QCOMPARE(nav.toast()->text(), QStringLiteral("Invoice voided"));
    auto *status = page->findChild<QComboBox *>(QStringLiteral("statusFilter"));
    status->setCurrentIndex(4); // Void
    QVERIFY(page->shownInvoices().size() >= 1);

    // Bulk PDF of the shown ones: one page each.
    const int shown = page->shownInvoices().size();
    const QString path = QCoro::waitFor(page->bulkExportToPDF());
    QVERIFY(!path.isEmpty());
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {path});
    info.waitForFinished(20000);
    QVERIFY(QString::fromUtf8(info.readAllStandardOutput())
                .contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\b").arg(shown))));
    auto *done = page->findChild<AlertDialog *>(QStringLiteral("bulkDoneDialog"));
    QVERIFY(done);
    done->close();

    // A filter that leaves nothing hides the export action.
    search->setText(QStringLiteral("no invoice is called this"));
    QVERIFY(!page->findChild<QToolButton *>(QStringLiteral("bulkExportAction"))->isVisibleTo(page));
}

QTEST_MAIN(TestInvoicesScreen)
#include "tst_invoices_screen.moc"
