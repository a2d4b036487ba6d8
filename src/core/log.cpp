/*
 * Routes log messages through handleMessage: categories starting with "korvane." go to writeLine,
 * which sends the line to standard output, the sink, a bounded list of recent lines and an
 * optional file; other messages pass to the handler installed before. One mutex guards the file
 * and the recent lines. Secrets are blotted out by redactSecrets on the way into the file and out
 * of recentLogLines.
 */
#include "log.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>

#include <atomic>
#include <cstdio>
#include <deque>

Q_LOGGING_CATEGORY(lcApp, "korvane.app")
Q_LOGGING_CATEGORY(lcAuth, "korvane.auth")
Q_LOGGING_CATEGORY(lcNet, "korvane.net")
Q_LOGGING_CATEGORY(lcSync, "korvane.sync")
Q_LOGGING_CATEGORY(lcStore, "korvane.store")
Q_LOGGING_CATEGORY(lcPlatform, "korvane.platform")
Q_LOGGING_CATEGORY(lcReceipts, "korvane.receipts")
Q_LOGGING_CATEGORY(lcInvoices, "korvane.invoices")
Q_LOGGING_CATEGORY(lcStudents, "korvane.students")
Q_LOGGING_CATEGORY(lcDiagnostics, "korvane.diagnostics")

namespace korvane {

namespace {

LogSink &sink()
{
    static LogSink s;
    return s;
}

struct LogFile {
    QMutex lock;
    QFile file;
    qint64 maxBytes = 0;
    std::deque<QString> recent;
};

// Built on first use, so a message logged before main starts already finds it.
LogFile &logFile()
{
    static LogFile f;
    return f;
}

constexpr size_t kRecentKept = 500;

// Needs the lock held, like rotate. Owner-only permissions are set at each opening, because
// rotation creates a new file.
bool openLog(LogFile &log, const QString &path)
{
    log.file.setFileName(path);
    if (!log.file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    log.file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// Called with the lock held: the full file becomes `.1` and a new one starts.
void rotate(LogFile &log)
{
    const QString path = log.file.fileName();
    // Order matters: the file is closed before its name changes, and the old `.1` is removed
    // because QFile::rename won't overwrite. If the reopening fails, writeLine finds the file
    // closed and writes nothing more to disk.
    log.file.close();
    QFile::remove(path + QStringLiteral(".1"));
    QFile::rename(path, path + QStringLiteral(".1"));
    openLog(log, path);
}

} // namespace

QString redactSecrets(const QString &line)
{
    static const QString names =
        QStringLiteral("[a-z_]*password[a-z_]*|access|refresh|[a-z_]*token|secret|api_key");
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[A-Za-z0-9._~+/=-]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // A JSON field's whole quoted value, blanks and all.
    static const QRegularExpression quoted(
        QStringLiteral("(\"(?:%1)\"\\s*:\\s*\")((?:[^\"\\\\]|\\\\.)*)\"").arg(names),
        QRegularExpression::CaseInsensitiveOption);
    // A form or query field, or "name: value", up to the next separator.
    static const QRegularExpression bare(
        QStringLiteral("(\\b(?:%1)\\s*[:=]\\s*)([^\"&,;\\s}]+)").arg(names),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression userInfo(QStringLiteral("(\\w+://)[^/@\\s]+@"));
    QString out = line;
    // Bearer goes first. In "token: Bearer abc" the bare pattern stops at the blank, so run first
    // it would hide just the word Bearer and leave abc readable.
    out.replace(bearer, QStringLiteral("\\1[hidden]"));
    out.replace(quoted, QStringLiteral("\\1[hidden]\""));
    out.replace(bare, QStringLiteral("\\1[hidden]"));
    out.replace(userInfo, QStringLiteral("\\1[hidden]@"));
    return out;
}

namespace {

void writeLine(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    // Called before the lock is taken, so a sink may itself call recentLogLines without a
    // deadlock.
    if (sink())
        sink()(line);

    LogFile &log = logFile();
    QMutexLocker locker(&log.lock);
    // Kept as logged; secrets are hidden where a line leaves: the file and recentLogLines. A
    // process without a log file (the server, logging each request) pays no redaction.
    log.recent.push_back(line);
    if (log.recent.size() > kRecentKept)
        log.recent.pop_front();
    if (!log.file.isOpen())
        return;
    log.file.write(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' +
                   redactSecrets(line).toUtf8() + '\n');
    log.file.flush();
    // Checked after the write, so a file can pass maxBytes by its last line.
    if (log.file.size() > log.maxBytes)
        rotate(log);
}

std::atomic<QtMessageHandler> previousHandler{nullptr};

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrncmp(context.category, "korvane.", 8) == 0) {
        writeLine(message);
        return;
    }
    if (const QtMessageHandler previous = previousHandler.load()) {
        previous(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, message)));
}

} // namespace

void installLogHandler()
{
    // Storing handleMessage as its own predecessor would make it call itself without end for other
    // categories.
    const QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    // Installed again: what was there before is still the handler further down.
    if (previous != handleMessage)
        previousHandler.store(previous);
}

void setLogSink(LogSink s)
{
    installLogHandler();
    sink() = std::move(s);
}

bool setLogFile(const QString &path, qint64 maxBytes)
{
    installLogHandler();
    LogFile &log = logFile();
    QMutexLocker locker(&log.lock);
    // The old file is closed first, so an empty path ends file logging and still returns true.
    log.file.close();
    log.maxBytes = maxBytes;
    if (path.isEmpty())
        return true;
    return openLog(log, path);
}

QStringList recentLogLines(int count)
{
    LogFile &log = logFile();
    QMutexLocker locker(&log.lock);
    QStringList lines;
    // A negative count is taken as 0. With 500 lines kept and a count of 200, the loop runs from
    // index 300 to 499.
    const size_t n = std::min(log.recent.size(), size_t(std::max(count, 0)));
    for (size_t i = log.recent.size() - n; i < log.recent.size(); ++i)
        lines.append(redactSecrets(log.recent[i]));
    return lines;
}

} // namespace korvane
