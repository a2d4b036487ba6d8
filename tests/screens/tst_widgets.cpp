#include "widgets/progress_dialog.h"

#include <QTest>

using namespace korvane;

class TestWidgets : public QObject {
    Q_OBJECT
private slots:
    void progressDialogCannotBeDismissed();
};

void TestWidgets::progressDialogCannotBeDismissed()
{
    ProgressDialog dialog(QStringLiteral("Generating invoices..."));
    dialog.open();
    QVERIFY(dialog.isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    dialog.finish();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
