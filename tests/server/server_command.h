/*
 * Runs the server binary as a one-shot command and collects its exit code and output, with a small
 * file writer for preparing its input.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace korvane::test {

// One run of `korvane-server <arguments>` to its end, with `input` on standard input.
struct CommandRun {
    // Stays -1 when the program did not start, crashed or was killed at the timeout.
    int exitCode = -1;
    QByteArray output; // standard output and error together
};

inline QString serverBinary()
{
    return qEnvironmentVariable("KORVANE_SERVER_BIN");
}

inline CommandRun runServerCommand(const QStringList &arguments, const QByteArray &input = {},
                                   int timeoutMs = 60000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(serverBinary(), arguments);
    CommandRun out;
    if (!p.waitForStarted(10000))
        return out;
    p.write(input);
    // Ends standard input, so a command that reads to the end of it can finish.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
    }
    out.output = p.readAll();
    out.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return out;
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    // A short write counts as failure too.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

} // namespace korvane::test
