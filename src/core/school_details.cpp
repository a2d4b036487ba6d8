/*
 * Takes the school's details out of a settings record and lays them out as letterhead lines or as
 * one line of text. oneLine() builds on contactLines(), so both leave out the same blank parts.
 */
#include "school_details.h"

#include <QJsonValue>

namespace korvane {

namespace {

QString text(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    // A number is not turned into text: a phone stored as 12345 without quotes reads as empty.
    return v.isString() ? v.toString().trimmed() : QString();
}

} // namespace

QStringList SchoolDetails::contactLines() const
{
    QStringList lines;
    // Blank address lines are dropped, so "1 Main Rd\n\nHarare" gives two lines.
    for (const QString &line : address.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    }
    if (!phone.trimmed().isEmpty())
        lines.append(QStringLiteral("Phone: ") + phone.trimmed());
    if (!email.trimmed().isEmpty())
        lines.append(QStringLiteral("Email: ") + email.trimmed());
    return lines;
}

QString SchoolDetails::oneLine() const
{
    QStringList parts;
    // Without a name the line starts with the contact lines, not with a stray comma.
    if (isSet())
        parts.append(name.trimmed());
    parts.append(contactLines());
    return parts.join(QStringLiteral(", "));
}

QJsonObject SchoolDetails::toJson() const
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("address"), address},
                       {QStringLiteral("phone"), phone},
                       {QStringLiteral("email"), email}};
}

SchoolDetails schoolDetailsFromJson(const QJsonObject &settings)
{
    return SchoolDetails{
        text(settings, QLatin1StringView("name")), text(settings, QLatin1StringView("address")),
        text(settings, QLatin1StringView("phone")), text(settings, QLatin1StringView("email"))};
}

} // namespace korvane
