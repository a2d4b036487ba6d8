#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace korvane {

// What a school can send for help, read off the running program: never a token or a password.
struct DiagnosticsFacts {
    QString version;
    QString serverAddress;
    bool online = false;
    QString signedInRole; // empty: nobody
    QString waiting;      // what waits to be sent, as the pages say it
    QStringList setAside; // refused work kept to be read, one line each
    QStringList logLines; // this run's last log lines, oldest first
    QDateTime at;
};

// The lines of the log that tell of something gone wrong, the last `count` of them.
QStringList errorLines(const QStringList &logLines, int count = 20);

// The text "Copy diagnostics" puts on the clipboard; every line passed through redactSecrets.
QString diagnosticsReport(const DiagnosticsFacts &facts);

} // namespace korvane
