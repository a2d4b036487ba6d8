#pragma once

#include <QStringList>

namespace korvane::bench {

// Eight signed-in clients reading the students list from a korvane-server on loopback while
// fifty unauthenticated connections hold it up (oversized bodies trickled in, headers sent a
// byte at a time) and one clerk's token holds 48 slip uploads open, against the same readers
// alone; and the server's peak memory.
int runServerUnderAbuse(const QStringList &args);

} // namespace korvane::bench
