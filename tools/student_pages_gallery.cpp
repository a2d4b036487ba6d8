/*
 * Pictures the bursar's dashboard, the student register, the add and edit forms and the CSV import
 * without a server, using students put in the local store and a summary planted in the response
 * cache. The dashboard is opened first because the register is reached through its menu, and the
 * forms are then pushed one after another, each closed before the next. If the dashboard or the
 * register is not the page that opens, the run stops there and the later pages are not saved.
 */
#include "student_pages_gallery.h"

#include "areas/dashboards/bursar_dashboard.h"
#include "areas/students/add_student_screen.h"
#include "areas/students/csv_upload_screen.h"
#include "areas/students/edit_student_screen.h"
#include "areas/students/students_screen.h"
#include "net/api_service.h"
#include "store/box/local_store_service.h"
#include "ui/bottom_sheet.h"
#include "ui/navigator.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace korvane;

namespace {

// Polls `done` every 20 ms while the event loop runs. On timeout it returns silently, so the
// caller goes on with whatever the page shows. A condition that already holds returns at once,
// without processing events.
void waitUntil(const std::function<bool()> &done, int ms = 3000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(20);
}

// The figures agree with each other and should be changed together: 17450.50 + 1000.00 gives the
// cash of 18450.5, 3175.00 + 100.00 gives today's 3275.00, and the counts 12 + 2 give 14 receipts.
// Numbers and numeric strings are mixed on purpose.
const char *summaryJson = R"({
  "cash_on_hand": 18450.5, "bank_balance": "126300", "receipts_today": 14,
  "receipts_today_amount": "3275.00", "invoices_today": 6, "pending_sync": 2,
  "cash_by_currency": [{"currency":"USD","amount":"17450.50","base_amount":"17450.50"},
                       {"currency":"ZWG","amount":"27120.00","base_amount":"1000.00"}],
  "by_currency": [{"currency":"USD","amount":"3175.00","base_amount":"3175.00","count":12},
                  {"currency":"ZWG","amount":"2712.00","base_amount":"100.00","count":2}],
  "recon_mismatch": 1, "overdue_invoices": 9,
  "recent_transactions": [
    {"type":"receipt","student":"Moyo Tariro","date":"2024-05-01","amount":350},
    {"type":"expense","student":"ZESA Holdings","date":"2024-05-01","amount":"1210.40"},
    {"type":"receipt","student":"Dube Farai","date":"2024-04-30","amount":125},
    {"type":"receipt","student":"Ncube Sipho","date":"2024-04-30","amount":"80.5"},
    {"type":"expense","student":"Stationery Mart","date":"2024-04-29","amount":96}]})";

QList<QJsonObject> fixtureStudents()
{
    // Columns are surname, name, grade, gender, birth date and phone. The rows include missing
    // names, several gender wordings and one date written with slashes.
    const char *rows[][6] = {
        {"Moyo", "Tariro", "4", "Girl", "2014-03-02", "0772 123 456"},
        {"Dube", "Farai", "4", "Boy", "2014-07-19", ""},
        {"Ncube", "Sipho Themba", "Form 2A", "Boy", "", "0713 555 010"},
        {"Banda", "Chipo", "7", "", "2011-11-30", "0782 400 900"},
        {"Chikwanha", "Rudo", "1", "Girl", "15/05/2018", ""},
        {"Mutasa", "", "3", "Other", "2016-01-05", "0772 000 111"},
        {"", "", "5", "", "", ""},
        {"Zvobgo", "Nyasha", "Form 4B", "Female", "2008-09-09", "0771 222 333"},
    };
    QList<QJsonObject> out;
    int id = 100;
    // Ids follow row order from 100, so reordering rows changes which student the report and the
    // edit form refer to.
    for (const auto &r : rows) {
        QJsonObject s{{QStringLiteral("id"), id++},
                      {QStringLiteral("surname"), QLatin1String(r[0])},
                      {QStringLiteral("name"), QLatin1String(r[1])},
                      {QStringLiteral("grade"), QLatin1String(r[2])}};
        // An empty gender, birth date or phone leaves its key out, while surname, name and grade
        // are set even when empty. Student 106 therefore has two blank names and no gender, birth
        // date or phone key.
        if (*r[3])
            s.insert(QStringLiteral("gender"), QLatin1String(r[3]));
        if (*r[4])
            s.insert(QStringLiteral("date_of_birth"), QLatin1String(r[4]));
        if (*r[5])
            s.insert(QStringLiteral("phone_number"), QLatin1String(r[5]));
        out.append(s);
    }
    return out;
}

} // namespace

void renderStudentPages(Navigator &nav, ApiService &api, LocalStoreService &store,
                        const QString &tempDir, const std::function<void(const QString &)> &save)
{
    nav.toast()->hide(); // the shell's toasts are rendered already
    QList<QJsonObject> students = fixtureStudents();
    // Saved before any page opens, since the local store is where the students come from when
    // there is no server.
    store.saveStudents(students);

    // Offline (no server): figures only the server knows are marked unknown.
    auto *dash =
        qobject_cast<BursarDashboard *>(nav.replaceAllNamed(QStringLiteral("/bursar_dashboard")));
    if (!dash)
        return;
    waitUntil([dash] { return !dash->isLoading(); });
    save(QStringLiteral("BursarDashboard-offline"));
    // With the server's summary (served from the response cache).
    api.setCache(QStringLiteral("bursar_dashboard"), QJsonDocument::fromJson(summaryJson).object(),
                 120);
    dash->refresh();
    // The dashboard had already finished loading once, so a check on isLoading alone could pass
    // before the refresh takes effect; isOffline has to clear as well.
    waitUntil([dash] { return !dash->isLoading() && !dash->isOffline(); });
    save(QStringLiteral("BursarDashboard"));

    dash->findChild<QPushButton *>(QStringLiteral("menu:Students"))->click();
    // Read straight after the click with no wait between, so the menu has to open the register
    // during the click itself.
    auto *register_ = qobject_cast<StudentsScreen *>(nav.current());
    if (!register_)
        return;
    waitUntil([register_] { return !register_->isLoading(); });
    save(QStringLiteral("StudentsScreen"));
    // The text 4 occurs in two grades of 4 and in Form 4B, but also in phone numbers such as 0782
    // 400 900.
    register_->findChild<QLineEdit *>(QStringLiteral("studentSearch"))
        ->setText(QStringLiteral("4"));
    save(QStringLiteral("StudentsScreen-search"));
    // The report is handed over directly, so no request is needed; id 100 is Tariro Moyo, the
    // first fixture row.
    register_->showReport(
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Tariro Moyo")},
                    {QStringLiteral("student_id"), 100},
                    {QStringLiteral("receipts_count"), 3},
                    {QStringLiteral("receipts_total"), 475.5},
                    {QStringLiteral("last_payment"), QStringLiteral("2024-05-01")}});
    save(QStringLiteral("StudentsScreen-report"));
    if (QWidget *sheet = register_->reportSheet())
        sheet->close();

    auto *add = new AddStudentScreen(api, {});
    nav.push(add);
    save(QStringLiteral("AddStudentScreen"));
    add->findChild<QLineEdit *>(QStringLiteral("surnameField"))->setText(QStringLiteral("Zvobgo"));
    // Only the surname has been filled in, so saving brings out the errors for the fields left
    // untouched.
    add->save();
    save(QStringLiteral("AddStudentScreen-errors"));
    add->finish(false);

    // A copy of student 104, Rudo Chikwanha, so the list itself is not changed. Her slashed birth
    // date, the gender replaced by F and a two-line address give the edit form less regular values
    // to show.
    QJsonObject stored = students.at(4);
    stored.insert(QStringLiteral("gender"), QStringLiteral("F"));
    stored.insert(QStringLiteral("contact_name"), QStringLiteral("Mrs Chikwanha"));
    stored.insert(QStringLiteral("address"), QStringLiteral("14 Jason Moyo Ave\nHarare"));
    nav.push(new EditStudentScreen(api, stored, {}));
    save(QStringLiteral("EditStudentScreen"));
    nav.pop(false);

    auto *upload = new CsvUploadScreen(api, QStringLiteral("students"));
    nav.push(upload);
    save(QStringLiteral("CsvUploadScreen"));
    const QString path = QDir(tempDir).filePath(QStringLiteral("Form 2A.csv"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        // The 21-byte header line repeated 200 times makes a file of 4200 bytes, closed before the
        // screen is given its path so that all of it is on disk.
        f.write(QByteArray("surname,name,gender\r\n").repeated(200));
        f.close();
    }
    upload->chooseFile(path);
    save(QStringLiteral("CsvUploadScreen-file"));
    nav.pop(false);
}
