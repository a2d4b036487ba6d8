#pragma once

#include "money.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace korvane {

// Reads the fields of one of the server's answers, remembering the first that was missing or
// not what it should be; after a failure every read gives a harmless value, and the caller
// refuses the whole answer. A figure that cannot be read is never taken as zero. `where` is the
// field's place in the answer ("current_assets."), for the message.
class AnswerReader {
public:
    explicit AnswerReader(QString *error) : m_error(error) {}

    bool ok() const { return m_ok; }

    // Decimal text ("1234.50") or a number.
    Money money(const QJsonObject &o, const QString &key, const QString &where = {});
    // A whole number, not negative; absent gives 0 unless required.
    int count(const QJsonObject &o, const QString &key, const QString &where = {},
              bool required = true);
    // A record's id: a whole number, not negative.
    qint64 id(const QJsonObject &o, const QString &key, const QString &where = {});
    QDate date(const QJsonObject &o, const QString &key, const QString &where = {});
    QJsonObject object(const QJsonObject &o, const QString &key, const QString &where = {});
    // The records of a list; an element that is not a record refuses the answer.
    QList<QJsonObject> records(const QJsonObject &o, const QString &key, const QString &where = {});
    // A text that must not be empty.
    QString name(const QJsonObject &o, const QString &key, const QString &where = {});

private:
    void fail(const QString &field);

    QString *m_error;
    bool m_ok = true;
};

} // namespace korvane
