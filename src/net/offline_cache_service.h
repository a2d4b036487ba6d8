#pragma once

#include <QSqlDatabase>
#include <QString>

namespace korvane {

// Owns the offline cache database "korvane_offline_cache.db": created at start-up with its
// tables and otherwise left alone; the boxes of the local store stay the local copies the
// program reads.
class OfflineCacheService {
public:
    OfflineCacheService();
    ~OfflineCacheService();
    OfflineCacheService(const OfflineCacheService &) = delete;
    OfflineCacheService &operator=(const OfflineCacheService &) = delete;

    static constexpr const char *fileName = "korvane_offline_cache.db";

    // Opens the file once (creating it with its tables, schema version 1). Failures are
    // swallowed: the handle stays absent and the next call tries again. Yields whether it is open.
    bool init();
    bool isOpen() const { return m_open; }
    QSqlDatabase database() const;

private:
    QString m_connection;
    bool m_open = false;
};

} // namespace korvane
