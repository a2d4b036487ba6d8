// The storage of a school's fee types and the categories that group them.
#pragma once

#include "school_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace korvane::server {

struct FeeTypeFields {
    QString name;
    QString description;
    std::optional<qint64> defaultCents;
    bool active = true;
    std::optional<qint64> category;
};

class FeeStore : public SchoolStore {
public:
    using SchoolStore::SchoolStore;

    // Every category, in the order they were made, with the count of its fee types.
    QJsonArray categories() const;
    std::optional<QJsonObject> category(qint64 id) const;
    // Whether another category (not `except`) has this name, in any case.
    bool categoryNameTaken(const QString &name, qint64 except) const;
    qint64 addCategory(const QString &name, const QString &description) const;
    void changeCategory(qint64 id, const QString &name, const QString &description) const;
    // The category's fee types stay, without a category.
    void removeCategory(qint64 id) const;

    // The fee types, in the order they were made: all, or the active or inactive ones.
    QJsonArray feeTypes(std::optional<bool> active = std::nullopt) const;
    std::optional<QJsonObject> feeType(qint64 id) const;
    std::optional<FeeTypeFields> feeTypeFields(qint64 id) const;
    qint64 addFeeType(const FeeTypeFields &fee) const;
    void changeFeeType(qint64 id, const FeeTypeFields &fee) const;

private:
    QJsonArray categoriesWhere(const QString &where, const QVariantList &binds) const;
    QJsonArray feeTypesWhere(const QString &where, const QVariantList &binds) const;
};

} // namespace korvane::server
