/*
 * Turns what the queue, the two local boxes and the journal report into one count of waiting work
 * and a list of refused items, then words both for the user. countWaitingWork takes the sources in
 * turn, and a record is counted, set aside with its reason, or skipped because the server has it
 * or another source stands for it. Expenses must be read before the journal, since their keys
 * decide which journalled changes are already covered. The text functions work only from that
 * result, and none of them words the unreadable sources.
 */
#include "waiting_work.h"

#include "json_util.h"
#include "money.h"
#include "receipts_list.h"
#include "record_fields.h"

#include <QSet>

namespace korvane {

namespace {

QString counted(int n, const char *one, const char *many)
{
    return n == 1 ? QStringLiteral("1 ") + QLatin1String(one)
                  : QString::number(n) + QLatin1Char(' ') + QLatin1String(many);
}

// Ties an expense to its journal entries as well as naming a set-aside record. countWaitingWork
// looks up the journal's `id` among these keys, so a different choice of key here would count a
// changed expense twice.
QString recordKey(const QJsonObject &record)
{
    const QString id = jsonText(record.value(QLatin1String("id")));
    return id.isEmpty() ? jsonText(record.value(QLatin1String("localId"))) : id;
}

QString joined(const QStringList &parts)
{
    // Blank parts are dropped so that a missing name leaves no stray space: "", "$300.00" and
    // "2026-03-02" give "$300.00 2026-03-02".
    QStringList kept;
    for (const QString &p : parts)
        if (!p.trimmed().isEmpty())
            kept << p.trimmed();
    return kept.join(QLatin1Char(' '));
}

// Who paid, how much and when: enough for the clerk to find the payment on paper.
QString paymentWhat(const QJsonObject &placeholder)
{
    return joined({receiptCardStudentName(placeholder),
                   Money::fromJson(placeholder.value(QLatin1String("amount"))).display(),
                   fieldText(placeholder, QLatin1StringView("date_paid"))});
}

QString entryWhat(const QJsonObject &record)
{
    // An entry without an `amount` shows no figure at all, rather than whatever an absent value
    // would convert to.
    return joined({fieldText(record, QLatin1StringView("description")),
                   record.contains(QLatin1String("amount"))
                       ? Money::fromJson(record.value(QLatin1String("amount"))).display()
                       : QString(),
                   firstFieldText(record, {QLatin1StringView("date"),
                                           QLatin1StringView("transaction_date")})});
}

// setAsideText builds plurals from the endings of these words, so a new one must take "s", or
// "ies" in place of "y".
QString queueKind(const QString &type)
{
    if (type == QLatin1String("receipt"))
        return QStringLiteral("payment");
    if (type == QLatin1String("slip_upload"))
        return QStringLiteral("slip");
    if (type == QLatin1String("income") || type == QLatin1String("expense") ||
        type == QLatin1String("bank_charge") || type == QLatin1String("cashbook"))
        return QStringLiteral("cashbook entry");
    if (type == QLatin1String("day_close"))
        return QStringLiteral("day close");
    return type.isEmpty() ? QStringLiteral("item") : type;
}

} // namespace

bool madeOnThisMachine(const QJsonObject &record)
{
    // Either sign is enough: the flag, or an empty `id`. A record with an id and no flag is taken
    // to be on the server already.
    return record.value(QLatin1String("offline_created")).toBool() ||
           jsonText(record.value(QLatin1String("id"))).isEmpty();
}

WaitingWork countWaitingWork(const WaitingSources &sources)
{
    WaitingWork work;
    work.unreadable = sources.unreadable;

    for (const QJsonValue &v : sources.queueItems) {
        const QJsonObject item = v.toObject();
        const QString type = fieldText(item, QLatin1StringView("type"));
        const bool payment = type == QLatin1String("receipt");
        const QString reason = fieldText(item, QLatin1StringView("last_error"));
        if (reason.isEmpty()) {
            ++(payment ? work.payments : work.others);
            continue;
        }
        const QJsonObject payload = item.value(QLatin1String("payload")).toObject();
        QString what;
        // When no placeholder can be built, an empty object stands in, so the refusal is still
        // listed with its kind and reason.
        if (payment)
            what = paymentWhat(pendingReceiptPlaceholder(item).value_or(QJsonObject()));
        else if (type == QLatin1String("slip_upload"))
            what = fieldText(payload, QLatin1StringView("file_name"));
        else
            what = entryWhat(payload);
        work.setAside.append({SetAsideItem::Source::Queue,
                              jsonText(item.value(QLatin1String("id"))), queueKind(type), what,
                              reason});
    }

    for (const QJsonObject &r : sources.unsyncedReceipts) {
        // A receipt the server already has only lacks its mark; nothing is sent for it.
        if (!madeOnThisMachine(r))
            continue;
        const QString reason = fieldText(r, QLatin1StringView("sync_error"));
        if (reason.isEmpty()) {
            ++work.payments;
            continue;
        }
        // A record may have passed madeOnThisMachine by its empty id alone and lack the flag, so
        // both marks are set before the placeholder is asked for. This is done on a copy; the
        // source record stays as it was.
        QJsonObject marked = r;
        marked.insert(QStringLiteral("offline_created"), true);
        marked.insert(QStringLiteral("synced"), false);
        work.setAside.append(
            {SetAsideItem::Source::LocalReceipt, recordKey(r), QStringLiteral("payment"),
             paymentWhat(localReceiptPlaceholder(marked).value_or(QJsonObject())), reason});
    }

    QSet<QString> unsyncedExpenses;
    for (const QJsonObject &r : sources.unsyncedExpenses) {
        // Refused expenses go into the set as well as waiting ones. Otherwise the journal's change
        // of a refused expense would count as waiting while the expense itself is set aside.
        unsyncedExpenses.insert(recordKey(r));
        const QString reason = fieldText(r, QLatin1StringView("sync_error"));
        if (reason.isEmpty()) {
            ++work.others;
            continue;
        }
        work.setAside.append({SetAsideItem::Source::LocalExpense, recordKey(r),
                              QStringLiteral("expense"), entryWhat(r), reason});
    }

    for (const QJsonObject &entry : sources.journal) {
        const QString type = fieldText(entry, QLatin1StringView("type"));
        if (type.startsWith(QLatin1String("create")))
            continue;
        // The change of an expense still unsynced in its box goes out as that one record.
        if (type == QLatin1String("update_expense") &&
            unsyncedExpenses.contains(jsonText(entry.value(QLatin1String("id")))))
            continue;
        // Counted per entry, not per record: two journalled changes of the same synced expense add
        // two.
        ++work.others;
    }
    return work;
}

QString waitingWorkText(const WaitingWork &work)
{
    if (work.total() == 0)
        return {};
    QStringList parts;
    if (work.payments > 0)
        parts << counted(work.payments, "payment", "payments");
    // "Other" needs payments beside it to make sense; without them a single change reads "1 change
    // is waiting to be sent to the server."
    if (work.others > 0)
        parts << counted(work.others, work.payments > 0 ? "other change" : "change",
                         work.payments > 0 ? "other changes" : "changes");
    // The verb follows the total, not the last part: one payment and one other change make two,
    // hence "are".
    return parts.join(QStringLiteral(" and ")) +
           (work.total() == 1 ? QStringLiteral(" is") : QStringLiteral(" are")) +
           QStringLiteral(" waiting to be sent to the server.");
}

QString setAsideText(const WaitingWork &work)
{
    const qsizetype n = work.setAside.size();
    if (n == 0)
        return {};
    // One differing kind is enough to make the whole list "item", and it stays so: payment, slip,
    // payment ends as "3 items".
    QString kind = work.setAside.first().kind;
    for (const SetAsideItem &item : work.setAside)
        if (item.kind != kind)
            kind = QStringLiteral("item");
    // Two refused cashbook entries lose the "y" and read "2 cashbook entries"; two slips just gain
    // an "s".
    const QString noun = n == 1 ? kind
                         : kind.endsWith(QLatin1String("y"))
                             ? kind.chopped(1) + QStringLiteral("ies")
                             : kind + QLatin1Char('s');
    return QString::number(n) + QLatin1Char(' ') + noun +
           (n == 1 ? QStringLiteral(" was") : QStringLiteral(" were")) +
           QStringLiteral(" refused by the server and set aside.");
}

QString setAsideLine(const SetAsideItem &item)
{
    QString head = item.kind;
    // An empty kind has no first letter to index, so it is left alone.
    if (!head.isEmpty())
        head[0] = head[0].toUpper();
    if (!item.what.isEmpty())
        head += QLatin1Char(' ') + item.what;
    return head + QStringLiteral(": ") + item.reason;
}

} // namespace korvane
