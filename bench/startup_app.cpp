#include "startup_app.h"

#include <cstdio>

namespace korvane::bench {

bool prepareStartupData(const QString &, int)
{
    return true;
}

int childStartupApp(int, char **)
{
    std::fputs("the application's start-up is not wired into this benchmark yet\n", stderr);
    return 1;
}

} // namespace korvane::bench
