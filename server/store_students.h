// The storage of a school's student register.
#pragma once

#include "school_store.h"

#include "core/money.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace korvane::server {

// A student as stored: the columns and the rest of the record kept as sent.
struct StudentFields {
    QString surname;
    QString name;
    QString grade;
    QString admissionNumber;
    bool hasAdmission = false;
    QJsonObject data;
};

// The live receipts of one student.
struct ReceiptTally {
    qint64 count = 0;
    Money total;
    std::optional<QString> lastPaid;
};

class StudentStore : public SchoolStore {
public:
    using SchoolStore::SchoolStore;

    std::optional<qint64> byClientRef(const QString &ref) const;
    // The student (not `except`) holding this admission number.
    std::optional<qint64> byAdmission(const QString &number, qint64 except = 0) const;
    // The student of these names in this grade, in any case.
    std::optional<qint64> byNames(const QString &surname, const QString &name,
                                  const QString &grade) const;
    // A student without an admission number is given one made of its id.
    qint64 add(const StudentFields &student, const QString &clientRef) const;
    void change(qint64 id, const StudentFields &student) const;
    // The stored record with its names and grade, or nothing for no such student.
    std::optional<QJsonObject> stored(qint64 id) const;
    ReceiptTally receipts(qint64 student) const;

    // The condition (over `s`) of the register narrowed to a grade and a text sought; empty
    // narrows nothing.
    static QString listCondition(const QString &grade, const QString &search, QVariantList &binds);
    // " AND " the students after the given one in name order.
    static QString afterCondition(const QString &surname, const QString &name, qint64 id,
                                  QVariantList &binds);
};

} // namespace korvane::server
