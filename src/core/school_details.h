#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace korvane {

// The school as its documents name it: the letterhead of every receipt, invoice, cashbook and
// statement, from the school settings the server keeps.
struct SchoolDetails {
    QString name;
    QString address; // may hold several lines
    QString phone;
    QString email;

    // A document can carry a letterhead: the school has at least a name.
    bool isSet() const { return !name.trimmed().isEmpty(); }
    // Under the name: the address lines, "Phone: …" and "Email: …", each only when given.
    QStringList contactLines() const;
    // The name and the contact lines on one line, for a CSV's first row or a PDF's author.
    QString oneLine() const;

    QJsonObject toJson() const;
    bool operator==(const SchoolDetails &) const = default;
};

// The details out of a school-settings record; texts trimmed, anything else ignored.
SchoolDetails schoolDetailsFromJson(const QJsonObject &settings);

} // namespace korvane
