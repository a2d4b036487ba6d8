// The storage of a school's cashbook entries and expense categories.
#pragma once

#include "general_ledger.h"
#include "school_store.h"

#include "core/money.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace korvane::server {

struct CashbookFields {
    QString type;
    QString category;
    Money amount;
    QString date;
    QString description;
    QString paymentMethod;
    QString entryNumber;
    QJsonObject kept;
    QString currency = gl::kBaseCurrency;
    QString exchangeRate;            // where foreign, the rate in force on the entry's day
    std::optional<Money> baseAmount; // where foreign, the dollar value
};

// What the entry list is narrowed to; empty fields narrow nothing.
struct CashbookFilter {
    QString type;
    QList<std::pair<QString, QDate>> dates; // ">=" or "<=" and the day
    QString category;                       // an id or a name
    QString paymentMethod;
    QString search;
};

class CashbookStore : public SchoolStore {
public:
    using SchoolStore::SchoolStore;

    // What the live entries of one currency come to, income less the rest.
    Money balance(const QString &currency) const;
    // An entry without a number is numbered from its id.
    qint64 add(const CashbookFields &entry, Money balanceAfter, const QString &clientRef,
               qint64 takenBy, qint64 sentBy) const;
    // The live entry as stored (its rate and dollar value are not read back).
    std::optional<CashbookFields> entry(qint64 id) const;
    // False when the entry is gone or deleted.
    bool change(qint64 id, const CashbookFields &entry) const;
    // Marks a live entry deleted; false when it was not live.
    bool remove(qint64 id) const;

    QJsonArray expenseCategories() const;

    // The condition (over `c`, the entry) of a filtered entry list.
    static QString listCondition(const CashbookFilter &filter, QVariantList &binds);
};

} // namespace korvane::server
