// The storage of a school's banks and bank deposits, and the matching of receipts to deposits.
#pragma once

#include "school_store.h"

#include "core/money.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace korvane::server {

struct BankFields {
    QString name;
    QString accountNumber;
    QString branch;
    QString currency;
};

struct DepositFields {
    qint64 bank = 0;
    QDate day;
    Money amount;
    QString reference;
    QString notes;
    QString clientRef; // empty for none
    qint64 createdBy = 0;
    QString currency;
};

// A deposit as matching sees it.
struct DepositHead {
    qint64 bank = 0;
    QString date;
    QString bankName;
    QString currency;
};

// A receipt as matching sees it.
struct MatchCandidate {
    std::optional<qint64> deposit;
    QString status;
    qint64 number = 0;
    std::optional<qint64> bank;
    QString paidDate;
    QString bankName;
    QString currency;
};

// What the deposit list is narrowed to; empty fields narrow nothing.
struct DepositFilter {
    std::optional<QDate> start;
    std::optional<QDate> end;
    QString bank; // an id or a name
    QString search;
};

class BankStore : public SchoolStore {
public:
    using SchoolStore::SchoolStore;

    // The live banks, in the order they were made.
    QJsonArray banks() const;
    std::optional<QJsonObject> bank(qint64 id) const;
    // The live bank of this id, or else of this name in any case.
    std::optional<qint64> byIdOrName(const QString &idOrName) const;
    // The currency of a live bank, or nothing for no such bank.
    std::optional<QString> currencyOf(qint64 bank) const;
    // Whether money was ever paid into, deposited at or booked on the bank.
    bool holdsMoney(qint64 bank) const;
    // Whether another live bank (not `except`) has this name, in any case and spacing.
    bool nameTaken(const QString &name, qint64 except) const;
    qint64 addBank(const BankFields &bank) const;
    void changeBank(qint64 id, const BankFields &bank) const;
    // Receipts and deposits keep naming a removed bank, so it is hidden, not erased.
    void hideBank(qint64 id) const;

    // The condition (over `d`, the deposit, and `b`, its bank) of a filtered deposit list.
    static QString depositCondition(const DepositFilter &filter, QVariantList &binds);
    qint64 addDeposit(const DepositFields &deposit) const;
    DepositHead depositHead(qint64 deposit) const;
    std::optional<MatchCandidate> matchCandidate(qint64 receipt) const;
    // Puts a live receipt that is unmatched, or already on this deposit, on it; false when the
    // receipt no longer is.
    bool match(qint64 deposit, qint64 receipt) const;
    std::optional<qint64> receiptNumber(qint64 receipt) const;
};

} // namespace korvane::server
