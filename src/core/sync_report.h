#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

namespace korvane {

// What one sync did to the work that was waiting, counted from the queue before and after it
// and from the payments kept on this machine.
struct SyncTally {
    int sent = 0;
    int refused = 0;
    QStringList refusalReasons; // each distinct reason once, in the order first met
    int waiting = 0;            // neither sent nor refused: still to go
    bool reachedServer = true;  // false when the sync stopped because the server was away
    QString stopReason;         // why it stopped, when it did
};

// `before` and `after` are the queue's items ({"id", "last_error"?}); an item gone after the
// sync was sent, one marked with `last_error` was refused, any other still waits.
// `localBefore`/`localAfter` count payments kept on this machine outside the queue.
SyncTally tallySync(const QJsonArray &before, const QJsonArray &after, int localBefore,
                    int localAfter, bool reachedServer, const QString &stopReason = {});

// "Sync completed: 3 sent" only when nothing was refused and nothing waits; otherwise what
// happened: "Sync incomplete: 3 sent, 1 refused: Amount too large, 2 still waiting", or
// "Sync failed: <why>. 0 sent, 2 still waiting" when the server could not be reached.
QString syncReportText(const SyncTally &tally);

// Whether anything is left for the user to see to (refused or still waiting).
inline bool syncLeftWork(const SyncTally &t)
{
    return t.refused > 0 || t.waiting > 0 || !t.reachedServer;
}

} // namespace korvane
