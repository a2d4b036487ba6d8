/*
 * Caches the school's details as compact JSON on disk. refreshSchool() fetches them and passes
 * them to rememberSchool(), which writes only when they differ from what lastKnownSchool() reads
 * back.
 */
#include "school_letterhead.h"

#include "core/log.h"
#include "net/api_service.h"
#include "platform/documents.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace korvane {

namespace {

QString letterheadPath()
{
    return QDir(dataDir()).filePath(QStringLiteral("korvane_school.json"));
}

} // namespace

SchoolDetails lastKnownSchool()
{
    QFile file(letterheadPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Contents that are not valid JSON parse to an empty object, so they are handled as settings
    // with no fields instead of stopping the caller.
    return schoolDetailsFromJson(QJsonDocument::fromJson(file.readAll()).object());
}

bool rememberSchool(const SchoolDetails &details)
{
    if (details == lastKnownSchool())
        return true;
    // QSaveFile writes to a temporary file and replaces the real one on commit(), so a failure at
    // any of these steps leaves the earlier details in place.
    QSaveFile file(letterheadPath());
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(details.toJson()).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit()) {
        qCWarning(lcStore).noquote()
            << QStringLiteral("⚠️ Could not keep the school's details: ") + file.errorString();
        return false;
    }
    // Comes after commit(), because only then is the new file at this path.
    restrictToOwner(letterheadPath());
    return true;
}

QCoro::Task<void> refreshSchool(ApiService &api)
{
    const ApiResult<QJsonObject> settings = co_await api.getSchoolSettings();
    if (settings.ok())
        rememberSchool(schoolDetailsFromJson(*settings));
}

} // namespace korvane
