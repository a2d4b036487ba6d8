// The student register, the student form and the report against the real korvane-server, and
// the form's failure paths against a scripted server.
#include "screen_fixture.h"

#include "areas/students/add_student_screen.h"
#include "areas/students/edit_student_screen.h"
#include "areas/students/student_card_delegate.h"
#include "areas/students/student_list_model.h"
#include "areas/students/students_screen.h"
#include "server/server_process.h"
#include "ui/bottom_sheet.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A window with a navigator whose root page stands in for the opener.
struct Window {
    Navigator nav;
    Page *root = new Page(QStringLiteral("Root"));
    Window()
    {
        nav.resize(1100, 760);
        nav.push(root);
        nav.show();
    }
    // Null when the current page is of another type, so checking the result tests both that a page
    // opened and that it is the right one.
    template <typename T> T *top() const { return qobject_cast<T *>(nav.current()); }
};

// Replaces the whole text at once, without key events. A failed check here returns from this
// helper only; the calling test goes on, already marked as failed.
void type(Page *page, const char *field, const QString &text)
{
    auto *w = page->findChild<QLineEdit *>(QLatin1String(field));
    QVERIFY2(w, field);
    w->setText(text);
}

// Starts at row 1 because row 0 is the summary card. With three students shown, rowCount() is 4
// and rows 1 to 3 are read.
QStringList shownTitles(const StudentListModel &model)
{
    QStringList titles;
    for (int row = 1; row < model.rowCount(); ++row)
        titles << model.index(row).data(StudentListModel::TitleRole).toString();
    return titles;
}

} // namespace

class TestStudentsScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { Navigator::setAnimationsEnabled(false); }
    void loadSearchAndReload();
    void failedReadWithoutCopyOffersRetry();
    void typingNarrowsAndReloadStartsAfresh();
    void cardsAndReport();
    void summaryCountFitsItsCircle_data();
    void summaryCountFitsItsCircle();
    void addValidatesThenCreates();
    void editSendsBackWhatItCannotShow();
    void addAnsweredWithAny2xxSucceeds();
    void formFailures_data();
    void formFailures();
    void datePicker();

private:
    // One server serves the whole class and keeps what the tests store: the student added in
    // addValidatesThenCreates stays in the register. Counts are therefore compared with a number
    // read in the same test, never with a fixed total.
    ServerProcess m_server;
};

void TestStudentsScreen::initTestCase()
{
    QVERIFY2(m_server.start(), m_server.output().constData());
}

void TestStudentsScreen::loadSearchAndReload()
{
    ServiceFixture fx({}, m_server.baseUrl());
    QVERIFY(QCoro::waitFor(
                fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
                .ok());
    // A separate client reads the register, so the expected total comes from the server and not
    // from the page under test.
    ApiClient client(m_server.baseUrl());
    client.login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword());
    const int total = int(client.get(QStringLiteral("/api/students/")).array().size());
    // The search below must leave somebody out, which takes more than a student or two.
    QVERIFY(total > 3);

    Window w;
    auto *screen = new StudentsScreen(*fx.api);
    w.nav.push(screen);
    // Loading has to begin within push(); the wait on the next line would otherwise pass before
    // anything was read.
    QVERIFY(screen->isLoading());
    QTRY_VERIFY(!screen->isLoading());
    StudentListModel &model = *screen->model();
    QCOMPARE(model.shownCount(), total);
    QCOMPARE(model.rowCount(), total + 1); // the summary card first
    QVERIFY(model.index(0).data(StudentListModel::IsSummaryRole).toBool());

    // A search by "surname name" keeps that student; the summary counts the shown ones.
    const QJsonObject first = model.studentAt(1);
    const QString surname = first.value(QStringLiteral("surname")).toString();
    const QString name = first.value(QStringLiteral("name")).toString();
    auto *search = screen->findChild<QLineEdit *>(QStringLiteral("studentSearch"));
    // For a student Moyo Tendai this types "MOYO Te": the capitals show that case is ignored, and
    // the two letters that part of a name is enough.
    search->setText(surname.toUpper() + QLatin1Char(' ') + name.left(2));
    QVERIFY(model.shownCount() >= 1 && model.shownCount() < total);
    QVERIFY(shownTitles(model).contains(surname + QLatin1Char(' ') + name));
    // The summary card counts the students shown, not all those loaded.
    QCOMPARE(model.index(0).data(StudentListModel::ShownCountRole).toInt(), model.shownCount());
    const int found = model.shownCount();

    // The search stays applied when the list reloads (F5).
    QTest::keyClick(screen, Qt::Key_F5);
    QVERIFY(screen->isLoading());
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(model.shownCount(), found);
    QCOMPARE(search->text(), surname.toUpper() + QLatin1Char(' ') + name.left(2));

    // Clearing the box brings everyone back at once, without a reload, and leaves no search to
    // lower the offline count checked below.
    search->clear();
    QCOMPARE(model.shownCount(), total);
    auto *copyNote = screen->findChild<QLabel *>(QStringLiteral("offlineCopyNote"));
    // isVisibleTo() looks only at the widgets between the note and the screen, so the answer does
    // not depend on the window being shown.
    QVERIFY(!copyNote->isVisibleTo(screen));

    // Offline the list shows the copies kept by the last load, and says it is that copy.
    fx.connectivity->setOnline(false);
    // The server is still running; only the fixture's connectivity says offline. A full list here
    // therefore comes from the kept copy, which the loads above filled.
    screen->loadStudents();
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(model.shownCount(), total);
    QVERIFY(copyNote->isVisibleTo(screen));
    QVERIFY2(copyNote->text().startsWith(QStringLiteral("Offline copy from ")),
             qPrintable(copyNote->text()));
}

// Offline with no students kept on this machine the page says it could not load them, not
// that there are none; Retry reads again.
void TestStudentsScreen::failedReadWithoutCopyOffersRetry()
{
    ServiceFixture fx({}, m_server.baseUrl());
    QVERIFY(QCoro::waitFor(
                fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
                .ok());
    // Set after the login, which needs the server, and before the screen exists, so that its very
    // first load is already offline and no earlier one has left a copy.
    fx.connectivity->setOnline(false);
    Window w;
    auto *screen = new StudentsScreen(*fx.api);
    w.nav.push(screen);
    QTRY_VERIFY(screen->loadFailed());
    QVERIFY(!screen->isLoading());
    QVERIFY(screen->findChild<QWidget *>(QStringLiteral("loadFailed"))->isVisibleTo(screen));
    QVERIFY(!screen->findChild<QLabel *>(QStringLiteral("loadError"))->text().isEmpty());

    // Goes back online before Retry is clicked, so that the second read can reach the server. The
    // wait after the click relies on loading starting within the click.
    fx.connectivity->setOnline(true);
    QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("retryButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(!screen->isLoading());
    QVERIFY(!screen->loadFailed());
    QVERIFY(screen->model()->shownCount() > 3);
}

// Each keystroke looks only at what the previous one kept when the text grows; deleting, or a
// reload with other students, must look at everyone again.
void TestStudentsScreen::typingNarrowsAndReloadStartsAfresh()
{
    auto student = [](int id, const char *surname, const char *name) {
        return QJsonObject{{"id", id}, {"surname", surname}, {"name", name}, {"grade", "3"}};
    };
    // The model is used alone, with no screen or server, so each change of the search text takes
    // effect before the next line.
    StudentListModel model;
    model.setStudents({student(1, "Moyo", "Tendai"), student(2, "Ncube", "Sipho"),
                       student(3, "Moyondo", "Rudo")});
    // Matches from the start of both Moyo and Moyondo, and the results keep the order in which the
    // students were given.
    model.setSearchText(QStringLiteral("moyo"));
    QCOMPARE(shownTitles(model), (QStringList{"Moyo Tendai", "Moyondo Rudo"}));
    // This extends "moyo" once case is ignored, so only the two kept students need a look.
    // "moyondo rudo" does not contain "moyo t" and drops out.
    model.setSearchText(QStringLiteral("Moyo T"));
    QCOMPARE(shownTitles(model), (QStringList{"Moyo Tendai"}));
    // "o" does not continue "Moyo T", so all three must be searched again. Ncube Sipho returns
    // through the o in Sipho; narrowing the last result would have left Moyo Tendai alone.
    model.setSearchText(QStringLiteral("o"));
    QCOMPARE(shownTitles(model), (QStringList{"Moyo Tendai", "Ncube Sipho", "Moyondo Rudo"}));

    model.setSearchText(QStringLiteral("moyo"));
    // The search text outlives the change of students and is applied to the new list. The earlier
    // matches, first and third of three, mean nothing in a list of two.
    model.setStudents({student(9, "Sibanda", "Nyasha"), student(8, "Moyo", "Farai")});
    QCOMPARE(shownTitles(model), (QStringList{"Moyo Farai"}));
    // Narrowing works again after the reload, this time from the matches in the new list.
    model.setSearchText(QStringLiteral("moyo f"));
    QCOMPARE(shownTitles(model), (QStringList{"Moyo Farai"}));
    model.setSearchText(QString());
    QCOMPARE(model.shownCount(), 2);
}

void TestStudentsScreen::cardsAndReport()
{
    ServiceFixture fx({}, m_server.baseUrl());
    QCoro::waitFor(fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()));
    Window w;
    auto *screen = new StudentsScreen(*fx.api);
    w.nav.push(screen);
    QTRY_VERIFY(!screen->isLoading());

    // A click on the report button of the first card opens the sheet with the server's report.
    QListView *list = screen->listView();
    // visualRect() gives viewport coordinates, so the clicks go to the viewport and not to the
    // list itself. The report button is painted by the delegate and is no widget, so its place has
    // to be asked for.
    const QRect row = list->visualRect(screen->model()->index(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      StudentCardDelegate::reportButtonRect(row).center());
    QTRY_VERIFY(screen->reportSheet());
    BottomSheet *sheet = screen->reportSheet();
    // Kept as a copy, to compare with what the edit form receives at the end of the test.
    const QJsonObject student = screen->model()->studentAt(1);
    QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("reportName"))
                ->text()
                .contains(student.value(QStringLiteral("surname")).toString()));
    QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("reportStudentId"))
                ->text()
                .startsWith(QStringLiteral("Student ID: ")));
    QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("reportLastPayment"))
                ->text()
                .startsWith(QStringLiteral("Last payment: ")));
    sheet->findChild<QPushButton *>(QStringLiteral("reportCloseButton"))->click();
    // The sheet must be gone before the next checks, which read an empty reportSheet() as proof
    // that no report opened.
    QTRY_VERIFY(!screen->reportSheet());

    // A student without an id: nothing happens. An unknown id: the failure message.
    QCoro::waitFor(
        screen->showStudentReport(QJsonObject{{QStringLiteral("surname"), QStringLiteral("X")}}));
    QVERIFY(!screen->reportSheet());
    // Checked before the unknown id is tried, because that case raises the toast.
    QVERIFY(!w.nav.toast()->isVisible());
    QCoro::waitFor(screen->showStudentReport(QJsonObject{{QStringLiteral("id"), 987654}}));
    QVERIFY(!screen->reportSheet());
    QCOMPARE(w.nav.toast()->text(), QStringLiteral("Failed to load report"));
    QCOMPARE(w.nav.toast()->kind(), ToastKind::Error);

    // A click elsewhere on a card opens the edit form with that student.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(row.center().x() - 100, row.center().y()));
    auto *edit = w.top<EditStudentScreen>();
    QVERIFY(edit);
    // The form is given the whole student object, not just the id.
    QCOMPARE(edit->student(), student);
}

void TestStudentsScreen::summaryCountFitsItsCircle_data()
{
    // The rows go from one digit to six, so the text has to fit the same circle at very different
    // lengths.
    QTest::addColumn<int>("count");
    QTest::newRow("one digit") << 7;
    QTest::newRow("four digits") << 1673;
    QTest::newRow("a school of 20,000") << 20000;
    QTest::newRow("six digits") << 123456;
}

void TestStudentsScreen::summaryCountFitsItsCircle()
{
    QFETCH(int, count);
    // A single cell with two roles is enough to paint a summary card, so the count can be set
    // freely without building that many students.
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), true, StudentListModel::IsSummaryRole);
    model.setData(model.index(0, 0), count, StudentListModel::ShownCountRole);
    StudentCardDelegate delegate;
    // White all over, so that any blue found later was put there by the delegate.
    QImage image(800, StudentCardDelegate::rowHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.font = QApplication::font();
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, 0));
    // Painting has to be finished before the pixels are read.
    painter.end();

    // The count is drawn in the accent blue; beside the circle, on the card's white, none of it.
    auto isCountInk = [&image](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.blue() - c.red() > 60;
    };
    // Computed from the same rectangle that was painted, so the scan and the drawing agree on
    // where the circle is.
    const QRect circle = StudentCardDelegate::summaryCircleRect(image.rect());
    int inside = 0, beside = 0;
    // QRect's right() and bottom() are the last pixels inside, hence the "<=" here and the "+ 1"
    // below. The strips beside the circle are 14 pixels wide: left - 14 to left - 1, and right + 1
    // to right + 14.
    for (int y = circle.top(); y <= circle.bottom(); ++y) {
        for (int x = circle.left() - 14; x < circle.left(); ++x)
            beside += isCountInk(x, y);
        for (int x = circle.right() + 1; x <= circle.right() + 14; ++x)
            beside += isCountInk(x, y);
        // Stays 8 pixels clear of the circle's sides. The limit on red keeps out pale tints: (190,
        // 220, 255) passes isCountInk with 65, but its red of 190 is not below 150.
        for (int x = circle.left() + 8; x <= circle.right() - 8; ++x)
            inside += isCountInk(x, y) && image.pixelColor(x, y).red() < 150;
    }
    // Without this, a count that was not drawn at all would pass the check beside the circle.
    QVERIFY(inside > 0);
    QCOMPARE(beside, 0);
}

void TestStudentsScreen::addValidatesThenCreates()
{
    ServiceFixture fx({}, m_server.baseUrl());
    QCoro::waitFor(fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()));
    Window w;
    auto *screen = new StudentsScreen(*fx.api);
    w.nav.push(screen);
    QTRY_VERIFY(!screen->isLoading());
    const int before = screen->model()->totalCount();

    screen->findChild<QPushButton *>(QStringLiteral("addStudentButton"))->click();
    auto *add = w.top<AddStudentScreen>();
    QVERIFY(add);
    QCOMPARE(add->title(), QStringLiteral("Add Student"));
    type(add, "surnameField", QStringLiteral("Zvobgo"));
    type(add, "nameField", QStringLiteral("Nyasha"));
    // Two spaces must count as empty: "Enter grade" is among the messages expected below.
    type(add, "gradeField", QStringLiteral("  "));
    QCoro::waitFor(add->saveStudent());
    // Nothing sent: the add page requires the date, gender, contact and phone too.
    QCOMPARE(w.top<AddStudentScreen>(), add);
    // Sorted so that the comparison does not depend on the order in which fieldErrors() holds
    // them. Surname and name were filled in, so five messages remain.
    QStringList messages = add->fieldErrors().values();
    messages.sort();
    QCOMPARE(messages, (QStringList{"Enter contact name", "Enter grade", "Enter phone number",
                                    "Select date of birth", "Select gender"}));
    QVERIFY(add->findChild<QLabel *>(QStringLiteral("gradeFieldError"))->isVisible());

    type(add, "gradeField", QStringLiteral("3B"));
    type(add, "contactNameField", QStringLiteral("Mrs Zvobgo"));
    type(add, "phoneNumberField", QStringLiteral("0772 000 111"));
    add->setDateOfBirth(QDate(2014, 2, 28));
    add->findChild<QComboBox *>(QStringLiteral("genderField"))
        ->setCurrentText(QStringLiteral("Girl"));
    // Not waited for, unlike the save above, so that the next two lines see the form while the
    // request is under way: saving, with Cancel disabled.
    add->save();
    QVERIFY(add->isSaving());
    QVERIFY(!add->findChild<QPushButton *>(QStringLiteral("cancelStudentButton"))->isEnabled());
    // The form closes itself on success. The toast belongs to the navigator and so can still be
    // read afterwards.
    QTRY_COMPARE(w.nav.current(), screen);
    QCOMPARE(w.nav.toast()->text(), QStringLiteral("Student added"));
    QTRY_VERIFY(!screen->isLoading());
    // Compares totalCount(), which a search does not lower, with the number taken before the form
    // was opened.
    QTRY_COMPARE(screen->model()->totalCount(), before + 1);
    screen->filterStudents(QStringLiteral("zvobgo nyasha"));
    QCOMPARE(screen->model()->shownCount(), 1);
    const QJsonObject created = screen->model()->studentAt(1);
    QCOMPARE(created.value(QStringLiteral("grade")).toString(), QStringLiteral("3B"));
    QCOMPARE(created.value(QStringLiteral("date_of_birth")).toString(),
             QStringLiteral("2014-02-28"));
    QCOMPARE(created.value(QStringLiteral("gender")).toString(), QStringLiteral("Girl"));

    // Edit: only surname, name and grade are required; the change reaches the server.
    screen->editStudent(created);
    auto *edit = w.top<EditStudentScreen>();
    QVERIFY(edit);
    QCOMPARE(edit->findChild<QLineEdit *>(QStringLiteral("gradeField"))->text(),
             QStringLiteral("3B"));
    QCOMPARE(edit->dateOfBirth(), std::optional<QDate>(QDate(2014, 2, 28)));
    // An empty surname stops the save. The form stays open, and the same page is corrected and
    // saved below.
    type(edit, "surnameField", QString());
    QCoro::waitFor(edit->updateStudent());
    QCOMPARE(w.nav.toast()->text(), QStringLiteral("Please fill in required fields"));
    QCOMPARE(w.nav.toast()->kind(), ToastKind::Warning);
    type(edit, "surnameField", QStringLiteral("Zvobgo-Moyo"));
    // The add form insisted on a contact name; the edit form accepts an empty one, and the last
    // check shows that the empty value was stored.
    type(edit, "contactNameField", QString());
    edit->save();
    QTRY_COMPARE(w.nav.current(), screen);
    QCOMPARE(w.nav.toast()->text(), QStringLiteral("✅ Student updated successfully"));
    QTRY_VERIFY(!screen->isLoading());
    screen->filterStudents(QStringLiteral("zvobgo-moyo"));
    QTRY_COMPARE(screen->model()->shownCount(), 1);
    QCOMPARE(screen->model()->studentAt(1).value(QStringLiteral("contact_name")).toString(),
             QString());
}

void TestStudentsScreen::editSendsBackWhatItCannotShow()
{
    ServiceFixture fx;
    fx.server.enqueue(ScriptedResponse::json(200, QJsonObject{{QStringLiteral("id"), 7}}));
    Window w;
    int reloads = 0;
    // Three values the form has no direct place for: a grade that is a number, a gender outside
    // its list and a date that is not in ISO form. Saving untouched must not lose or alter their
    // meaning.
    const QJsonObject stored{{QStringLiteral("id"), 7},
                             {QStringLiteral("surname"), QStringLiteral("Moyo")},
                             {QStringLiteral("name"), QStringLiteral("Tariro")},
                             {QStringLiteral("grade"), 4},
                             {QStringLiteral("gender"), QStringLiteral("F")},
                             {QStringLiteral("date_of_birth"), QStringLiteral("15/05/2010")}};
    // The callback is counted to show that the opener is told to reload exactly once. The result
    // given to push() is separate and says how the page closed.
    auto *edit = new EditStudentScreen(*fx.api, stored, [&reloads] { ++reloads; });
    bool result = false;
    w.nav.push(edit, [&result](bool r) { result = r; });
    // The unknown gender opens as it is stored; no date is chosen.
    QCOMPARE(edit->findChild<QComboBox *>(QStringLiteral("genderField"))->currentText(),
             QStringLiteral("F (as stored)"));
    // The stored date is not guessed at: 15/05/2010 leaves the field without a date.
    QVERIFY(!edit->dateOfBirth());
    QCoro::waitFor(edit->updateStudent());
    QCOMPARE(fx.server.requests().size(), 1);
    const ScriptedRequest &put = fx.server.requests().first();
    QCOMPARE(put.method, QByteArray("PUT"));
    QCOMPARE(put.path, QStringLiteral("/students/7/"));
    const QJsonObject body = put.json().toObject();
    // All twelve fields are sent although the stored student has only six, so the ones it lacks
    // are in the body too.
    QCOMPARE(body.size(), 12);
    // The stored "F" goes back, not the label "F (as stored)" that the box displays.
    QCOMPARE(body.value(QStringLiteral("gender")).toString(), QStringLiteral("F"));
    QCOMPARE(body.value(QStringLiteral("date_of_birth")).toString(), QStringLiteral("15/05/2010"));
    // The grade arrived as the number 4 and leaves as the text "4", since it has passed through a
    // text field.
    QCOMPARE(body.value(QStringLiteral("grade")).toString(), QStringLiteral("4"));
    QCOMPARE(reloads, 1);
    QVERIFY(result);
}

void TestStudentsScreen::addAnsweredWithAny2xxSucceeds()
{
    // The server stored the student; calling it a failure would invite a duplicate add.
    ServiceFixture fx;
    // Answers 200 where a server might send 201 for a new record; the form has to accept either.
    fx.server.enqueue(ScriptedResponse::json(200, QJsonObject{{QStringLiteral("id"), 8}}));
    Window w;
    int reloads = 0;
    auto *form = new AddStudentScreen(*fx.api, [&reloads] { ++reloads; });
    bool result = false;
    w.nav.push(form, [&result](bool r) { result = r; });
    type(form, "surnameField", QStringLiteral("Moyo"));
    type(form, "nameField", QStringLiteral("Tariro"));
    type(form, "gradeField", QStringLiteral("4"));
    type(form, "contactNameField", QStringLiteral("Mr Moyo"));
    type(form, "phoneNumberField", QStringLiteral("0771"));
    form->setDateOfBirth(QDate(2012, 1, 1));
    // No gender is chosen when the form opens, and saving requires one, so the first entry is
    // taken.
    form->findChild<QComboBox *>(QStringLiteral("genderField"))->setCurrentIndex(0);
    QCoro::waitFor(form->save());
    QTRY_VERIFY(result);
    QCOMPARE(reloads, 1);
    QCOMPARE(w.nav.toast()->text(), QStringLiteral("Student added"));
}

// The message is only the beginning of the text expected. With a status it is the whole sentence;
// when the server cannot be reached, the reason that follows is left open. A status of 0 is not
// used in those rows.
void TestStudentsScreen::formFailures_data()
{
    QTest::addColumn<bool>("add");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("kind");
    QTest::newRow("add conflicting")
        << true << true << 409 << "Failed to add student (409)" << int(ToastKind::Error);
    QTest::newRow("add refused") << true << true << 400 << "Failed to add student (400)"
                                 << int(ToastKind::Error);
    QTest::newRow("add unreachable") << true << false << 0 << "Error: " << int(ToastKind::Error);
    QTest::newRow("edit refused") << false << true << 500 << "Failed to update student (500)"
                                  << int(ToastKind::Error);
    QTest::newRow("edit unreachable")
        << false << false << 0 << "Error updating student: " << int(ToastKind::Error);
}

void TestStudentsScreen::formFailures()
{
    QFETCH(bool, add);
    QFETCH(bool, reachable);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(int, kind);
    // The fixture is built through a pointer because the row decides which server it talks to: its
    // own scripted one, or a port where nothing listens.
    std::unique_ptr<ServiceFixture> fx =
        reachable ? std::make_unique<ServiceFixture>()
                  : std::make_unique<ServiceFixture>(QList<SeedAccount>{}, closedPortUrl());
    if (reachable)
        fx->server.enqueue(ScriptedResponse::json(status, QJsonObject{}));
    Window w;
    int reloads = 0;
    // The slash in the id is there for the last check. The add rows do not use this student.
    const QJsonObject stored{{QStringLiteral("id"), QStringLiteral("a/b")},
                             {QStringLiteral("surname"), QStringLiteral("Moyo")},
                             {QStringLiteral("name"), QStringLiteral("Tariro")},
                             {QStringLiteral("grade"), QStringLiteral("4")}};
    // Held as the common base type so that saving and the checks after it are written once for
    // both forms.
    StudentFormScreen *form = nullptr;
    if (add) {
        // Every required field is filled in below, so the save gets past validation and it is the
        // request that fails.
        form = new AddStudentScreen(*fx->api, [&reloads] { ++reloads; });
        w.nav.push(form);
        type(form, "surnameField", QStringLiteral("Moyo"));
        type(form, "nameField", QStringLiteral("Tariro"));
        type(form, "gradeField", QStringLiteral("4"));
        type(form, "contactNameField", QStringLiteral("Mr Moyo"));
        type(form, "phoneNumberField", QStringLiteral("0771"));
        form->setDateOfBirth(QDate(2012, 1, 1));
        form->findChild<QComboBox *>(QStringLiteral("genderField"))->setCurrentIndex(0);
    } else {
        form = new EditStudentScreen(*fx->api, stored, [&reloads] { ++reloads; });
        w.nav.push(form);
    }
    QCoro::waitFor(form->save());
    // The page stays open with everything entered, ready for another try.
    QCOMPARE(w.nav.current(), form);
    QVERIFY(!form->isSaving());
    QVERIFY(form->findChild<QPushButton *>(QStringLiteral("saveStudentButton"))->isEnabled());
    QCOMPARE(form->findChild<QLineEdit *>(QStringLiteral("surnameField"))->text(),
             QStringLiteral("Moyo"));
    QVERIFY2(w.nav.toast()->text().startsWith(message), qPrintable(w.nav.toast()->text()));
    QCOMPARE(int(w.nav.toast()->kind()), kind);
    // Nothing was stored, so the opener must not be told to reload.
    QCOMPARE(reloads, 0);
    // Read from the raw target, where the encoding is still visible. Unencoded, the id a/b would
    // give /students/a/b/, a different path.
    if (reachable && !add) // the id is percent-encoded into the path
        QCOMPARE(fx->server.requests().first().rawTarget, QByteArray("/students/a%2Fb/"));
}

void TestStudentsScreen::datePicker()
{
    ServiceFixture fx;
    Window w;
    const QJsonObject stored{{QStringLiteral("id"), 3},
                             {QStringLiteral("date_of_birth"), QStringLiteral("2001-02-03")}};
    auto *edit = new EditStudentScreen(*fx.api, stored, {});
    w.nav.push(edit);
    // Opens the picker, checks its limits and starting date, then chooses a date and accepts or
    // cancels. The starting date is the form's own or, when it has none, 3650 days before the
    // fixture's today, about ten years. A failed check leaves only this lambda, not the test.
    auto pick = [edit, &fx](bool accept, const QDate &date) {
        // Returns with the dialog open, so the test can work with it from outside.
        edit->chooseDateOfBirth();
        auto *dialog = edit->findChild<QDialog *>(QStringLiteral("birthDatePicker"));
        QVERIFY(dialog && dialog->isVisible());
        auto *calendar = dialog->findChild<QCalendarWidget *>(QStringLiteral("birthDateCalendar"));
        QCOMPARE(calendar->minimumDate(), QDate(1900, 1, 1));
        QCOMPARE(calendar->maximumDate(), fx.now.date());
        // The edit page starts at the chosen date.
        QCOMPARE(calendar->selectedDate(),
                 edit->dateOfBirth().value_or(fx.now.date().addDays(-3650)));
        calendar->setSelectedDate(date);
        accept ? dialog->accept() : dialog->reject();
    };
    pick(false, QDate(2005, 5, 5));
    // The cancelled dialog has to be gone before the next pick, or the search by name could find
    // the old one.
    QTRY_VERIFY(!edit->findChild<QDialog *>(QStringLiteral("birthDatePicker")));
    QCOMPARE(edit->dateOfBirth(), std::optional<QDate>(QDate(2001, 2, 3))); // cancelled: kept
    // The same date as in the cancelled round, so the only difference between the two is
    // accepting.
    pick(true, QDate(2005, 5, 5));
    QTRY_COMPARE(edit->dateOfBirth(), std::optional<QDate>(QDate(2005, 5, 5)));
    QCOMPARE(edit->findChild<QPushButton *>(QStringLiteral("dateOfBirthField"))->text(),
             QStringLiteral("2005-05-05"));
}

QTEST_MAIN(TestStudentsScreen)
#include "tst_students_screen.moc"
