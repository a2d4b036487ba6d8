// The cashbook page on a busy day: a year of 100,000 receipts on korvane-server, 2,000 of them
// and 500 expenses on the day shown.
#include "cashbook_day_bench.h"

#include "bench_util.h"

#include "app/navigator.h"
#include "core/cashbook.h"
#include "core/log.h"
#include "core/money.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "screens/cashbook_screen.h"
#include "services/api_service.h"
#include "services/cashbook_client.h"
#include "services/connectivity_service.h"
#include "services/local_store_service.h"

#include <QApplication>
#include <QCoroNetworkReply>
#include <QCoroProcess>
#include <QCoroTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <cstdio>

#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace korvane::bench {

namespace {

constexpr int yearReceipts = 100000;
constexpr int dayReceipts = 2000;
constexpr int dayExpenses = 500;
// Expenses on each other day of the year, so the day's are picked out of many.
constexpr int otherDayExpenses = 10;
constexpr int studentCount = 400;
constexpr int daysBack = 40; // the day shown, counted back from today
const QString kPassword = QStringLiteral("bench-Passw0rd!");
const QByteArray kListening = QByteArrayLiteral("listening on http://127.0.0.1:");

class AlwaysOnline final : public ConnectivityMonitor {
public:
    QCoro::Task<std::optional<QList<ConnectionKind>>> currentKinds() override
    {
        co_return QList<ConnectionKind>{ConnectionKind::Ethernet};
    }
};

QString serverBinary()
{
    const QString env = qEnvironmentVariable("KORVANE_SERVER_BIN");
    if (!env.isEmpty() && QFileInfo::exists(env))
        return env;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../server/korvane-server");
}

QDate shownDay()
{
    return QDate::currentDate().addDays(-daysBack);
}

// Rows written straight into the server's file (the batch route would take minutes for a
// year): students, then the year's receipts in time order, then the expenses. Errors, or empty.
QString seed(const QString &dbPath)
{
    const QString name = QStringLiteral("cashbook-day-seed");
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dbPath);
        if (!db.open())
            return db.lastError().text();
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
        const auto run = [&](QSqlQuery &s, const QVariantList &binds) {
            for (int i = 0; i < binds.size(); ++i)
                s.bindValue(i, binds[i]);
            if (!s.exec() && error.isEmpty())
                error = s.lastError().text();
        };
        db.transaction();
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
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
        for (int i = 0; i < studentCount; ++i) {
            run(student,
                {QString::fromLatin1(surnames[rng.bounded(12)]),
                 QString::fromLatin1(names[rng.bounded(12)]), QString::number(1 + rng.bounded(7)),
                 QStringLiteral("B%1").arg(i, 5, 10, QLatin1Char('0')), now, now});
            students.append(student.lastInsertId().toLongLong());
        }

        QSqlQuery receipt(db);
        receipt.prepare(QStringLiteral(
            "INSERT INTO receipts (school_id, number, student_id, amount_cents, payment_method, "
            "bank_reference, "
            "receipt_type, date_paid, paid_date, status, breakdown, data, created_by, created_at) "
            "VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        static const char *methods[] = {"cash",          "cash",    "cash",
                                        "bank_transfer", "ecocash", "cheque"};
        static const char *single[] = {"TUITION", "TUITION", "LEVY", "SPECIAL_LEVY", "GPF"};
        const QDate first = QDate::currentDate().addDays(-364);
        const QDate shown = shownDay();
        qint64 number = 0;
        const int otherDays = 364;
        const int spread = yearReceipts - dayReceipts;
        for (int d = 0; d < 365; ++d) {
            const QDate day = first.addDays(d);
            // The other days share the rest evenly; the remainder goes to the first of them.
            const int other = d - (day > shown ? 1 : 0);
            const int count = day == shown
                                  ? dayReceipts
                                  : spread / otherDays + (other < spread % otherDays ? 1 : 0);
            for (int i = 0; i < count; ++i) {
                const QDateTime at(day, QTime(7, 0).addSecs(int(qint64(i) * 36000 / count)));
                const QString method = QString::fromLatin1(methods[rng.bounded(6)]);
                QJsonArray lines;
                QString type;
                qint64 cents = 0;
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
                    cents = 500 * (1 + rng.bounded(200));
                }
                QStringList codes;
                for (const QJsonValue &l : lines)
                    codes << l.toObject().value(QStringLiteral("type")).toString();
                const QJsonObject data{
                    {QStringLiteral("fee_type_name"),
                     codes.isEmpty() ? type : codes.join(QStringLiteral(", "))},
                    {QStringLiteral("term"), QStringLiteral("Term 2")},
                    {QStringLiteral("academic_year"), QString::number(day.year())}};
                ++number;
                run(receipt,
                    {number, students[int(rng.bounded(studentCount))], cents, method,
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
        int entry = 0;
        for (int d = 0; d < 365; ++d) {
            const QDate day = first.addDays(d);
            const int count = day == shown ? dayExpenses : otherDayExpenses;
            for (int i = 0; i < count; ++i) {
                const QString fund = QString::fromLatin1(funds[rng.bounded(3)]);
                const int category = 1 + int(rng.bounded(6));
                // Half name their fund as the category, half a numbered category and the fund
                // in the description, as entries made on either form do.
                const bool byFund = rng.bounded(2) == 0;
                const QJsonObject data{
                    {QStringLiteral("vendor"), QLatin1String(payees[category - 1])},
                    {QStringLiteral("reference"), QStringLiteral("PV-%1").arg(++entry)},
                    {QStringLiteral("fund_type"), fund}};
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
        if (error.isEmpty() && !db.commit())
            error = db.lastError().text();
        if (!error.isEmpty())
            db.rollback();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

struct Server {
    QProcess process;
    QUrl base;
};

QCoro::Task<bool> startServer(Server &s, const QString &dataDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KORVANE_DEMO_PASSWORD"), kPassword);
    s.process.setProcessEnvironment(env);
    s.process.setProcessChannelMode(QProcess::MergedChannels);
    s.process.start(serverBinary(),
                    {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                     dataDir, QStringLiteral("--demo"), QStringLiteral("--demo-accounts-only"),
                     QStringLiteral("--quiet")});
    QByteArray output;
    QElapsedTimer started;
    started.start();
    quint16 port = 0;
    while (port == 0 && started.elapsed() < 30000 && s.process.state() != QProcess::NotRunning) {
        co_await qCoro(s.process).waitForReadyRead(1000);
        output += s.process.readAll();
        const qsizetype at = output.indexOf(kListening);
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

void stopServer(Server &s)
{
    s.process.terminate();
    if (!s.process.waitForFinished(5000)) {
        s.process.kill();
        s.process.waitForFinished();
    }
}

// Processor time of the server, in milliseconds (0 where the system does not say): on a machine
// shared with other work, the wall times follow the load; these do not.
double serverProcessorMs(const Server &s)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(s.process.processId()));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // Fields 14 and 15 (user and system ticks) follow the parenthesised command name.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= 13)
        return 0;
#ifdef Q_OS_LINUX
    return (fields[11].toDouble() + fields[12].toDouble()) * 1e3 / double(sysconf(_SC_CLK_TCK));
#else
    return 0;
#endif
}

struct Answer {
    int status = 0;
    QJsonDocument json;
};

QCoro::Task<Answer> fetch(QNetworkAccessManager &nam, QNetworkRequest req,
                          const QByteArray *body = nullptr)
{
    QNetworkReply *reply = body ? nam.post(req, *body) : nam.get(req);
    co_await reply;
    Answer out{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
               QJsonDocument::fromJson(reply->readAll())};
    reply->deleteLater();
    co_return out;
}

// The day's two answers as the page asks for them, fetched one after the other (as the page
// does) and parsed. The number of records, or -1.
QCoro::Task<qsizetype> bareFetch(QNetworkAccessManager &nam, const QUrl &base, const QString &token)
{
    const QString day = shownDay().toString(Qt::ISODate);
    QUrl receipts = base.resolved(QUrl(QStringLiteral("/api/reports/master-receipt-book/")));
    receipts.setQuery(QStringLiteral("start_date=%1&end_date=%1").arg(day));
    QUrl expenses = base.resolved(QUrl(QStringLiteral("/api/cashbook/transactions/")));
    expenses.setQuery(
        QStringLiteral("transaction_type=EXPENSE&date__gte=%1&date__lte=%1").arg(day));
    qsizetype records = 0;
    for (const QUrl &url : {receipts, expenses}) {
        QNetworkRequest req(url);
        req.setRawHeader("Accept", "application/json");
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        const Answer a = co_await fetch(nam, req);
        if (a.status != 200)
            co_return -1;
        records += a.json.isArray()
                       ? a.json.array().size()
                       : a.json.object().value(QStringLiteral("results")).toArray().size();
    }
    co_return records;
}

// The page's load until its figures are on screen: the answers in, the day grouped, the
// widgets rebuilt, laid out and painted.
QCoro::Task<bool> pageLoad(CashbookScreen &page)
{
    co_await page.load();
    // The previous day's groups are deleted later: on the page's clock, not the next side's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(); // layout requests
    const QPixmap drawn = page.grab();
    co_return page.day().has_value() && !drawn.isNull();
}

QCoro::Task<int> run(int rounds)
{
    setLogSink([](const QString &) {});
    QTemporaryDir dir;
    qputenv("KORVANE_DOCUMENTS_DIR", dir.filePath(QStringLiteral("documents")).toUtf8());
    Server server;
    QElapsedTimer setup;
    setup.start();
    const QString dataDir = dir.filePath(QStringLiteral("server"));
    if (!co_await startServer(server, dataDir))
        co_return 1;
    // Written while the server runs: its file is in WAL mode and the server sits idle.
    if (const QString error = seed(dataDir + QStringLiteral("/korvane.sqlite3"));
        !error.isEmpty()) {
        std::fprintf(stderr, "seeding failed: %s\n", qPrintable(error));
        stopServer(server);
        co_return 1;
    }
    const double setupMs = double(setup.elapsed());

    AppConfig config;
    config.baseUrl = server.base;
    MemorySecureStore secrets;
    LocalStoreService store(dir.filePath(QStringLiteral("client")), {});
    store.init();
    AlwaysOnline monitor;
    ConnectivityService connectivity(&monitor);
    ApiService api(config, secrets, store, connectivity);
    CashbookClient client(api);
    const ApiResult<QString> login = co_await api.login(QStringLiteral("bursar"), kPassword);
    if (!login) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(login.error));
        stopServer(server);
        co_return 1;
    }
    QNetworkAccessManager nam;
    QNetworkRequest tokenReq(server.base.resolved(QUrl(QStringLiteral("/api/token/"))));
    tokenReq.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray credentials =
        QJsonDocument(QJsonObject{{QStringLiteral("username"), QStringLiteral("bursar")},
                                  {QStringLiteral("password"), kPassword}})
            .toJson();
    const Answer token = co_await fetch(nam, tokenReq, &credentials);
    const QString bearer = token.json.object().value(QStringLiteral("access")).toString();

    Navigator::setAnimationsEnabled(false);
    Navigator nav;
    nav.push(new Page(QStringLiteral("root")));
    nav.resize(1000, 900);
    nav.show();
    auto *page = new CashbookScreen(api, client, nullptr);
    nav.push(page);
    // Opened on today; then the day shown, once outside the clock, so both sides meet warm
    // connections and a warm server.
    while (page->isLoading())
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    page->setDate(shownDay());
    while (page->isLoading())
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    const qsizetype records = co_await bareFetch(nam, server.base, bearer);
    if (!page->day() || records < 0) {
        std::fprintf(stderr, "the day did not load: %s\n", qPrintable(page->loadError()));
        stopServer(server);
        co_return 1;
    }
    const CashbookDay &shown = *page->day();
    std::printf("cashbook_day set-up %.1f s: %d receipts over a year, the day %s with %lld records "
                "(%d receipt lines, %d expense lines)\n",
                setupMs / 1e3, yearReceipts, qPrintable(shownDay().toString(Qt::ISODate)),
                qlonglong(records), shown.receiptLineCount(), shown.expenseLineCount());
    std::fflush(stdout);

    std::vector<double> work, base, workCpu, baseCpu, workServer, baseServer;
    for (int i = 0; i < rounds; ++i) {
        double w = -1, b = -1;
        for (int side = 0; side < 2; ++side) {
            // Alternate the order so neither side always follows the other.
            const bool pageSide = (side == 0) == (i % 2 == 0);
            const double cpu = processorMs(), serverCpu = serverProcessorMs(server);
            QElapsedTimer t;
            t.start();
            if (pageSide) {
                if (co_await pageLoad(*page))
                    w = double(t.nsecsElapsed()) / 1e6;
                workCpu.push_back(processorMs() - cpu);
                workServer.push_back(serverProcessorMs(server) - serverCpu);
            } else {
                if (co_await bareFetch(nam, server.base, bearer) == records)
                    b = double(t.nsecsElapsed()) / 1e6;
                baseCpu.push_back(processorMs() - cpu);
                baseServer.push_back(serverProcessorMs(server) - serverCpu);
            }
        }
        if (w < 0 || b < 0) {
            std::fprintf(stderr, "round %d failed: %s\n", i + 1, qPrintable(page->loadError()));
            stopServer(server);
            co_return 1;
        }
        work.push_back(w);
        base.push_back(b);
        std::printf("round %d: page %.0f ms (processor: client %.0f ms, server %.0f ms), bare "
                    "fetch %.0f ms "
                    "(processor: client %.0f ms, server %.0f ms)\n",
                    i + 1, w, workCpu.back(), workServer.back(), b, baseCpu.back(),
                    baseServer.back());
        std::fflush(stdout);
    }

    // Where the page's time goes: the two requests and the merge with what this machine keeps,
    // the grouping, the widgets rebuilt, then layout and paint.
    std::vector<double> fetchMs, groupMs, renderMs, drawMs;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const ApiResult<CashbookDayRecords> loaded = co_await client.loadDay(shownDay(), nullptr);
        fetchMs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!loaded.ok())
            break;
        t.restart();
        const CashbookDay grouped =
            buildCashbookDay(shownDay(), loaded->receipts, loaded->expenses);
        groupMs.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        co_await page->load();
        const double loadMs = double(t.nsecsElapsed()) / 1e6;
        renderMs.push_back(std::max(0.0, loadMs - fetchMs.back() - groupMs.back()));
        t.restart();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        page->grab();
        drawMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    stopServer(server);
    std::printf(
        "cashbook_day phases: requests and merge %.0f ms, grouping %.1f ms, widgets rebuilt "
        "%.0f ms (page load less the two), old widgets deleted, layout and paint %.0f ms\n",
        medianOf(fetchMs), medianOf(groupMs), medianOf(renderMs), medianOf(drawMs));
    // Client and server take turns, so their processor times add up to about what each side
    // costs on an idle machine.
    const double wCpu = medianOf(workCpu) + medianOf(workServer);
    const double bCpu = medianOf(baseCpu) + medianOf(baseServer);
    std::printf(
        "cashbook_day processor time: page %.0f ms (client %.0f, server %.0f), bare fetch %.0f ms "
        "(client %.0f, server %.0f), ratio %.2f\n",
        wCpu, medianOf(workCpu), medianOf(workServer), bCpu, medianOf(baseCpu),
        medianOf(baseServer), wCpu / std::max(bCpu, 1e-6));
    const double w = medianOf(work), b = medianOf(base);
    std::printf(
        "cashbook_day value=%.0f unit=ms ratio=%.2f target=2 baseline=the day's receipts and "
        "expenses fetched from the same korvane-server by a bare QNetworkAccessManager and "
        "parsed with QJsonDocument (%.0f ms; median of %d rounds)\n",
        w, w / std::max(b, 1e-6), b, rounds);
    setLogSink({});
    co_return 0;
}

} // namespace

int runCashbookDayChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList args;
    for (int i = 3; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return QCoro::waitFor(run(roundsArg(args, 9)));
}

int runCashbookDay(const QStringList &args)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                QStringList{QStringLiteral("--child"), QStringLiteral("cashbook-day")} + args);
    if (!child.waitForFinished(600000)) {
        child.kill();
        child.waitForFinished();
        return 1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

} // namespace korvane::bench
