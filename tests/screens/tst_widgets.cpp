/*
 * Checks shared widgets for behaviour that is easy to lose: a progress dialog that resists
 * closing, form boxes that ignore the wheel until focused, a date range question, a sheet that
 * takes the keyboard, and a header styled by the theme. Each test builds its own widgets and
 * drives them with real Qt events or button clicks, then reads back their state. The wheel and
 * header tests run once per row of their _data function. The header test also changes the
 * application's style sheet, which the whole process shares, and puts it back.
 */
#include "screen_fixture.h"

#include "areas/account/register_user_screen.h"
#include "areas/students/add_student_screen.h"
#include "ui/bottom_sheet.h"
#include "ui/dashboard_header.h"
#include "ui/date_range_dialog.h"
#include "ui/form_combo_box.h"
#include "ui/progress_dialog.h"
#include "ui/theme.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>

using namespace korvane;
using namespace korvane::test;

namespace {

// One notch of the wheel over the middle of `w`; whether `w` took it.
bool turnWheel(QWidget *w)
{
    const QPointF centre(w->width() / 2.0, w->height() / 2.0);
    // An angle of 120 is one notch of an ordinary wheel, and the minus sign turns it towards the
    // user, which moves a combo box to its next entry.
    QWheelEvent wheel(centre, w->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Qt creates events as accepted, so without this an event that nobody handled could pass for
    // one that was taken.
    wheel.setAccepted(false);
    QCoreApplication::sendEvent(w, &wheel);
    return wheel.isAccepted();
}

} // namespace

class TestWidgets : public QObject {
    Q_OBJECT
private slots:
    void progressDialogCannotBeDismissed();
    void formComboBoxesTakeTheWheelOnlyWhenFocused_data();
    void formComboBoxesTakeTheWheelOnlyWhenFocused();
    void dateRangeAnsweredCancelledOrLeft();
    void sheetTakesTheKeyboardAndEscapeClosesIt();
    void dashboardHeaderTakesItsLookFromTheTheme_data();
    void dashboardHeaderTakesItsLookFromTheTheme();
};

void TestWidgets::progressDialogCannotBeDismissed()
{
    ProgressDialog dialog(QStringLiteral("Generating invoices..."));
    dialog.open();
    QVERIFY(dialog.isVisible());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isVisible());
    // close() returns false when the widget refuses the close event, so this covers the window's
    // close button as well as Escape.
    QVERIFY(!dialog.close());
    QVERIFY(dialog.isVisible());
    // finish() is the way out that works, and it ends the dialog as accepted.
    dialog.finish();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestWidgets::formComboBoxesTakeTheWheelOnlyWhenFocused_data()
{
    using MakePage = std::function<QWidget *(ApiService &)>;
    // The column type must match the type fetched in the test. That is why each lambda below is
    // wrapped in MakePage: a bare lambda would go in with a type of its own.
    QTest::addColumn<MakePage>("makePage");
    QTest::addColumn<QString>("comboName");
    QTest::newRow("student form, gender")
        << MakePage([](ApiService &api) { return new AddStudentScreen(api, [] {}); })
        << QStringLiteral("genderField");
    QTest::newRow("registration, role")
        << MakePage([](ApiService &api) { return new RegisterUserScreen(api); })
        << QStringLiteral("registerRole");
}

void TestWidgets::formComboBoxesTakeTheWheelOnlyWhenFocused()
{
    using MakePage = std::function<QWidget *(ApiService &)>;
    QFETCH(MakePage, makePage);
    QFETCH(QString, comboName);
    ServiceFixture fx({}, closedPortUrl());
    // Declared after fx, so the page is destroyed before the API service it was given.
    std::unique_ptr<QWidget> page(makePage(*fx.api));
    page->resize(900, 700);
    page->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.get()));
    auto *combo = page->findChild<QComboBox *>(comboName);
    QVERIFY(combo);
    // With fewer than two entries the index could not move, and the checks on the wheel would
    // prove nothing.
    QVERIFY(combo->count() >= 2);
    combo->setCurrentIndex(0);
    // Showing the window may have put the focus on this very box, so it is taken away before the
    // unfocused case.
    combo->clearFocus();

    // Scrolling the form past the box leaves the choice alone and the wheel to the page.
    QVERIFY(!combo->hasFocus());
    QVERIFY(!turnWheel(combo));
    QCOMPARE(combo->currentIndex(), 0);
    // The wheel does not give it focus either; a click or Tab does, and then it is the box's.
    QVERIFY(!combo->hasFocus());
    // StrongFocus accepts a click or Tab. Qt's WheelFocus, the usual policy of a combo box, would
    // let the first notch take the focus and later ones change the choice.
    QCOMPARE(combo->focusPolicy(), Qt::StrongFocus);
    combo->setFocus(Qt::TabFocusReason);
    // The same notch now belongs to the box and moves it from entry 0 to entry 1.
    QVERIFY(turnWheel(combo));
    QCOMPARE(combo->currentIndex(), 1);
}

// The range asked for: the dates chosen on OK, nothing on Cancel; a page that goes away while
// the question waits takes the dialog with it and the question is never answered (no crash).
void TestWidgets::dateRangeAnsweredCancelledOrLeft()
{
    const QDate from(2026, 1, 1), to(2026, 3, 31), earliest(2020, 1, 1), latest(2030, 1, 1);
    for (const char *answer : {"ok", "cancel", "closed"}) {
        auto *page = new QWidget;
        // The outer optional tells whether the question was answered, the inner one whether a
        // range was chosen. Cancel gives a filled outer with an empty inner; a page that went away
        // leaves the outer empty.
        std::optional<std::optional<std::pair<QDate, QDate>>> got;
        // Kept in a named variable because the coroutine reaches its captures through the lambda
        // object, which must still exist when it resumes.
        auto ask = [&]() -> QCoro::Task<void> {
            got = co_await askDateRange(page, from, to, earliest, latest,
                                        QStringLiteral("yyyy-MM-dd"));
        };
        // Not waited for: it stops at the open dialog, which the code below has to answer.
        ask();
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = page->findChild<QDialog *>(QStringLiteral("rangePicker"))));
        // Only the end date is changed, so OK must return 2026-01-01 to 2026-02-01, with the start
        // as it was passed in.
        dialog->findChild<QDateEdit *>(QStringLiteral("rangeTo"))->setDate(QDate(2026, 2, 1));
        auto *buttons = dialog->findChild<QDialogButtonBox *>();
        // Compared as a string_view, since == on two char pointers would compare addresses.
        if (answer == std::string_view("ok"))
            buttons->button(QDialogButtonBox::Ok)->click();
        else if (answer == std::string_view("cancel"))
            buttons->button(QDialogButtonBox::Cancel)->click();
        else
            delete page;
        if (answer == std::string_view("closed")) {
            // Gives the event loop time to resume the question by mistake, which would fill got or
            // crash.
            QTest::qWait(50);
            QVERIFY(!got.has_value());
            continue;
        }
        QTRY_VERIFY2(got.has_value(), answer);
        if (answer == std::string_view("ok"))
            QCOMPARE(**got, std::pair(from, QDate(2026, 2, 1)));
        else
            QVERIFY2(!got->has_value(), answer);
        // The page has no parent, so it is deleted here. The "closed" round has already deleted
        // its page and skips this line.
        delete page;
    }
}

void TestWidgets::sheetTakesTheKeyboardAndEscapeClosesIt()
{
    QWidget host;
    host.resize(600, 500);
    host.show();
    // Qt reports a focus widget only for the active window, so the host must be active before the
    // sheet opens.
    QApplication::setActiveWindow(&host);
    QVERIFY(QTest::qWaitForWindowActive(&host));
    // A QPointer turns null when its object is deleted, which lets the test see the sheet go
    // without touching freed memory.
    QPointer<BottomSheet> sheet = new BottomSheet(&host);
    auto *edit = new QPushButton(QStringLiteral("Edit"));
    sheet->content()->addWidget(edit);
    sheet->open();
    // Opening the sheet moves the focus to its content without a click.
    QCOMPARE(QApplication::focusWidget(), edit);
    bool dismissed = false;
    connect(sheet, &BottomSheet::dismissed, [&dismissed] { dismissed = true; });
    // Sent to the button and not to the sheet, as a real key would be, so the sheet must handle
    // Escape while its child has the focus.
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(dismissed);
    // The signal comes at once but the deletion may wait for the event loop, hence the retry.
    QTRY_VERIFY(!sheet);
}

void TestWidgets::dashboardHeaderTakesItsLookFromTheTheme_data()
{
    QTest::addColumn<int>("look");
    QTest::addColumn<int>("titlePx");
    QTest::addColumn<QColor>("titleInk");
    QTest::addColumn<QColor>("subtitleInk");
    QTest::newRow("band") << int(DashboardHeader::Look::Band) << type::headerTitle.px
                          << QColor(Qt::white) << QColor(255, 255, 255, 220);
    QTest::newRow("plain") << int(DashboardHeader::Look::Plain) << type::total.px
                           << tone::ink.color() << tone::muted.color();
}

// The header carries no style of its own: a role the theme does not style leaves a white title
// on a white page.
void TestWidgets::dashboardHeaderTakesItsLookFromTheTheme()
{
    QFETCH(int, look);
    QFETCH(int, titlePx);
    QFETCH(QColor, titleInk);
    QFETCH(QColor, subtitleInk);
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    QVERIFY(app);
    const QString sheetBefore = app->styleSheet();
    AppThemes::applyLightTheme(*app);
    // Runs on every way out, including the early return of a failed QCOMPARE, so the theme's style
    // sheet does not leak into later tests.
    const auto restore = qScopeGuard([&] { app->setStyleSheet(sheetBefore); });

    DashboardHeader header(static_cast<DashboardHeader::Look>(look), QStringLiteral("Dashboard"));
    QLabel *subtitle = header.addSubtitle(QStringLiteral("Monday"));
    // The header is never shown, and Qt applies style sheet fonts and colours when a widget is
    // polished, normally at its first show. Without these calls the values read below could be the
    // unstyled ones.
    header.title()->ensurePolished();
    subtitle->ensurePolished();
    // pixelSize() is -1 for a font set in points, so this also fails if the theme's size was not
    // applied.
    QCOMPARE(header.title()->font().pixelSize(), titlePx);
    QCOMPARE(header.title()->palette().color(QPalette::WindowText), titleInk);
    QCOMPARE(subtitle->palette().color(QPalette::WindowText), subtitleInk);
}

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
