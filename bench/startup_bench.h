#pragma once

#include <QString>
#include <QStringList>

namespace korvane::bench {

// From process start to the sign-in page shown, against a bare window of the same size.
int runStartup(const QStringList &args);

// The child processes of the benchmarks: "startup-app" and "startup-baseline".
int runChild(int argc, char **argv, const QString &mode);

} // namespace korvane::bench
