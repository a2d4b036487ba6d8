#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace korvane {

// Every line the application logs goes through here: one event per line on standard output,
// and, once a log file is set, into that file with its time. Tests install a sink to read the
// lines back; the sink is per process and reset by passing {}.
void logLine(const QString &line);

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
