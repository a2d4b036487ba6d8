/*
 * Walks through the banking pages as the bursar: the deposit list, the banks, the new-deposit
 * dialog, the matching of one deposit, an empty range and a failed load. The deposit list stays
 * open beneath the others throughout, and its filters also serve to find the deposit to match.
 * Steps that lack their data or dialog are skipped without changing the result, which tells only
 * whether the login worked once the server has started. The server is killed near the end because
 * every earlier step depends on it.
 */
#include "deposits_gallery.h"
#include "gallery_server.h"

#include "areas/banking/add_deposit_dialog.h"
#include "areas/banking/bank_deposits_screen.h"
#include "areas/banking/banks_management_screen.h"
#include "areas/banking/deposit_detail_screen.h"
#include "core/deposits.h"
#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace korvane;
using namespace korvane::gallery;

bool korvane::renderDepositPages(Navigator &nav, const QString &tempDir,
                                 const std::function<void(const QString &)> &save,
                                 const std::function<void(const QString &, QWidget *)> &saveWidget)
{
    const QString root = QDir(tempDir).filePath(QStringLiteral("deposits"));
    DemoOffice office(root);
    if (!office.started)
        return false;
    QProcess &server = office.server;
    ApiService &api = office.api;
    const bool ok = QCoro::waitFor(api.login(QStringLiteral("bursar"), demoPassword)).ok();
    if (ok) {
        nav.toast()->hide();
        auto *list = new BankDepositsScreen(api);
        nav.push(list);
        waitUntil([list] { return !list->isLoading(); });
        nav.toast()->hide();
        save(QStringLiteral("BankDepositsScreen"));

        // The banks, each with the currency it keeps, and a new one set to ZiG.
        auto *banks = new BanksManagementScreen(api);
        nav.push(banks);
        waitUntil([banks] { return !banks->isLoading(); });
        nav.toast()->hide();
        save(QStringLiteral("BanksManagementScreen"));
        // No dialog means no picture. It is rejected afterwards, so the new bank is not confirmed.
        if (BankEditDialog *dialog = banks->showAddEditDialog()) {
            dialog->nameField()->setText(QStringLiteral("CBZ ZiG Account"));
            auto *currency = dialog->findChild<QComboBox *>(QStringLiteral("bankCurrencyField"));
            currency->setCurrentIndex(currency->findData(QStringLiteral("ZWG")));
            QTest::qWait(50);
            saveWidget(QStringLiteral("BankEditDialog-zig"), dialog);
            dialog->reject();
        }
        nav.pop();

        // Filtered by the bank of the first deposit, and by a state none has.
        if (!list->filteredDeposits().isEmpty()) {
            list->setBankFilter(depositBankDisplay(list->filteredDeposits().first()));
            save(QStringLiteral("BankDepositsScreen-bank"));
        }
        // Lifted before the status filter is set, so partly matched deposits of every bank are
        // found, not just those of the bank above.
        list->setBankFilter(QStringLiteral("ALL"));
        list->setStatusFilter(QStringLiteral("PARTIAL"));
        // A copy, which stays valid when the filter is reset on the next line and when the list
        // reloads later.
        const QList<QJsonObject> partial = list->filteredDeposits();
        list->setStatusFilter(QStringLiteral("ALL"));

        // The new-deposit dialog, filled in and refused.
        list->showAddDepositDialog();
        if (auto *dialog = list->findChild<AddDepositDialog *>()) {
            // The dialog loads its banks after opening, and the picture should show them.
            waitUntil([dialog] { return !dialog->isLoadingBanks(); });
            QTest::qWait(50);
            saveWidget(QStringLiteral("AddDepositDialog"), dialog);
            dialog->findChild<QLineEdit *>(QStringLiteral("amountField"))
                ->setText(QStringLiteral("-5"));
            // Called directly with an amount of -5, so the dialog stays open with its refusal
            // showing.
            dialog->saveDeposit();
            QTest::qWait(50);
            saveWidget(QStringLiteral("AddDepositDialog-refused"), dialog);
            dialog->reject();
            QTest::qWait(50);
        }

        // A partly matched deposit, then its suggestion ticked.
        if (!partial.isEmpty()) {
            // Any partly matched deposit will do, so the first is taken. Without one, both
            // pictures of the matching page are left out.
            auto *detail = new DepositDetailScreen(api, partial.first());
            nav.push(detail);
            waitUntil([detail] { return !detail->isLoading(); });
            nav.toast()->hide();
            save(QStringLiteral("DepositDetailScreen"));
            QCoro::waitFor(detail->suggest());
            auto *scroll = detail->findChild<QScrollArea *>();
            // The note sits in the match bar, outside the column: scroll to the list itself.
            auto *available = detail->findChild<QWidget *>(QStringLiteral("availableReceipts"));
            if (scroll && available) {
                // Lets the layout catch up with the suggestion first; otherwise the position
                // measured below would be the old one.
                QCoreApplication::processEvents();
                // Leaves 60 pixels above the list: at y = 700 the bar goes to 640. The scroll bar
                // limits the value to its range, so a list at y = 40 gives 0, not -20.
                scroll->verticalScrollBar()->setValue(
                    available->mapTo(scroll->widget(), QPoint()).y() - 60);
            }
            save(QStringLiteral("DepositDetailScreen-suggested"));
            closePage(nav);
            // The list may load again when the page above it closes, so it is left to finish
            // before its range changes.
            waitUntil([list] { return !list->isLoading(); });
        }

        // An empty range.
        list->setRange(QDate(2020, 1, 1), QDate(2020, 1, 31));
        waitUntil([list] { return !list->isLoading(); });
        save(QStringLiteral("BankDepositsScreen-empty"));

        // The server gone.
        server.kill();
        server.waitForFinished(5000);
        // The page does not notice by itself that the server has gone, so a load is requested. The
        // range is still January 2020.
        list->loadDeposits();
        waitUntil([list] { return !list->isLoading(); });
        save(QStringLiteral("BankDepositsScreen-failed"));
        closePage(nav);
        nav.toast()->hide();
    }
    // Reached with the server running when the login failed and the block above was skipped.
    if (server.state() != QProcess::NotRunning) {
        server.kill();
        server.waitForFinished(5000);
    }
    return ok;
}
