#pragma once

#include "areas/receipts/add_receipt_screen.h"
#include "ui/alert_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace korvane::test {

// A payment above what the student owes is asked about first; these days take it. The answer
// is read on the next turn of the event loop, when the save starts.
inline void takeOverpaymentIfAsked(AddReceiptScreen *page)
{
    auto *ask = page->findChild<AlertDialog *>(QStringLiteral("overpaymentDialog"));
    if (!ask)
        return;
    ask->findChild<QPushButton *>(QStringLiteral("dialogButton:Take it"))->click();
    for (int turn = 0; turn < 100 && !page->isSaving(); ++turn)
        QCoreApplication::processEvents();
}

// On an open receipt form whose students are loaded: picks the student listed at `row`, ticks
// tuition with `amount` and presses Save.
inline void payTuition(AddReceiptScreen *page, int row, const QString &amount)
{
    page->openStudentPicker();
    auto *list = page->picker()->list();
    list->setCurrentRow(row);
    emit list->itemActivated(list->currentItem());
    page->findChild<QCheckBox *>(QStringLiteral("fee_TUITION"))->setChecked(true);
    page->findChild<QLineEdit *>(QStringLiteral("amount_TUITION"))->setText(amount);
    page->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    takeOverpaymentIfAsked(page);
}

} // namespace korvane::test
