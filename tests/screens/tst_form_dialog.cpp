/*
 * Drives a form dialog and a confirmation box through the event loop and checks what their
 * coroutines answer. Both submit tests open a dialog and start the submit while a single-shot
 * timer still holds the request back. They look at the dialog or close it in that gap, then start
 * the timer and wait for the returned text. An empty text means success, anything else is the
 * given prefix followed by the request's error. The confirmation test needs no timer: a button
 * press or a rejection ends the wait.
 */
#include "ui/form_dialog.h"

#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace korvane;

namespace {

struct Answer {
    bool accepted = false;
    QString error;
    bool ok() const { return accepted; }
};

// A request that answers when the gate fires, so the test can look at the dialog meanwhile.
QCoro::Task<Answer> answerWhen(QTimer *gate, Answer answer)
{
    // The gate is borrowed by pointer, so it has to outlive the task, while the answer is copied
    // into the coroutine. The tests start the timer only after this await is reached, so its one
    // timeout cannot be missed.
    co_await qCoro(gate, &QTimer::timeout);
    co_return answer;
}

// The dialog has no parent, so nothing cleans it up by itself. It goes when it closes, and the
// refused case, where it stays open, deletes it by hand.
FormDialog *openForm()
{
    auto *dialog = new FormDialog(QStringLiteral("Add Thing"), nullptr);
    dialog->addField(QStringLiteral("Name"), new QLineEdit(dialog));
    dialog->addButtons();
    dialog->open();
    return dialog;
}

} // namespace

class TestFormDialog : public QObject {
    Q_OBJECT
private slots:
    void submitKeepsSaveOffUntilTheAnswer_data();
    void submitKeepsSaveOffUntilTheAnswer();
    void submitSurvivesTheDialogClosingMeanwhile();
    void confirmDestructiveIsTrueOnlyForTheAction_data();
    void confirmDestructiveIsTrueOnlyForTheAction();
};

void TestFormDialog::submitKeepsSaveOffUntilTheAnswer_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("taken") << true << QString();
    QTest::newRow("refused") << false << QStringLiteral("Error: name taken");
}

void TestFormDialog::submitKeepsSaveOffUntilTheAnswer()
{
    QFETCH(bool, accepted);
    QFETCH(QString, expected);
    QPointer<FormDialog> dialog = openForm();
    QTimer gate;
    gate.setSingleShot(true);
    auto task =
        FormDialog::submit(dialog, answerWhen(&gate, {accepted, QStringLiteral("name taken")}),
                           QStringLiteral("Error: "));
    QVERIFY(!dialog->saveButton()->isEnabled());
    // The timeout is delivered by the event loop, which first runs inside waitFor, so the check
    // above saw the button while the request was still pending.
    gate.start(0);
    QCOMPARE(QCoro::waitFor(std::move(task)), expected);
    // deleteLater takes effect only when control returns to a suitable event loop, so deferred
    // deletions are flushed here before the pointer is tested.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (accepted) {
        QVERIFY(!dialog); // closed on success, and gone with its fields
        return;
    }
    // A refusal keeps what was typed, says why, and lets the user try again.
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogError"))->text(), expected);
    QVERIFY(dialog->saveButton()->isEnabled());
    delete dialog;
}

void TestFormDialog::submitSurvivesTheDialogClosingMeanwhile()
{
    QPointer<FormDialog> dialog = openForm();
    QTimer gate;
    gate.setSingleShot(true);
    auto task = FormDialog::submit(dialog, answerWhen(&gate, {false, QStringLiteral("offline")}),
                                   QStringLiteral("Error: "));
    // Rejects while submit is still suspended, so the coroutine resumes with its dialog already
    // destroyed.
    dialog->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!dialog);
    gate.start(0);
    // The page still hears of the refusal, to tell it elsewhere.
    QCOMPARE(QCoro::waitFor(std::move(task)), QStringLiteral("Error: offline"));
}

void TestFormDialog::confirmDestructiveIsTrueOnlyForTheAction_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("action") << QStringLiteral("Void Invoice") << true;
    QTest::newRow("cancel") << QStringLiteral("Cancel") << false;
    // An empty name stands for closing the dialog without pressing either button.
    QTest::newRow("closed") << QString() << false;
}

void TestFormDialog::confirmDestructiveIsTrueOnlyForTheAction()
{
    QFETCH(QString, press);
    QFETCH(bool, confirmed);
    QWidget page;
    auto task =
        confirmDestructive(&page, QStringLiteral("voidConfirm"), QStringLiteral("Void Invoice"),
                           QStringLiteral("Sure?"), QStringLiteral("Void Invoice"));
    // Found before any waiting: the coroutine runs as far as its first suspension when called, and
    // by then the dialog is shown under the page.
    auto *dialog = page.findChild<QDialog *>(QStringLiteral("voidConfirm"));
    QVERIFY(dialog && dialog->isVisible());
    if (press.isEmpty())
        dialog->reject();
    else
        dialog->findChild<QPushButton *>(QStringLiteral("dialogButton:") + press)->click();
    QCOMPARE(QCoro::waitFor(std::move(task)), confirmed);
}

QTEST_MAIN(TestFormDialog)
#include "tst_form_dialog.moc"
