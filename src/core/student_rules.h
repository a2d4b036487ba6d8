#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace korvane {

// Which given-name key a page reads first: the register shows `name` (what the student form
// writes), the receipt pages `first_name` (what the server's answers carry); each falls back
// to the other.
enum class GivenName { NameFirst, FirstNameFirst };

QString studentGivenName(const QJsonObject &student, GivenName order);

// "surname given", trimmed.
QString studentFullName(const QJsonObject &student, GivenName order);

// First letter of the surname and of the given name, upper-cased; "?" when both are missing.
QString studentInitials(const QJsonObject &student, GivenName order = GivenName::NameFirst);

inline constexpr int kAvatarColours = 6;
// 0..5, stable across runs and machines: a hash of the `id` text, else of name + surname.
int avatarColourIndex(const QJsonObject &student);

// A date of birth written "yyyy-MM-dd", or the stored text unchanged when it is not a date.
QString formatStudentDate(const QString &stored);

// What a search is matched against, lower-cased once per load rather than per keystroke.
struct StudentSearchKey {
    QString name; // "surname given"
    QString grade;
    QString id; // empty when the id is not searched
};

// The register matches name and grade; the receipt picker also the id.
enum class StudentSearchScope { Register, ReceiptPicker };

QList<StudentSearchKey> buildStudentSearchKeys(const QJsonArray &students,
                                               StudentSearchScope scope);

// The positions of the students whose keys contain the lower-cased search text, in loaded
// order; every position for an empty text.
QList<int> filterStudentKeys(const QList<StudentSearchKey> &keys, const QString &search);

// The same, looking only at `candidates` (positions, kept in their order): what a search kept
// when the new search text contains the old one, since a key holding the new text holds the old.
QList<int> narrowStudentKeys(const QList<StudentSearchKey> &keys, const QList<int> &candidates,
                             const QString &search);

// The receipt picker's students for a search, best first: an exact id or admission number,
// then names, then grades, then ids and admission numbers holding the text; loaded order
// within each. Every student, in loaded order, for an empty text.
QList<int> rankPickerStudents(const QJsonArray &students, const QString &search);

} // namespace korvane
