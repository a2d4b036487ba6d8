#pragma once

#include <QString>

#include <functional>

namespace korvane {

// Every line the application logs goes through here: one event per line on standard output.
// Tests install a sink to read the lines back; the sink is per process and reset by passing {}.
void logLine(const QString &line);

using LogSink = std::function<void(const QString &)>;
void setLogSink(LogSink sink);

} // namespace korvane
