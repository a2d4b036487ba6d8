#pragma once

#include "areas/receipts/void_requests_screen.h"
#include "ui/alert_dialog.h"

#include <QCoroTask>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace korvane::test {

// Answers the reason dialog a page is about to open: `reason` typed (blank: left so), then
// `button` pressed when it can be, else Cancel; whether it could be goes to `enabled`.
inline void answerReason(QWidget *page, const QString &reason, const QString &button, bool *enabled)
{
    QTimer::singleShot(0, page, [=] {
        auto *dialog = page->findChild<QDialog *>(QStringLiteral("reasonDialog"));
        QVERIFY(dialog);
        dialog->findChild<QLineEdit *>(QStringLiteral("reasonField"))->setText(reason);
        auto *b = dialog->findChild<QPushButton *>(QStringLiteral("dialogButton:") + button);
        *enabled = b->isEnabled();
        if (qEnvironmentVariableIsSet("KORVANE_GRAB"))
            dialog->grab().save(QStringLiteral("/tmp/v/reason_dialog.png"));
        if (b->isEnabled())
            b->click();
        else
            dialog->findChild<QPushButton *>(QStringLiteral("dialogButton:Cancel"))->click();
    });
}

// Approves the void request listed at `row`, saying yes to the page's question first.
inline void approveVoidRequest(korvane::VoidRequestsScreen *page, int row)
{
    QTimer::singleShot(0, page, [page] {
        auto *confirm = page->findChild<korvane::AlertDialog *>(QStringLiteral("approveConfirm"));
        QVERIFY(confirm);
        confirm->findChild<QPushButton *>(QStringLiteral("dialogButton:Approve"))->click();
    });
    QCoro::waitFor(page->approve(row));
}

// Whether the page's widget `name` is shown, and the text of its label `name` when shown.
inline bool shown(QWidget *page, const char *name)
{
    auto *w = page->findChild<QWidget *>(QLatin1String(name));
    return w && w->isVisibleTo(page);
}

inline QString labelText(QWidget *page, const char *name)
{
    auto *l = page->findChild<QLabel *>(QLatin1String(name));
    return l && l->isVisibleTo(page) ? l->text() : QString();
}

} // namespace korvane::test
