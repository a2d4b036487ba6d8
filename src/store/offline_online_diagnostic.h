#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QStringList>

namespace korvane {

class ApiService;
class OfflineFirstSyncService;

// A self-test of the offline machinery: the local store, the online state, the server access,
// offline sign-in of the configured accounts, the background sync and the local-first reads.
// Each group is checked on its own: a failing group records "<group>_error" and the next one
// still runs. The findings come back as a map for the page, and as a readable report in the
// log that never shows a password or a digest.
class OfflineOnlineDiagnostic {
public:
    // `sync` may be null (a run without the background sync): its groups then report errors.
    OfflineOnlineDiagnostic(ApiService &api, OfflineFirstSyncService *sync);

    // The results map; see groupKeys() for what each group fills.
    QCoro::Task<QJsonObject> runDiagnostics();
    // A full sync when online, then how many records still wait, in the log.
    QCoro::Task<void> forceSync();

    // The keys of a results map that mark a failed group, in the order the groups run.
    static QStringList errorKeys(const QJsonObject &results);

private:
    QCoro::Task<void> checkStore(QJsonObject &results);
    QCoro::Task<void> checkConnectivity(QJsonObject &results);
    QCoro::Task<void> checkApi(QJsonObject &results);
    void checkOfflineSignIn(QJsonObject &results);
    void checkSync(QJsonObject &results);
    QCoro::Task<void> checkLocalFirstReads(QJsonObject &results);
    void logSummary(const QJsonObject &results);

    ApiService &m_api;
    OfflineFirstSyncService *m_sync;
};

} // namespace korvane
