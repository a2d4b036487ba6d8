#pragma once

#include <QStringList>

#include <algorithm>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

namespace korvane::bench {

inline double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "--rounds N" from the arguments, else the given default.
inline int roundsArg(const QStringList &args, int fallback)
{
    const qsizetype r = args.indexOf(QStringLiteral("--rounds"));
    return r >= 0 ? std::max(1, args.value(r + 1).toInt()) : fallback;
}

// Processor time (user and system) this process has used, in milliseconds; 0 where the system
// does not say. On a machine shared with other work it follows the load far less than the
// wall clock does.
inline double processorMs()
{
#ifdef Q_OS_UNIX
    rusage self{};
    if (getrusage(RUSAGE_SELF, &self) == 0)
        return (double(self.ru_utime.tv_sec) + double(self.ru_stime.tv_sec)) * 1e3 +
               (double(self.ru_utime.tv_usec) + double(self.ru_stime.tv_usec)) / 1e3;
#endif
    return 0;
}

// This process's peak resident memory in MiB; 0 where the system does not say.
inline double peakResidentMb()
{
#ifdef Q_OS_UNIX
    rusage self{};
    if (getrusage(RUSAGE_SELF, &self) == 0)
        return double(self.ru_maxrss) / 1024.0; // kilobytes on Linux
#endif
    return 0;
}

} // namespace korvane::bench
