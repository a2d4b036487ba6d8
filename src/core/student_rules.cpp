/*
 * Builds the names, initials, avatar colours and dates shown for students, and searches them. For
 * lists, buildStudentSearchKeys() prepares lower-cased keys once, and filterStudentKeys() or
 * narrowStudentKeys() return indexes into them, which are also indexes into the student array.
 * rankPickerStudents() needs no keys: it reads the records on each call and orders the matches by
 * how well they fit.
 */
#include "student_rules.h"

#include "record_fields.h"

#include <QDate>

#include <numeric>

namespace korvane {

QString studentGivenName(const QJsonObject &student, GivenName order)
{
    const QLatin1StringView name("name");
    const QLatin1StringView firstName("first_name");
    return order == GivenName::NameFirst ? firstFieldText(student, {name, firstName})
                                         : firstFieldText(student, {firstName, name});
}

// Trimming removes the joining blank when either part is missing.
QString studentFullName(const QJsonObject &student, GivenName order)
{
    return (fieldText(student, QLatin1StringView("surname")) + u' ' +
            studentGivenName(student, order))
        .trimmed();
}

namespace {

QString firstLetter(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    // A letter outside the basic plane is two UTF-16 units; keep it whole.
    const qsizetype len = t.front().isHighSurrogate() && t.size() > 1 ? 2 : 1;
    return t.left(len).toUpper();
}

} // namespace

// Surname "moyo" and given name "tino" give "MT"; with one of them missing a single letter is
// left.
QString studentInitials(const QJsonObject &student, GivenName order)
{
    const QString initials = firstLetter(fieldText(student, QLatin1StringView("surname"))) +
                             firstLetter(studentGivenName(student, order));
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

int avatarColourIndex(const QJsonObject &student)
{
    // With an id the colour survives a change of name; only records without one depend on the
    // name.
    QString basis = fieldText(student, QLatin1StringView("id"));
    if (basis.isEmpty())
        basis = fieldText(student, QLatin1StringView("name")) +
                fieldText(student, QLatin1StringView("surname"));
    // FNV-1a over the UTF-16 units: unlike qHash it is not seeded per process.
    quint32 h = 2166136261u;
    for (QChar c : std::as_const(basis)) {
        // The arithmetic is unsigned, so the product wraps at 32 bits as the hash expects and the
        // remainder below is not negative.
        h ^= c.unicode();
        h *= 16777619u;
    }
    return int(h % kAvatarColours);
}

// The date is taken as written, without a zone change: "2010-05-04T23:30:00Z" stays 2010-05-04 on
// every machine. Unreadable text comes back untouched.
QString formatStudentDate(const QString &stored)
{
    const QString t = stored.trimmed();
    QDate d = QDate::fromString(t, Qt::ISODate);
    if (!d.isValid())
        d = QDateTime::fromString(t, Qt::ISODate).date();
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : stored;
}

QList<StudentSearchKey> buildStudentSearchKeys(const QJsonArray &students, StudentSearchScope scope)
{
    const GivenName order =
        scope == StudentSearchScope::Register ? GivenName::NameFirst : GivenName::FirstNameFirst;
    QList<StudentSearchKey> keys;
    keys.reserve(students.size());
    // Each student gets a key, even an entry that is not an object, because skipping one would
    // shift the indexes the filters return.
    for (const QJsonValue &v : students) {
        const QJsonObject s = v.toObject();
        StudentSearchKey k;
        // Surname, blank, given name, as the card shows it (not trimmed, so "moyo " matches).
        k.name = (fieldText(s, QLatin1StringView("surname")) + u' ' + studentGivenName(s, order))
                     .toLower();
        k.grade = fieldText(s, QLatin1StringView("grade")).toLower();
        // Left empty for other scopes, which switches off the id test in keyHolds().
        if (scope == StudentSearchScope::ReceiptPicker)
            k.id = fieldText(s, QLatin1StringView("id")).toLower();
        keys.append(std::move(k));
    }
    return keys;
}

namespace {

// `needle` must already be lower case. The fields are searched one by one, so a search that runs
// from the name into the grade finds nothing.
bool keyHolds(const StudentSearchKey &k, const QString &needle)
{
    return k.name.contains(needle) || k.grade.contains(needle) ||
           (!k.id.isEmpty() && k.id.contains(needle));
}

} // namespace

QList<int> filterStudentKeys(const QList<StudentSearchKey> &keys, const QString &search)
{
    // Sized for the worst case, filled from the front and cut at the end: matches at 1 and 4 of
    // five keys leave [1, 4].
    QList<int> shown(keys.size());
    const QString needle = search.toLower();
    if (needle.isEmpty()) {
        std::iota(shown.begin(), shown.end(), 0);
        return shown;
    }
    qsizetype n = 0;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (keyHolds(keys[i], needle))
            shown[n++] = int(i);
    }
    shown.resize(n);
    return shown;
}

// Correct only when `candidates` holds every match of the new search, as when letters are added to
// the previous one. After a deletion, filterStudentKeys() must start afresh.
QList<int> narrowStudentKeys(const QList<StudentSearchKey> &keys, const QList<int> &candidates,
                             const QString &search)
{
    const QString needle = search.toLower();
    QList<int> shown;
    shown.reserve(candidates.size());
    for (int i : candidates) {
        // The range check drops indexes from a candidate list made for a longer set of keys.
        if (i >= 0 && i < keys.size() && (needle.isEmpty() || keyHolds(keys[i], needle)))
            shown.append(i);
    }
    return shown;
}

QList<int> rankPickerStudents(const QJsonArray &students, const QString &search)
{
    // Trimmed here, unlike in the key filters, so that a blank after a typed number does not spoil
    // the exact match.
    const QString needle = search.trimmed().toLower();
    QList<int> tiers[4]; // exact number, name, grade, number fragment
    for (int i = 0; i < students.size(); ++i) {
        const QJsonObject s = students.at(i).toObject();
        if (needle.isEmpty()) {
            // With no search all go into one tier, which keeps the array's order.
            tiers[1] << i;
            continue;
        }
        const QString id = fieldText(s, QLatin1StringView("id")).trimmed().toLower();
        const QString admission =
            fieldText(s, QLatin1StringView("admission_number")).trimmed().toLower();
        const QString name = (fieldText(s, QLatin1StringView("surname")) + u' ' +
                              studentGivenName(s, GivenName::FirstNameFirst))
                                 .toLower();
        // The else-if chain puts a student in one tier only, the best that fits. Searching "12"
        // lists student 12 before 112 and 120, which match only as fragments. Without the empty
        // check a blank admission number would have to be told apart later.
        if (needle == id || (!admission.isEmpty() && needle == admission))
            tiers[0] << i;
        else if (name.contains(needle))
            tiers[1] << i;
        else if (fieldText(s, QLatin1StringView("grade")).toLower().contains(needle))
            tiers[2] << i;
        else if ((!id.isEmpty() && id.contains(needle)) ||
                 (!admission.isEmpty() && admission.contains(needle)))
            tiers[3] << i;
    }
    return tiers[0] + tiers[1] + tiers[2] + tiers[3];
}

} // namespace korvane
