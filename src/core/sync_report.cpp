/*
 * Works out what a sync achieved by comparing snapshots taken before and after it, then words the
 * result as one line. tallySync fills the counts and syncReportText reads nothing but that tally,
 * so both can be called without a running sync.
 */
#include "core/sync_report.h"

#include <QJsonObject>
#include <QSet>

namespace korvane {

namespace {

// An item without a numeric id counts as id 0, so such items look like one and the same in the
// comparison.
qint64 idOf(const QJsonValue &item)
{
    return item.toObject().value(QLatin1String("id")).toInteger();
}

QString reasonOf(const QJsonValue &item)
{
    const QJsonValue v = item.toObject().value(QLatin1String("last_error"));
    return v.isString() ? v.toString() : QString();
}

} // namespace

// Queue ids 1, 2, 3 before and 2 (with an error), 3 after give 1 sent, 1 refused, 1 waiting; local
// payments going from 2 to 1 make that 2 sent, 2 waiting.
SyncTally tallySync(const QJsonArray &before, const QJsonArray &after, int localBefore,
                    int localAfter, bool reachedServer, const QString &stopReason)
{
    SyncTally t;
    t.reachedServer = reachedServer;
    t.stopReason = stopReason;
    QSet<qint64> remaining;
    for (const QJsonValue &item : after)
        remaining.insert(idOf(item));
    for (const QJsonValue &item : before)
        t.sent += remaining.contains(idOf(item)) ? 0 : 1;
    for (const QJsonValue &item : after) {
        const QString reason = reasonOf(item);
        if (reason.isEmpty()) {
            ++t.waiting;
            continue;
        }
        ++t.refused;
        if (!t.refusalReasons.contains(reason))
            t.refusalReasons.append(reason);
    }
    // Payments kept on this machine leave their box only once the server has them.
    t.sent += qMax(0, localBefore - localAfter);
    // Refusals are counted from the queue alone, so a local payment still here counts as waiting.
    t.waiting += qMax(0, localAfter);
    return t;
}

QString syncReportText(const SyncTally &t)
{
    QStringList parts;
    parts << QStringLiteral("%1 sent").arg(t.sent);
    if (t.refused > 0) {
        QString refused = QStringLiteral("%1 refused").arg(t.refused);
        if (!t.refusalReasons.isEmpty())
            refused += QStringLiteral(": ") + t.refusalReasons.join(QStringLiteral("; "));
        parts << refused;
    }
    if (t.waiting > 0)
        parts << QStringLiteral("%1 still waiting").arg(t.waiting);
    const QString counts = parts.join(QStringLiteral(", "));

    // Tested first, so an unreachable server is reported as a failure whatever the counts say.
    if (!t.reachedServer) {
        const QString why = t.stopReason.isEmpty()
                                ? QStringLiteral("the server could not be reached")
                                : t.stopReason;
        return QStringLiteral("Sync failed: ") + why + QStringLiteral(". ") + counts;
    }
    if (t.refused > 0 || t.waiting > 0)
        return QStringLiteral("Sync incomplete: ") + counts;
    if (t.sent == 0)
        return QStringLiteral("Sync completed: nothing was waiting");
    return QStringLiteral("Sync completed: ") + counts;
}

} // namespace korvane
