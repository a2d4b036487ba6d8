// The storage of a school's bank slips (the files live in the data folder; their records here).
#pragma once

#include "school_store.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace korvane::server {

struct UploadFields {
    QString storedName;
    QString originalName;
    QString contentType;
    qint64 size = 0;
    QString sha256;
    QString clientRef;
    qint64 createdBy = 0;
};

class UploadStore : public SchoolStore {
public:
    using SchoolStore::SchoolStore;

    // The slip's record as answered, or nothing for no such slip of the school.
    std::optional<QJsonObject> upload(qint64 id) const;
    // The school's slips, newest first.
    QList<qint64> ids() const;
    // Writes the school's row: the uploads of one school then take their turn, on any database,
    // so that two at once cannot both pass the quota.
    void holdSchool() const;
    qint64 bytesUsed() const;
    qint64 add(const UploadFields &upload) const;
};

} // namespace korvane::server
