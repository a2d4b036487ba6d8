/*
 * Times how long the student list takes to answer one keystroke in its search, over 20000
 * generated students, and compares that with a plain substring loop over prepared search strings.
 * The child process shows the real model, delegate and view, then replays a fixed series of search
 * texts, forcing filter, layout and paint to finish within each step. A second set of rounds
 * splits the same work into those three phases; it explains the ratio but does not enter it.
 */
#include "students_filter_bench.h"

#include "bench_server.h"

#include "areas/students/student_card_delegate.h"
#include "areas/students/student_list_model.h"
#include "areas/students/students_screen.h"
#include "core/student_rules.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QListView>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace korvane::bench {

namespace {

constexpr int studentCount = 20000;

QList<QJsonObject> makeStudents()
{
    static const char *surnames[] = {"Moyo",   "Dube",    "Ncube",  "Banda",  "Chikwanha", "Mutasa",
                                     "Zvobgo", "Sibanda", "Nyathi", "Chirwa", "Mhlanga",   "Gumbo"};
    static const char *names[] = {"Tariro", "Farai",    "Sipho",  "Chipo",   "Rudo",     "Nyasha",
                                  "Tendai", "Thandiwe", "Kudzai", "Rutendo", "Blessing", "Tatenda"};
    QRandomGenerator rng(20240501); // fixed seed: the same school every run
    QList<QJsonObject> out;
    out.reserve(studentCount);
    for (int i = 0; i < studentCount; ++i) {
        // Twelve surnames with a number from 0 to 99 give up to 1200 different ones, such as
        // Moyo17, or about 17 students each. Grades run from 1A to 7D, 28 in all.
        QJsonObject s{{QStringLiteral("id"), i + 1},
                      {QStringLiteral("surname"), QLatin1String(surnames[rng.bounded(12)]) +
                                                      QString::number(rng.bounded(100))},
                      {QStringLiteral("name"), QLatin1String(names[rng.bounded(12)])},
                      {QStringLiteral("grade"), QString::number(1 + rng.bounded(7)) +
                                                    QLatin1Char(char('A' + rng.bounded(4)))},
                      {QStringLiteral("gender"),
                       rng.bounded(2) ? QStringLiteral("Boy") : QStringLiteral("Girl")},
                      {QStringLiteral("date_of_birth"), QStringLiteral("2012-03-04")},
                      {QStringLiteral("phone_number"), QStringLiteral("0772 123 456")}};
        out.append(s);
    }
    return out;
}

double median(std::vector<double> v)
{
    // With an even count this takes the upper of the two middle values: 1, 2, 3, 4 gives 3. The
    // default 9 rounds have a true middle at index 4. The list must not be empty.
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int runStudentsFilterChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    int rounds = 9;
    QString grabTo; // "--grab FILE": the list as first shown and after typing "moyo", to look at
    // The bound guarantees a value after each option, so an option standing last is ignored and
    // its default stays. A round count of 0 or no number becomes 1.
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--rounds")
            rounds = std::max(1, QByteArray(argv[i + 1]).toInt());
        if (QByteArray(argv[i]) == "--grab")
            grabTo = QString::fromLocal8Bit(argv[i + 1]);
    }
    const QList<QJsonObject> students = makeStudents();
    // The list as the register shows it, under the application's own style sheet.
    AppThemes::applyLightTheme(app);
    StudentListModel model;
    StudentCardDelegate delegate;
    QListView view;
    setUpStudentList(&view, &model, &delegate);
    view.resize(1000, 700);
    view.show();
    model.setStudents(students);
    // Handles the pending show and first layout now, so that the first timed keystroke does not
    // pay for them.
    QCoreApplication::processEvents();
    if (!grabTo.isEmpty()) {
        view.grab().save(grabTo);
        model.setSearchText(QStringLiteral("moyo"));
        view.doItemsLayout();
        // list.png gets list-moyo.png beside it.
        view.grab().save(
            QString(grabTo).replace(QStringLiteral(".png"), QStringLiteral("-moyo.png")));
        // Clears the search, so the timed rounds start from the full list with or without
        // grabbing.
        model.setSearchText(QString());
    }

    // The baseline sees the same pre-lowered strings the model searches.
    QJsonArray records;
    for (const QJsonObject &s : students)
        records.append(s);
    // Built once outside the clock, so the baseline measures searching only.
    const QList<StudentSearchKey> keys =
        buildStudentSearchKeys(records, StudentSearchScope::Register);

    // A bursar typing a surname, then a grade, then clearing the field.
    const QStringList keystrokes = {
        QStringLiteral("m"),    QStringLiteral("mo"),    QStringLiteral("moy"),
        QStringLiteral("moyo"), QStringLiteral("moyo1"), QString(),
        QStringLiteral("4"),    QStringLiteral("4b"),    QString()};
    std::vector<double> work, base;
    // Volatile, so the compiler must carry out the store and cannot remove the counting loop.
    volatile qsizetype sink = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        for (const QString &text : keystrokes) {
            model.setSearchText(text);
            // A view normally puts its layout off to the event loop, which does not run here; this
            // call does it within the timed step.
            view.doItemsLayout();
            // repaint() paints at once, whereas update() would only queue a paint that the clock
            // never sees.
            view.viewport()->repaint();
        }
        // Average over the 9 texts: 45 ms for the round gives 5 ms per keystroke. Two of the 9 are
        // empty and bring back the whole list.
        work.push_back(double(t.nsecsElapsed()) / 1e6 / keystrokes.size());

        t.restart();
        for (const QString &text : keystrokes) {
            // The keys are already lower-cased and contains() respects case, so the needle has to
            // be lowered too.
            const QString needle = text.toLower();
            qsizetype kept = 0;
            for (const StudentSearchKey &k : keys)
                kept += needle.isEmpty() || k.name.contains(needle) || k.grade.contains(needle);
            sink = sink + kept;
        }
        base.push_back(double(t.nsecsElapsed()) / 1e6 / keystrokes.size());
    }
    // Where a keystroke's time goes, for reading the ratio.
    std::vector<double> filter, layout, paint;
    // Kept apart from the rounds above, so the extra clock readings do not weigh on the main
    // figure.
    for (int r = 0; r < rounds; ++r) {
        qint64 f = 0, l = 0, p = 0;
        for (const QString &text : keystrokes) {
            QElapsedTimer u;
            u.start();
            model.setSearchText(text);
            f += u.nsecsElapsed();
            // Each restart begins the next phase at zero, so the three sums do not overlap.
            u.restart();
            view.doItemsLayout();
            l += u.nsecsElapsed();
            u.restart();
            view.viewport()->repaint();
            p += u.nsecsElapsed();
        }
        filter.push_back(double(f) / 1e6 / keystrokes.size());
        layout.push_back(double(l) / 1e6 / keystrokes.size());
        paint.push_back(double(p) / 1e6 / keystrokes.size());
    }
    std::printf("students_filter phases: filter and model reset %.3f ms, view layout %.3f ms, "
                "paint of the visible cards %.3f ms\n",
                median(filter), median(layout), median(paint));
    // The divisor has a floor of 1e-6, which keeps the ratio finite if the bare loop measures as
    // zero.
    const double w = median(work), b = median(base);
    std::printf("students_filter value=%.3f unit=ms_per_keystroke ratio=%.2f "
                "baseline=bare loop over 20000 lower-cased name and grade strings (%.3f ms)\n",
                w, w / std::max(b, 1e-6), b);
    return 0;
}

int runStudentsFilter(const QStringList &args)
{
    return runInChild(QStringLiteral("students-filter"), args, 300000);
}

} // namespace korvane::bench
