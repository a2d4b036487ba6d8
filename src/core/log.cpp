/*
 * Writes lines as UTF-8 to standard output, flushing each before the sink sees it.
 */
#include "log.h"

#include <cstdio>

namespace korvane {

namespace {
LogSink &sink()
{
    // Built on first use, so logging works during static initialisation too.
    static LogSink s;
    return s;
}
} // namespace

void logLine(const QString &line)
{
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    if (sink())
        sink()(line);
}

void setLogSink(LogSink s)
{
    sink() = std::move(s);
}

} // namespace korvane
