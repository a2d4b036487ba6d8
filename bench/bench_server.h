#pragma once

// A korvane-server for benchmarks: started on a free port with demo accounts, a school's year
// written straight into its file, and the bare HTTP the baselines fetch with.

#include <QCoroTask>
#include <QDate>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace korvane::bench {

// The korvane-server to run: KORVANE_SERVER_BIN, else the one built beside the benchmarks.
QString serverBinary();
// The demo accounts' password in every benchmark server.
QString benchPassword();

struct BenchServer {
    QProcess process;
    QUrl base;
};

// Starts the server on `dataDir` with the demo accounts and an empty school.
QCoro::Task<bool> startBenchServer(BenchServer &s, const QString &dataDir);
void stopBenchServer(BenchServer &s);
// Processor time of the server, in milliseconds (0 where the system does not say): on a machine
// shared with other work, the wall times follow the load; these do not.
double serverProcessorMs(const BenchServer &s);
// The server's database file in `dataDir`.
QString benchDatabase(const QString &dataDir);

// A school's year: students, receipts spread over the `days` ending today (the `busyDay`, if
// valid, takes `busyDayReceipts` of them), expenses on every day (or `expenses` of them spread
// evenly, when set), and `invoices` spread evenly too.
struct SchoolYear {
    int students = 400;
    int receipts = 100000;
    QDate busyDay;
    int busyDayReceipts = 0;
    int busyDayExpenses = 0;
    int otherDayExpenses = 10;
    int days = 365;
    int expenses = -1;
    int invoices = 0;
};
// Rows written straight into the server's file (the batch route would take minutes for a
// year), while the server runs idle: its file is in WAL mode. Errors, or empty.
QString seedSchoolYear(const QString &dbPath, const SchoolYear &year);

struct Answer {
    int status = 0;
    QJsonDocument json;
};
QCoro::Task<Answer> fetch(QNetworkAccessManager &nam, QNetworkRequest req,
                          const QByteArray *body = nullptr);
// A bearer token for `username` with the bench password, or empty.
QCoro::Task<QString> bareToken(QNetworkAccessManager &nam, const QUrl &base,
                               const QString &username);
// The records of a list answer, bare or paged.
qsizetype recordsIn(const QJsonDocument &json);

// Runs this program again as "--child NAME ARGS..." on the offscreen platform (unless another is
// set), so a benchmark that shows pages has an application of its own. Its exit code.
int runInChild(const QString &name, const QStringList &args, int timeoutMs);
// The same child with its standard output kept for the caller (its errors still shown); nullopt
// when it failed or ran out of time.
std::optional<QByteArray> outputOfChild(const QString &name, const QStringList &args,
                                        int timeoutMs);
// The arguments a child was given after its name.
QStringList childArgs(int argc, char **argv);

} // namespace korvane::bench
