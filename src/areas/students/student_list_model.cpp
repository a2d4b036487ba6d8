/*
 * Keeps the loaded students and the part of them that passes the search, and serves that part as
 * list rows. m_shown holds indexes into m_students, and row 0 is the summary, so row 3 is
 * m_students[m_shown[2]]. New students and new search text both end in refilter(), which swaps
 * m_shown inside a model reset.
 */
#include "student_list_model.h"

#include "core/json_util.h"

#include <QJsonArray>

namespace korvane {

StudentListModel::StudentListModel(QObject *parent) : QAbstractListModel(parent) {}

int StudentListModel::rowCount(const QModelIndex &parent) const
{
    // The summary row is there even when no student is shown.
    return parent.isValid() ? 0 : int(m_shown.size()) + 1;
}

QJsonObject StudentListModel::studentAt(int row) const
{
    if (row < 1 || row > m_shown.size())
        return {};
    return m_students.at(m_shown.at(row - 1));
}

QVariant StudentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    if (role == IsSummaryRole)
        return row == 0;
    if (role == ShownCountRole)
        return shownCount();
    if (row == 0) {
        // arg replaces both %1 marks at once: 12 shown students give "12 Students, 12 enrolled".
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QStringLiteral("%1 Students, %1 enrolled").arg(shownCount());
        return {};
    }
    const QJsonObject s = studentAt(row);
    auto text = [&s](const char *key) { return jsonText(s.value(QLatin1String(key))); };
    switch (role) {
    case RecordRole:
        return s;
    case InitialsRole:
        return studentInitials(s);
    case ColourRole:
        return avatarColourIndex(s);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TitleRole:
        return text("surname") + QLatin1Char(' ') + text("name");
    case ChipsRole: {
        QStringList chips{QStringLiteral("Grade ") + text("grade")};
        if (const QString g = text("gender"); !g.isEmpty())
            chips << g;
        if (const QString d = text("date_of_birth"); !d.isEmpty())
            chips << QStringLiteral("DOB: ") + formatStudentDate(d);
        return chips;
    }
    case PhoneRole:
        return text("phone_number");
    default:
        return {};
    }
}

void StudentListModel::setStudents(QList<QJsonObject> students)
{
    m_students = std::move(students);
    QJsonArray records;
    for (const QJsonObject &s : std::as_const(m_students))
        records.append(s);
    m_keys = buildStudentSearchKeys(records, StudentSearchScope::Register);
    // The old m_shown indexes mean nothing in the new list; an empty needle makes refilter() go
    // through all the keys.
    m_shownNeedle.clear();
    m_shown.clear();
    refilter();
}

void StudentListModel::setSearchText(const QString &text)
{
    if (text == m_query)
        return;
    m_query = text;
    refilter();
}

void StudentListModel::refilter()
{
    // Typing on narrows what is shown: only the students kept so far need looking at.
    const QString needle = m_query.toLower();
    // From "jo" to "joh" only m_shown is searched, since a key holding the longer text also holds
    // the shorter one. Back to "jo", or to "mary", all the keys are searched again.
    QList<int> shown = !m_shownNeedle.isEmpty() && needle.contains(m_shownNeedle)
                           ? narrowStudentKeys(m_keys, m_shown, needle)
                           : filterStudentKeys(m_keys, needle);
    beginResetModel();
    m_shown = std::move(shown);
    m_shownNeedle = needle;
    endResetModel();
}

} // namespace korvane
