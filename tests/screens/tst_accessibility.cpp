// What a screen reader finds on the pages a payment goes through: every control it can reach
// has a name, and no name is read out with a decorative emoji in it. And where the keyboard
// starts on a page, so that what is typed before a click is not lost or sent to a button.
#include "screen_fixture.h"

#include "app/clerk_pages.h"
#include "areas/account/login_screen.h"
#include "areas/dashboards/admin_dashboard.h"
#include "areas/dashboards/bursar_dashboard.h"
#include "areas/dashboards/clerk_dashboard.h"
#include "areas/receipts/add_receipt_screen.h"
#include "areas/students/add_student_screen.h"
#include "areas/students/students_screen.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"

#include <QAccessible>
#include <QCheckBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Builds a student in the shape the scripted server answers with: the id is a number and the grade
// a string. The receipt dialog test passes the same object straight to the dialog, so both uses
// have to agree on these keys.
QJsonObject student(int id, const QString &surname, const QString &first, const QString &grade)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("surname"), surname},
                       {QStringLiteral("first_name"), first},
                       {QStringLiteral("grade"), grade}};
}

// A school with a few students and nothing else recorded.
void serve(ServiceFixture &fx)
{
    // The branches are tried in order: the student list, then the dashboards by prefix, then
    // everything else. The last answer is a 200 with an empty list, so no read made by a page
    // fails and no error notice gets into the tree being checked.
    fx.server.setHandler([](const ScriptedRequest &r) {
        if (r.path == QLatin1String("/api/students/"))
            return ScriptedResponse::json(
                200, QJsonArray{student(7, QStringLiteral("Moyo"), QStringLiteral("Tariro"),
                                        QStringLiteral("4")),
                                student(12, QStringLiteral("Ncube"), QStringLiteral("Sipho"),
                                        QStringLiteral("7"))});
        // Dashboards are answered with an object and the other paths with a list; an empty object
        // means that no figures are given.
        if (r.path.startsWith(QLatin1String("/api/dashboard/")))
            return ScriptedResponse::json(200, QJsonObject{});
        return ScriptedResponse::json(200, QJsonArray{});
    });
}

// The school's services and a window to show pages in, made active so that keys and focus go
// where they would for a user.
struct Office {
    // The order of these members matters twice. The client is built from fx and sync from the
    // client, and destruction runs backwards, so the window and its pages go before the services
    // they were given. The tests also unpack the struct by position, so adding or moving a member
    // means changing each `auto &[fx, client, sync, nav]`.
    ServiceFixture fx;
    ReceiptClient client{*fx.api};
    SyncManager sync{&client, nullptr};
    Navigator nav;

    // The answers are in place before a test can create a page, so the first request a page sends
    // already finds them.
    Office()
    {
        serve(fx);
        nav.resize(1280, 900);
    }
    // Returns false if the window does not become active in time, so callers wrap it in QVERIFY.
    // Qt reports a focus widget only for the active window, and without this step the focus tests
    // would find none.
    bool show()
    {
        nav.show();
        QApplication::setActiveWindow(&nav);
        return QTest::qWaitForWindowActive(&nav);
    }
};

// The roles a user can act on, and so the ones that need a name. Static text, panes and other
// containers fall to the default and are not judged themselves, but walk() still goes through
// their children.
bool interactive(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::PageTab:
    case QAccessible::Link:
        return true;
    default:
        return false;
    }
}

// Pictographs and dingbats, which a screen reader spells out before the words.
bool hasEmoji(const QString &text)
{
    // The text is turned into whole code points first, because a QString holds a character above
    // U+FFFF as two units. U+1F4B0 is stored as D83D DCB0, and neither half lies in these ranges.
    // A check mark, U+2713, is caught by the second range, while an arrow such as U+2192 passes.
    for (const char32_t c : text.toUcs4())
        if ((c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x2600 && c <= 0x27BF))
            return true;
    return false;
}

// Names a faulty element well enough to find it in the source. Rows of a list or table may have no
// QObject of their own, so those are shown as "(item)" with the object name of the parent that
// holds them.
QString describe(QAccessibleInterface *iface)
{
    const QObject *object = iface->object();
    QString where = object ? QString::fromLatin1(object->metaObject()->className()) +
                                 QLatin1Char(' ') + object->objectName()
                           : QStringLiteral("(item)");
    if (!object && iface->parent() && iface->parent()->object())
        where += QStringLiteral(" in ") + iface->parent()->object()->objectName();
    return QStringLiteral("%1 [role %2] \"%3\"")
        .arg(where)
        .arg(int(iface->role()))
        .arg(iface->text(QAccessible::Name));
}

// Every interactive element shown under `iface` whose name is missing or carries an emoji.
void walk(QAccessibleInterface *iface, QStringList &faults, int depth = 0)
{
    // An invisible element ends the branch, so drawers, menus and pickers are checked only if the
    // test has opened them first. The same goes for the root: a window not yet shown gives an
    // empty list. The depth limit stops the recursion if the tree is very deep or leads back into
    // itself.
    if (!iface || depth > 60 || iface->state().invisible)
        return;
    // A fault does not stop the descent; the children of an unnamed control are still checked, so
    // one run reports the whole page.
    if (interactive(iface->role())) {
        const QString name = iface->text(QAccessible::Name).trimmed();
        if (name.isEmpty() || hasEmoji(name))
            faults.append(describe(iface));
    }
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), faults, depth + 1);
}

// An empty result means that no visible control was at fault. The tests therefore first make sure
// that the rows and panels they care about are really on show.
QStringList unnamed(QWidget *root)
{
    QStringList faults;
    walk(QAccessible::queryAccessibleInterface(root), faults);
    return faults;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test and again before each data row. With the animations off,
    // a push or pop does not leave a page halfway through a transition while its controls or focus
    // are examined.
    void init() { Navigator::setAnimationsEnabled(false); }
    void everyControlHasAName_data();
    void everyControlHasAName();
    void pickerRowsReadNameGradeAndId();
    void firstFocusOnArrival_data();
    void firstFocusOnArrival();
    void comingBackKeepsTheFocusWhereItWas();
    void receiptCreatedTakesEnterAsDone();
    void adminMenuTakesTheKeyboardAndEscapeClosesIt();
};

// The strings are keys for the branches in everyControlHasAName(). A new row needs a branch there,
// since an unknown key falls through to the student form.
void TestAccessibility::everyControlHasAName_data()
{
    QTest::addColumn<QString>("page");
    QTest::newRow("sign-in") << QStringLiteral("login");
    QTest::newRow("clerk dashboard, drawer open") << QStringLiteral("clerk");
    QTest::newRow("bursar dashboard") << QStringLiteral("bursar");
    QTest::newRow("admin dashboard, menu open") << QStringLiteral("admin");
    QTest::newRow("receipt entry, picker open") << QStringLiteral("receipt");
    QTest::newRow("receipt entry, student chosen") << QStringLiteral("receipt chosen");
    QTest::newRow("student form") << QStringLiteral("student");
    QTest::newRow("students") << QStringLiteral("students");
}

void TestAccessibility::everyControlHasAName()
{
    QFETCH(QString, page);
    Office office;
    auto &[fx, client, sync, nav] = office;
    // With a first page already in place, the page under test is pushed into a window that is
    // shown and active.
    nav.push(new Page(QStringLiteral("root")));
    QVERIFY(office.show());

    if (page == QLatin1String("login")) {
        nav.push(new LoginScreen(*fx.api));
    } else if (page == QLatin1String("clerk")) {
        auto *dash = installClerkPages(new ClerkDashboard(*fx.api, &client, &sync));
        nav.push(dash);
        // The tree is read only after loading has ended, so the check covers the filled page
        // rather than its waiting state.
        QTRY_VERIFY(!dash->isLoading());
        // walk() skips what is invisible, so a closed drawer would leave its entries unchecked.
        dash->setDrawerOpen(true);
    } else if (page == QLatin1String("bursar")) {
        auto *dash = new BursarDashboard(*fx.api);
        nav.push(dash);
        QTRY_VERIFY(!dash->isLoading());
    } else if (page == QLatin1String("admin")) {
        auto *dash = new AdminDashboard(*fx.api);
        nav.push(dash);
        QTRY_VERIFY(!dash->isLoading());
        dash->openMenu();
        QTRY_VERIFY(dash->isMenuOpen());
    } else if (page.startsWith(QLatin1String("receipt"))) {
        // One branch serves two rows: "receipt" stops with the picker open, and "receipt chosen"
        // goes on to pick a student.
        auto *entry = new AddReceiptScreen(*fx.api, client, &sync);
        nav.push(entry);
        QTRY_COMPARE(entry->students().size(), 2);
        entry->openStudentPicker();
        QTRY_VERIFY(entry->picker()->isVisible());
        // Two rows have to be there, one for each scripted student, or the walk would pass over an
        // empty picker.
        QCOMPARE(entry->picker()->list()->count(), 2);
        if (page.endsWith(QLatin1String("chosen"))) {
            entry->pickStudent(entry->students().at(0).toObject());
            // The checkboxes are awaited because first() on the next line must not be called on an
            // empty list.
            QTRY_VERIFY(!entry->findChildren<QCheckBox *>().isEmpty());
            entry->findChildren<QCheckBox *>().first()->setChecked(true);
        }
    } else if (page == QLatin1String("students")) {
        auto *students = new StudentsScreen(*fx.api);
        nav.push(students);
        QTRY_VERIFY(!students->isLoading());
        // An empty list would have no rows to judge, so at least one is required.
        QVERIFY(students->listView()->model()->rowCount() > 0);
    } else {
        nav.push(new AddStudentScreen(*fx.api, [] {}));
    }
    // Lets events still queued from the last change be handled before the tree is read. The
    // sign-in page and the student form have no other wait.
    QApplication::processEvents();
    const QStringList faults = unnamed(&nav);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
}

// The row is read as one sentence put together from the student's fields: surname Moyo, first name
// Tariro, grade 4 and id 7 become "Moyo Tariro, Grade 4, ID 7". The order of the rows is compared
// too.
void TestAccessibility::pickerRowsReadNameGradeAndId()
{
    Office office;
    auto *entry = new AddReceiptScreen(*office.fx.api, office.client, &office.sync);
    office.nav.push(entry);
    QVERIFY(office.show());
    QTRY_COMPARE(entry->students().size(), 2);
    entry->openStudentPicker();
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(entry->picker()->list());
    QVERIFY(list);
    QStringList names;
    for (int i = 0; i < list->childCount(); ++i)
        if (list->child(i)->role() == QAccessible::ListItem)
            names << list->child(i)->text(QAccessible::Name);
    QCOMPARE(names, (QStringList{QStringLiteral("Moyo Tariro, Grade 4, ID 7"),
                                 QStringLiteral("Ncube Sipho, Grade 7, ID 12")}));
}

// The second column is the object name of the widget expected to hold the focus, so renaming a
// widget in its screen breaks the row here.
void TestAccessibility::firstFocusOnArrival_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("focused");
    QTest::newRow("sign-in") << QStringLiteral("login") << QStringLiteral("usernameField");
    QTest::newRow("students") << QStringLiteral("students") << QStringLiteral("studentSearch");
    QTest::newRow("student form") << QStringLiteral("student") << QStringLiteral("surnameField");
    QTest::newRow("receipt entry")
        << QStringLiteral("receipt") << QStringLiteral("selectStudentCard");
}

void TestAccessibility::firstFocusOnArrival()
{
    QFETCH(QString, page);
    QFETCH(QString, focused);
    Office office;
    auto &[fx, client, sync, nav] = office;
    nav.push(new Page(QStringLiteral("root")));
    QVERIFY(office.show());
    Page *shown = nullptr;
    if (page == QLatin1String("login"))
        shown = new LoginScreen(*fx.api);
    else if (page == QLatin1String("students"))
        shown = new StudentsScreen(*fx.api);
    else if (page == QLatin1String("student"))
        shown = new AddStudentScreen(*fx.api, [] {});
    else
        shown = new AddReceiptScreen(*fx.api, client, &sync);
    nav.push(shown);
    // The wait ends as soon as some widget has the focus, and the name is then compared once. A
    // page that first puts the focus elsewhere and corrects it later can fail.
    QTRY_VERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
}

void TestAccessibility::comingBackKeepsTheFocusWhereItWas()
{
    Office office;
    auto *students = new StudentsScreen(*office.fx.api);
    office.nav.push(students);
    QVERIFY(office.show());
    auto *add = students->findChild<QPushButton *>(QStringLiteral("addStudentButton"));
    // This button is not where the page puts the focus on arrival, which is the search field. A
    // page that merely repeated its arrival focus on return would fail the comparison below.
    add->setFocus();
    office.nav.push(new Page(QStringLiteral("over")));
    office.nav.pop();
    QTRY_COMPARE(QApplication::focusWidget(), add);
}

void TestAccessibility::receiptCreatedTakesEnterAsDone()
{
    const QJsonObject paid{{QStringLiteral("receipt_number"), QStringLiteral("RCT-000318")},
                           {QStringLiteral("amount"), 120}};
    // The parent is never shown; it owns the dialog and deletes it when the test ends.
    QWidget parent;
    auto *dialog = new ReceiptSummaryDialog(
        student(7, QStringLiteral("Moyo"), QStringLiteral("Tariro"), QStringLiteral("4")), {paid},
        Clock(), &parent);
    dialog->show();
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    auto *print = dialog->findChild<QPushButton *>(QStringLiteral("summaryPrint"));
    auto *done = dialog->findChild<QPushButton *>(QStringLiteral("summaryDone"));
    QCOMPARE(QApplication::focusWidget(), done);
    QVERIFY(done->isDefault());
    // In a QDialog an auto-default button becomes the default as soon as it takes the focus. With
    // this left on, Enter would print after the user had tabbed to Print.
    QVERIFY(!print->autoDefault());
    // Even with the focus moved to Print, Enter is "Done".
    print->setFocus();
    // Print does not act on Return, so the key passes up to the dialog, which presses its default
    // button.
    QTest::keyClick(print, Qt::Key_Return);
    // Accepted tells a press of Done apart from a dialog that was only closed, since that leaves
    // Rejected.
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());
}

void TestAccessibility::adminMenuTakesTheKeyboardAndEscapeClosesIt()
{
    Office office;
    auto *dash = new AdminDashboard(*office.fx.api);
    office.nav.push(dash);
    QVERIFY(office.show());
    QTRY_VERIFY(!dash->isLoading());
    dash->openMenu();
    auto *menu = dash->findChild<QWidget *>(QStringLiteral("adminMenu"));
    // There is no wait here, so openMenu() must have moved the focus into the menu by the time it
    // returns. It also ensures that the key press below has a widget to go to.
    QVERIFY(menu->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!dash->isMenuOpen());
    QVERIFY(!menu->isAncestorOf(QApplication::focusWidget()));
}

// Creates the QApplication that widgets need, then runs the slots in the order they are declared.
QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
