/*
 * Records a school's uploaded files and adds up their sizes; no file content passes through here.
 * For a quota to hold, the calls go in one transaction and in order: holdSchool, then bytesUsed,
 * then add. upload and ids read the records back.
 */
#include "store_uploads.h"

#include "storage.h"

namespace korvane::server {

std::optional<QJsonObject> UploadStore::upload(qint64 id) const
{
    QSqlQuery q = exec(QStringLiteral("SELECT id, stored_name, original_name, content_type, size, "
                                      "sha256, created_at FROM uploads WHERE id = ? AND %school"),
                       {id});
    if (!q.next())
        return std::nullopt;
    // `file` and `stored_name` carry the same column under two keys. The success and message
    // entries are fixed, so each record found is answered with them.
    return QJsonObject{
        {QStringLiteral("id"), q.value(0).toLongLong()},
        {QStringLiteral("file"), q.value(1).toString()},
        {QStringLiteral("stored_name"), q.value(1).toString()},
        {QStringLiteral("original_name"), q.value(2).toString()},
        {QStringLiteral("content_type"), q.value(3).toString()},
        {QStringLiteral("size"), q.value(4).toLongLong()},
        {QStringLiteral("sha256"), q.value(5).toString()},
        {QStringLiteral("uploaded_at"), q.value(6).toString()},
        {QStringLiteral("success"), true},
        {QStringLiteral("message"), QStringLiteral("Upload received")},
    };
}

QList<qint64> UploadStore::ids() const
{
    QSqlQuery q = exec(QStringLiteral("SELECT id FROM uploads WHERE %school ORDER BY id DESC"));
    QList<qint64> out;
    while (q.next())
        out.append(q.value(0).toLongLong());
    return out;
}

void UploadStore::holdSchool() const
{
    // Setting the name to itself changes no data, but the write makes another transaction writing
    // this row wait until this one ends. Outside a transaction the hold would be over as soon as
    // the statement finished.
    exec(QStringLiteral("UPDATE schools SET name = name WHERE id = %school_id"));
}

qint64 UploadStore::bytesUsed() const
{
    // Without uploads SUM is NULL; COALESCE makes it 0, so there is a value to dereference.
    return scalar(QStringLiteral("SELECT COALESCE(SUM(size), 0) FROM uploads WHERE %school"))
        ->toLongLong();
}

qint64 UploadStore::add(const UploadFields &u) const
{
    // The size is stored as given, and bytesUsed later sums this column, so it must be the file's
    // true length in bytes.
    return insert(QStringLiteral("INSERT INTO uploads (school_id, stored_name, original_name, "
                                 "content_type, size, sha256, client_ref, created_by, created_at) "
                                 "VALUES (%school_id, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {u.storedName, u.originalName, u.contentType, u.size, u.sha256, u.clientRef,
                   u.createdBy, nowIsoUtc()});
}

} // namespace korvane::server
