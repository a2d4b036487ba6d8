#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <functional>

// One category per area, so that QT_LOGGING_RULES (e.g. "korvane.sync.debug=false" or
// "korvane.net=false") can quieten an area. Every level is on by default, so standard output
// holds the same lines whatever the level. Write a line as
//     qCInfo(lcSync).noquote() << text;
// noquote() keeps the text as it is: the lines are read back by people and by tests.
Q_DECLARE_LOGGING_CATEGORY(lcApp)         // korvane.app: start-up and the program's own steps
Q_DECLARE_LOGGING_CATEGORY(lcAuth)        // korvane.auth: sign-in, sessions, passwords
Q_DECLARE_LOGGING_CATEGORY(lcNet)         // korvane.net: requests to the server
Q_DECLARE_LOGGING_CATEGORY(lcSync)        // korvane.sync: the queue and sending what waits
Q_DECLARE_LOGGING_CATEGORY(lcStore)       // korvane.store: the local database and files
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)    // korvane.platform: secret store, documents folder
Q_DECLARE_LOGGING_CATEGORY(lcReceipts)    // korvane.receipts: receipts and payments
Q_DECLARE_LOGGING_CATEGORY(lcInvoices)    // korvane.invoices: invoices and their generation
Q_DECLARE_LOGGING_CATEGORY(lcStudents)    // korvane.students: students and their import
Q_DECLARE_LOGGING_CATEGORY(lcDiagnostics) // korvane.diagnostics: the offline/online check

namespace korvane {

// Sends the lines of every "korvane.*" category to standard output, one message a line with
// nothing added, then to the sink, the recent lines and the log file. Other categories (Qt's
// own warnings) go on to the handler that was there before. Safe to call again: the program
// calls it at start, and setLogSink/setLogFile call it so that it also sits above a test
// framework's handler.
void installLogHandler();

// Tests install a sink to read the lines back; the sink is per process and reset by passing {}.
using LogSink = std::function<void(const QString &)>;
void setLogSink(LogSink sink);

// Also writes every line, with its time and secrets blotted out, to `path`, a file only its
// owner may read. When it grows past `maxBytes` it becomes `path.1` (the older `path.1` is
// dropped) and a new file starts, so the log never holds more than about twice `maxBytes`.
// An empty path stops writing. False when the file could not be opened.
bool setLogFile(const QString &path, qint64 maxBytes = 2 * 1024 * 1024);

// The last lines logged in this run (at most `count`), secrets blotted out, oldest first.
QStringList recentLogLines(int count = 200);

// `line` with what may be a secret replaced by "[hidden]": a bearer token, the value of a
// password, token, secret or API key field (JSON or form), and a URL's user information.
QString redactSecrets(const QString &line);

} // namespace korvane
