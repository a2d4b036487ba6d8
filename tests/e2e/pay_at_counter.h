#pragma once

#include "screens/add_receipt_screen.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace korvane::test {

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
}

} // namespace korvane::test
