#pragma once

#include <QStringList>

#include <algorithm>
#include <vector>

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

} // namespace korvane::bench
