/*
 * Draws the exchange rates page with an import preview, the receipt entry page taking ZWG, and the
 * detail of a ZWG receipt, all over one DemoOffice. The bursar is signed in for the rates and the
 * clerk for the receipts, so the order of the logins shapes what each page is given. A failed
 * login returns false just as a failed start does, though pictures saved before it remain.
 */
#include "currency_gallery.h"
#include "gallery_server.h"

#include "areas/account/exchange_rate_models.h"
#include "areas/account/exchange_rates_screen.h"
#include "areas/receipts/add_receipt_screen.h"
#include "areas/receipts/receipt_detail_screen.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using namespace korvane;
using namespace korvane::gallery;

bool korvane::renderCurrencyPages(Navigator &nav, const QString &tempDir,
                                  const std::function<void(const QString &)> &save)
{
    DemoOffice office(QDir(tempDir).filePath(QStringLiteral("currency")));
    if (!office.started)
        return false;
    ApiService &api = office.api;
    const QString root = QDir(tempDir).filePath(QStringLiteral("currency"));
    if (!QCoro::waitFor(api.login(QStringLiteral("bursar"), demoPassword)).ok())
        return false;
    // Hidden so that a message from signing in does not cover part of the picture.
    nav.toast()->hide();

    auto *rates = new ExchangeRatesScreen(api);
    nav.push(rates);
    waitUntil([rates] { return !rates->isLoading() && rates->historyModel()->rowCount() > 0; });
    QTest::qWait(300);
    save(QStringLiteral("ExchangeRatesScreen"));

    // A published list: two days new, one differing from what is recorded, two refused.
    const QDate today = QDate::currentDate();
    // The last two rows stand apart from the others: one has a rate of 0, the other a date written
    // day first instead of in ISO form.
    const QString csv =
        QStringLiteral("date,rate,source\n%1,26.10,RBZ interbank\n%2,26.12\n"
                       "%3,30.00\n%4,0\n31/12/2026,26.2\n")
            .arg(today.addDays(-120).toString(Qt::ISODate),
                 today.addDays(-119).toString(Qt::ISODate), today.addDays(-1).toString(Qt::ISODate),
                 today.addDays(-118).toString(Qt::ISODate));
    const QString path = root + QStringLiteral("/published_rates.csv");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(csv.toUtf8());
    // QFile buffers its writes, so the file is closed before `previewFile` reads it.
    f.close();
    rates->previewFile(path);
    QTest::qWait(300);
    save(QStringLiteral("ExchangeRatesScreen-import"));
    closePage(nav);

    // The clerk takes ZiG.
    if (!QCoro::waitFor(api.login(QStringLiteral("clerk"), demoPassword)).ok())
        return false;
    nav.toast()->hide();
    ReceiptClient client(api);
    // The page holds on to the client and the queue, both locals here, so it has to be closed
    // before this function returns.
    SyncManager queue(&client, nullptr);
    auto *entry = new AddReceiptScreen(api, client, &queue);
    nav.push(entry);
    auto *currency = entry->findChild<QComboBox *>(QStringLiteral("tenderCurrency"));
    // The steps below pick the first student and look up ZWG, so both lists must be filled first,
    // and a rate must be in force.
    waitUntil([entry, currency] {
        return !entry->students().isEmpty() && currency->count() > 1 &&
               entry->rateInForce().rate.has_value();
    });
    entry->openStudentPicker();
    entry->picker()->list()->setCurrentRow(0);
    // Setting the row in code only moves the selection. `itemActivated` is emitted by hand to
    // stand for the user's choice.
    emit entry->picker()->list()->itemActivated(entry->picker()->list()->currentItem());
    entry->findChild<QCheckBox *>(QStringLiteral("fee_TUITION"))->setChecked(true);
    entry->findChild<QLineEdit *>(QStringLiteral("amount_TUITION"))->setText(QStringLiteral("100"));
    currency->setCurrentIndex(currency->findData(QStringLiteral("ZWG")));
    // QComboBox emits `activated` only for a user's action, not for `setCurrentIndex`.
    emit currency->activated(currency->currentIndex());
    QTest::qWait(300);
    save(QStringLiteral("AddReceiptScreen-zig"));
    closePage(nav);

    // A receipt of the demo school taken in ZiG.
    for (const QJsonValue &v :
         orEmpty(QCoro::waitFor(api.readList(QStringLiteral("/api/receipts/"))))) {
        // Only the first ZWG receipt is drawn. If there is none, the picture is left out and the
        // result is still true.
        if (v.toObject().value(QStringLiteral("currency")).toString() != QLatin1String("ZWG"))
            continue;
        nav.push(new ReceiptDetailScreen(v.toObject()));
        QTest::qWait(300);
        save(QStringLiteral("ReceiptDetailScreen-zig"));
        closePage(nav);
        break;
    }
    return true;
}
