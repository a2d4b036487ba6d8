// The storage of receipt voids and of the void requests clerks make.
#pragma once

#include "school_store.h"

#include <QDate>
#include <QString>

#include <optional>

namespace korvane::server {

// A receipt as voiding sees it.
struct ReceiptState {
    QString status;
    bool matched = false;
    qint64 takenBy = 0;
    QString paidDate;
};

struct VoidRequestHead {
    qint64 receipt = 0;
    QString reason;
};

class VoidStore : public SchoolStore {
public:
    using SchoolStore::SchoolStore;

    std::optional<ReceiptState> receipt(qint64 receipt) const;
    // Makes a used receipt not matched to a deposit `status`; false when it no longer is one
    // (matched or voided since it was read, by another server process sharing the database).
    bool markVoid(qint64 receipt, const QString &status, const QDate &day, const QString &reason,
                  qint64 by) const;
    // Writes the receipt's row, so that a second request for it, from any server process, waits
    // for this transaction; false when the receipt no longer is used and unmatched.
    bool holdReceipt(qint64 receipt) const;
    bool hasPendingRequest(qint64 receipt) const;
    // The pending request for the receipt, made and named on the receipt.
    qint64 addRequest(qint64 receipt, const QString &reason, qint64 by) const;
    std::optional<VoidRequestHead> request(qint64 id) const;
    // Marks the pending request (by its id, or the one of a receipt) decided; false when none
    // was pending.
    bool decideRequest(qint64 id, const QString &state, qint64 by, const QString &note) const;
    bool decideForReceipt(qint64 receipt, const QString &state, qint64 by,
                          const QString &note) const;

    // The condition (over `vq`) of the request list: of one state, of one asker; empty and
    // nothing narrow nothing.
    static QString listCondition(const QString &state, std::optional<qint64> requestedBy,
                                 QVariantList &binds);

private:
    bool decide(const QString &where, qint64 key, const QString &state, qint64 by,
                const QString &note) const;
};

} // namespace korvane::server
