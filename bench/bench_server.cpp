/*
 * Runs a korvane-server as a child process, fills its SQLite file with a generated school year,
 * and fetches from it over plain HTTP. The order of calls matters: startBenchServer finds the port
 * and sets the base address, and seedSchoolYear then writes into tables that must already exist.
 * stopBenchServer ends the process. The same demo password goes to the server's environment and to
 * the token request. The last part starts this program again as a child and picks the child's
 * arguments back out of its command line.
 */
#include "bench_server.h"

#include "core/money.h"
#include "server/server_process.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace korvane::bench {

namespace {

// The text is searched for in the server's output and ends right before the port, so it has to
// match the server's own wording to the letter.
const QByteArray kListening = QByteArrayLiteral("listening on http://127.0.0.1:");

} // namespace

// A path in the variable that does not exist is passed over without a message. The fallback is
// relative to the executable, not the working directory, so an application object must exist by
// then.
QString serverBinary()
{
    const QString env = qEnvironmentVariable("KORVANE_SERVER_BIN");
    if (!env.isEmpty() && QFileInfo::exists(env))
        return env;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../server/korvane-server");
}

QString benchPassword()
{
    return test::ServerProcess::defaultDemoPassword();
}

// The file name has to be the one the server uses inside its data directory.
QString benchDatabase(const QString &dataDir)
{
    return dataDir + QStringLiteral("/korvane.sqlite3");
}

// Students, then the year's receipts in time order, then the expenses.
QString seedSchoolYear(const QString &dbPath, const SchoolYear &year)
{
    const QString name = QStringLiteral("bench-seed");
    QString error;
    {
        // The connection has a name of its own, which leaves the default connection alone. It
        // lives in this inner block because the database object and its queries must be gone
        // before removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        if (!db.open())
            return db.lastError().text();
        QSqlQuery q(db);
        // The running server has the same file open, so a locked database is waited for up to five
        // seconds instead of failing at once.
        q.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        // Binds by position and runs the statement, keeping just the first error. Later rows are
        // still tried after a failure, but the error makes the whole seeding roll back at the end.
        const auto run = [&](QSqlQuery &s, const QVariantList &binds) {
            for (int i = 0; i < binds.size(); ++i)
                s.bindValue(i, binds[i]);
            if (!s.exec() && error.isEmpty())
                error = s.lastError().text();
        };
        // One transaction holds all the rows. Without it SQLite would commit every insert
        // separately, which is very slow for 100,000 receipts, and a failure would leave half a
        // year behind.
        db.transaction();
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        // The receipts carry this user as their creator. A missing user gives 0.
        const qint64 clerk = [&] {
            QSqlQuery u(db);
            u.exec(QStringLiteral("SELECT id FROM users WHERE username = 'clerk'"));
            return u.next() ? u.value(0).toLongLong() : 0;
        }();
        const qint64 bursar = [&] {
            QSqlQuery u(db);
            u.exec(QStringLiteral("SELECT id FROM users WHERE username = 'bursar'"));
            return u.next() ? u.value(0).toLongLong() : 0;
        }();

        static const char *surnames[] = {"Moyo",      "Dube",   "Ncube",   "Banda",
                                         "Chikwanha", "Mutasa", "Zvobgo",  "Sibanda",
                                         "Nyathi",    "Chirwa", "Mhlanga", "Gumbo"};
        static const char *names[] = {"Tariro", "Farai",   "Sipho",    "Chipo",
                                      "Rudo",   "Nyasha",  "Tendai",   "Thandiwe",
                                      "Kudzai", "Rutendo", "Blessing", "Tatenda"};
        QRandomGenerator rng(20240515); // the same year every run
        QSqlQuery student(db);
        student.prepare(QStringLiteral("INSERT INTO students (school_id, surname, name, grade, "
                                       "admission_number, data, created_at, updated_at) "
                                       "VALUES (1, ?, ?, ?, ?, '{}', ?, ?)"));
        QList<qint64> students;
        for (int i = 0; i < year.students; ++i) {
            // Admission numbers are padded to five digits, from B00000 to B19999 for 20,000
            // students. Values in a braced list are evaluated from left to right, so the random
            // draws keep their order; an added or moved draw changes all the data after it.
            run(student,
                {QString::fromLatin1(surnames[rng.bounded(12)]),
                 QString::fromLatin1(names[rng.bounded(12)]), QString::number(1 + rng.bounded(7)),
                 QStringLiteral("B%1").arg(i, 5, 10, QLatin1Char('0')), now, now});
            // The id is read right after its insert, before the next one replaces it. Receipts and
            // invoices pick their students from this list.
            students.append(student.lastInsertId().toLongLong());
        }

        QSqlQuery receipt(db);
        receipt.prepare(QStringLiteral(
            "INSERT INTO receipts (school_id, number, student_id, amount_cents, payment_method, "
            "bank_reference, "
            "receipt_type, date_paid, paid_date, status, breakdown, data, created_by, created_at) "
            "VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // Repeated entries act as weights: three in six receipts are cash, and two in five single
        // fees below are TUITION.
        static const char *methods[] = {"cash",          "cash",    "cash",
                                        "bank_transfer", "ecocash", "cheque"};
        static const char *single[] = {"TUITION", "TUITION", "LEVY", "SPECIAL_LEVY", "GPF"};
        const int days = std::max(1, year.days);
        // The span ends today: 365 days start 364 days ago. The random draws repeat from run to
        // run, but the dates move with the calendar.
        const QDate first = QDate::currentDate().addDays(1 - days);
        const QDate shown = year.busyDay;
        qint64 number = 0;
        // A busy day that is unset or outside the span is ignored, and all receipts are then
        // spread over all the days.
        const bool busy = shown.isValid() && shown >= first && shown <= first.addDays(days - 1);
        const int otherDays = busy ? days - 1 : days;
        const int spread = year.receipts - (busy ? year.busyDayReceipts : 0);
        for (int d = 0; d < days; ++d) {
            const QDate day = first.addDays(d);
            // The other days share the rest evenly; the remainder goes to the first of them.
            const int other = d - (busy && day > shown ? 1 : 0);
            // 100,000 receipts over 365 days make 273 each with 355 left over, so the first 355
            // days get 274 and the last 10 get 273. `other` skips the busy day, so no part of the
            // remainder is lost on it. If the busy day is the sole day, otherDays is 0, but the
            // division is not reached.
            const int count = busy && day == shown
                                  ? year.busyDayReceipts
                                  : spread / otherDays + (other < spread % otherDays ? 1 : 0);
            for (int i = 0; i < count; ++i) {
                // Receipts are spaced evenly over the 36,000 seconds from 07:00 to 17:00: number
                // 137 of 274 falls at 12:00. The product is 64-bit because i * 36000 outgrows an
                // int from about 59,650 receipts in a day. A count of 0 never gets here to divide.
                const QDateTime at(day, QTime(7, 0).addSecs(int(qint64(i) * 36000 / count)));
                const QString method = QString::fromLatin1(methods[rng.bounded(6)]);
                QJsonArray lines;
                QString type;
                qint64 cents = 0;
                // One receipt in four is combined, with two to four lines. It takes the first n
                // codes, so no code repeats within a receipt, and `cents` adds up the lines so
                // that the total agrees with the breakdown.
                if (rng.bounded(4) == 0) {
                    type = QStringLiteral("COMBINED");
                    const int n = 2 + int(rng.bounded(3));
                    static const char *codes[] = {"TUITION", "LEVY", "SPECIAL_LEVY", "GPF"};
                    for (int k = 0; k < n; ++k) {
                        const qint64 c = 1000 * (1 + rng.bounded(40));
                        cents += c;
                        lines.append(
                            QJsonObject{{QStringLiteral("type"), QLatin1String(codes[k])},
                                        {QStringLiteral("amount"), Money::fromCents(c).toJson()}});
                    }
                } else {
                    type = QString::fromLatin1(single[rng.bounded(5)]);
                    // A single fee is 500 to 100,000 cents in steps of 500. It adds no lines, so
                    // its breakdown is stored as an empty array.
                    cents = 500 * (1 + rng.bounded(200));
                }
                // A combined receipt's fee name joins its codes, as in "TUITION, LEVY"; a single
                // one uses its type.
                QStringList codes;
                for (const QJsonValue &l : lines)
                    codes << l.toObject().value(QStringLiteral("type")).toString();
                const QJsonObject data{
                    {QStringLiteral("fee_type_name"),
                     codes.isEmpty() ? type : codes.join(QStringLiteral(", "))},
                    {QStringLiteral("term"), QStringLiteral("Term 2")},
                    {QStringLiteral("academic_year"), QString::number(day.year())}};
                // Numbers run from 1 without a gap, so after the loops this is both the last
                // number used and the count of receipts.
                ++number;
                // The values follow the column order of the prepared insert. date_paid takes the
                // UTC moment and paid_date the local day. About one receipt in fifty is void, and
                // those not paid in cash get a reference made from their number.
                run(receipt,
                    {number, students[int(rng.bounded(year.students))], cents, method,
                     method == QLatin1String("cash") ? QStringLiteral("")
                                                     : QStringLiteral("TRX%1").arg(number),
                     type, at.toUTC().toString(Qt::ISODateWithMs), day.toString(Qt::ISODate),
                     rng.bounded(50) == 0 ? QStringLiteral("void") : QStringLiteral("used"),
                     QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)),
                     QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)), clerk,
                     at.toUTC().toString(Qt::ISODateWithMs)});
            }
        }

        // The server numbers its next receipt after the ones written here.
        QSqlQuery counter(db);
        counter.prepare(QStringLiteral(
            "UPDATE counters SET value = ? WHERE school_id = 1 AND name = 'receipt'"));
        run(counter, {number});

        QSqlQuery expense(db);
        expense.prepare(QStringLiteral(
            "INSERT INTO cashbook_entries (school_id, entry_number, transaction_type, category, "
            "amount_cents, entry_date, payment_method, description, data, created_by, "
            "created_at, updated_at) VALUES (1, ?, 'EXPENSE', ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        static const char *funds[] = {"SFF", "SDC", "GPF"};
        static const char *payees[] = {"ZESA Holdings",      "City of Harare", "Office Mart",
                                       "BuildRite Hardware", "Harare Bus Co",  "Staff payroll"};
        // This runs on through all the days for the PV references, while the number in EXP-date-n
        // starts again at 1 each day.
        int entry = 0;
        for (int d = 0; d < days; ++d) {
            const QDate day = first.addDays(d);
            // The busy day's own figure comes first, then an even spread if `expenses` is set,
            // then the fixed daily number. With 1,000 expenses over 365 days each day gets 2 and
            // the first 270 get a third. Since -1 means unset, 0 really means none.
            const int count = day == shown ? year.busyDayExpenses
                              : year.expenses >= 0
                                  ? year.expenses / days + (d < year.expenses % days ? 1 : 0)
                                  : year.otherDayExpenses;
            for (int i = 0; i < count; ++i) {
                const QString fund = QString::fromLatin1(funds[rng.bounded(3)]);
                // The category, 1 to 6, also picks the payee, so a given number goes with the same
                // payee throughout.
                const int category = 1 + int(rng.bounded(6));
                // Half name their fund as the category, half a numbered category and the fund
                // in the description, as entries made on either form do.
                const bool byFund = rng.bounded(2) == 0;
                const QJsonObject data{
                    {QStringLiteral("vendor"), QLatin1String(payees[category - 1])},
                    {QStringLiteral("reference"), QStringLiteral("PV-%1").arg(++entry)},
                    {QStringLiteral("fund_type"), fund}};
                // `entry` was raised while `data` was built, so the description and the stored
                // reference name the same PV number. Amounts run from 200 to 50,199 cents.
                run(expense,
                    {QStringLiteral("EXP-%1-%2")
                         .arg(day.toString(QStringLiteral("yyyyMMdd")))
                         .arg(i + 1),
                     byFund ? fund : QString::number(category), 200 + qint64(rng.bounded(50000)),
                     day.toString(Qt::ISODate),
                     rng.bounded(3) == 0 ? QStringLiteral("bank_transfer") : QStringLiteral("cash"),
                     QStringLiteral("%1 | Payee: %2 | Ref: PV-%3")
                         .arg(fund, QLatin1String(payees[category - 1]))
                         .arg(entry),
                     QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)), bursar,
                     now, now});
            }
        }
        // Invoices: a term's fees per student, issued evenly over the days, due a month later;
        // most of the older ones paid.
        QSqlQuery invoice(db);
        invoice.prepare(QStringLiteral(
            "INSERT INTO invoices (school_id, number, student_id, invoice_date, due_date, status, "
            "total_cents, title, created_by, created_at) VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int i = 0; i < year.invoices; ++i) {
            // Scales the invoice's index to a day: with 1,000 invoices over 365 days, number 500
            // falls on day 182. With no invoices the loop does not run, so nothing is divided by
            // zero.
            const QDate day = first.addDays(int(qint64(i) * days / year.invoices));
            const bool old = day < QDate::currentDate().addDays(-60);
            // Invoices over 60 days old are paid four times in five; newer ones stay pending and
            // use no random draw for it. Totals run from 5,000 to 44,900 cents in whole hundreds.
            run(invoice,
                {i + 1, students[int(rng.bounded(year.students))], day.toString(Qt::ISODate),
                 day.addDays(30).toString(Qt::ISODate),
                 old && rng.bounded(5) != 0 ? QStringLiteral("PAID") : QStringLiteral("PENDING"),
                 100 * (50 + rng.bounded(400)), QStringLiteral("Term fees"), bursar, now});
        }
        // With no invoices written, the server's counter is left as it was instead of being set to
        // 0.
        if (year.invoices > 0) {
            QSqlQuery invoiceCounter(db);
            invoiceCounter.prepare(QStringLiteral(
                "UPDATE counters SET value = ? WHERE school_id = 1 AND name = 'invoice'"));
            run(invoiceCounter, {year.invoices});
        }
        // Commits if every row went in. A failed commit sets the error as well, so the rollback
        // below covers both cases.
        if (error.isEmpty() && !db.commit())
            error = db.lastError().text();
        if (!error.isEmpty())
            db.rollback();
        db.close();
    }
    // Qt warns that a connection is still in use if a database object or query outlives this call;
    // the block above has ended their lives.
    QSqlDatabase::removeDatabase(name);
    return error;
}

// Port 0 lets the system choose a free port, which is then read from the server's output. False
// means that no port was seen, and what the server printed goes to stderr.
QCoro::Task<bool> startBenchServer(BenchServer &s, const QString &dataDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANE_DEMO_PASSWORD"), benchPassword());
    s.process.setProcessEnvironment(env);
    // Both output streams arrive as one, so the listening line is found on either, and error text
    // is there for the failure message.
    s.process.setProcessChannelMode(QProcess::MergedChannels);
    s.process.start(serverBinary(),
                    {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                     dataDir, QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only"),
                     QStringLiteral("--quiet")});
    QByteArray output;
    QElapsedTimer started;
    started.start();
    quint16 port = 0;
    // Waits in steps of up to a second, until the port is known, 30 seconds have passed or the
    // process has ended. The short steps let an early exit show long before the full time is up.
    while (port == 0 && started.elapsed() < 30000 && s.process.state() != QProcess::NotRunning) {
        co_await qCoro(s.process).waitForReadyRead(1000);
        output += s.process.readAll();
        const qsizetype at = output.indexOf(kListening);
        // Output arrives in pieces, so it is gathered and the port is read once its line is
        // complete. Otherwise a piece ending in "543" could be taken for port 54321.
        if (at >= 0 && output.indexOf('\n', at) > 0) {
            const QByteArray rest = output.mid(at + kListening.size());
            port = quint16(rest.left(rest.indexOf('\n')).trimmed().toUInt());
        }
    }
    if (port == 0) {
        std::fprintf(stderr, "korvane-server did not start (%s): %s\n", qPrintable(serverBinary()),
                     output.constData());
        co_return false;
    }
    s.base = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    co_return true;
}

// Asks the server to end and gives it five seconds, then kills it. The last wait makes sure the
// process is gone before the caller goes on.
void stopBenchServer(BenchServer &s)
{
    s.process.terminate();
    if (!s.process.waitForFinished(5000)) {
        s.process.kill();
        s.process.waitForFinished();
    }
}

double serverProcessorMs(const BenchServer &s)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(s.process.processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // Fields 14 and 15 (user and system ticks) follow the parenthesised command name.
    const QByteArray line = stat.readAll();
    // A command name may itself hold spaces or brackets, so the cut is made after the last closing
    // one. What is left starts at field 3, which puts fields 14 and 15 at indexes 11 and 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 13)
        return 0;
#ifdef Q_OS_LINUX
    // Ticks become milliseconds through the system's tick rate: at 100 ticks a second, 250 ticks
    // are 2,500 ms.
    return (fields[11].toDouble() + fields[12].toDouble()) * 1e3 / double(sysconf(_SC_CLK_TCK));
#else
    return 0;
#endif
}

// Posts when there is a body and gets otherwise. The body is handed over before the first wait, so
// the caller's array needs to last just until then. With no HTTP answer the status is 0, and a
// body that is not JSON gives a null document.
QCoro::Task<Answer> fetch(QNetworkAccessManager &nam, QNetworkRequest req, const QByteArray *body)
{
    QNetworkReply *reply = body ? nam.post(req, *body) : nam.get(req);
    co_await reply;
    Answer out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
               QJsonDocument::fromJson(reply->readAll())};
    // The coroutine may be resuming from inside the reply's own finished signal, so the reply is
    // deleted later, not on the spot.
    reply->deleteLater();
    co_return out;
}

QCoro::Task<QString> bareToken(QNetworkAccessManager &nam, const QUrl &base,
                               const QString &username)
{
    QNetworkRequest req(base.resolved(QUrl(QStringLiteral("/api/token/"))));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray credentials =
        QJsonDocument(QJsonObject{{QStringLiteral("username"), username},
                                  {QStringLiteral("password"), benchPassword()}})
            .toJson();
    const Answer token = co_await fetch(nam, req, &credentials);
    // A refused sign-in or an answer without the field ends as an empty string, because the
    // lookups give empty values instead of failing.
    co_return token.json.object().value(QStringLiteral("access")).toString();
}

// Takes a plain array, or an object with the list under "results", of which it counts the records
// in this answer alone. Any other document counts as 0.
qsizetype recordsIn(const QJsonDocument &json)
{
    return json.isArray() ? json.array().size()
                          : json.object().value(QStringLiteral("results")).toArray().size();
}

namespace {

// Exits normally within the time, or is killed.
bool runChild(QProcess &child, const QString &name, const QStringList &args, int timeoutMs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform already set in the environment wins, so the pages can be shown on a real screen
    // when wanted.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--child"), name} + args);
    // A child that runs over its time is killed and then waited for, so no process is left running
    // behind the caller.
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
        return false;
    }
    // This tells a crash from an exit; a child that exits with an error code still gives true, and
    // the callers look at the code themselves.
    return child.exitStatus() == QProcess::NormalExit;
}

} // namespace

// The child writes straight to this program's output and error streams, so its result lines appear
// as they are printed. A crash or a timeout gives 1, otherwise the child's own code is passed on.
int runInChild(const QString &name, const QStringList &args, int timeoutMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    return runChild(child, name, args, timeoutMs) ? child.exitCode() : 1;
}

// Standard output is held until the child has ended, and a non-zero exit code discards it, so the
// caller never gets the output of a failed run.
std::optional<QByteArray> outputOfChild(const QString &name, const QStringList &args, int timeoutMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (!runChild(child, name, args, timeoutMs) || child.exitCode() != 0)
        return std::nullopt;
    return child.readAllStandardOutput();
}

QStringList childArgs(int argc, char **argv)
{
    QStringList args;
    // argv holds the program, "--child" and the name before the real arguments, so they start at
    // index 3: "--child admin-dashboard --rounds 3" gives "--rounds" and "3".
    for (int i = 3; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

} // namespace korvane::bench
