#pragma once

#include "core/student_rules.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>

namespace korvane {

// The register as a list: row 0 is the summary card, then one row per shown student. The
// search keys are lower-cased once per load, and the current search text stays applied when
// the students are replaced by a reload.
class StudentListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IsSummaryRole = Qt::UserRole + 1,
        RecordRole, // QJsonObject of the student
        InitialsRole,
        ColourRole, // 0..5
        TitleRole,  // "Surname Name"
        ChipsRole,  // QStringList: grade, gender, DOB (phone separately)
        PhoneRole,
        ShownCountRole,
    };

    explicit StudentListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setStudents(QList<QJsonObject> students);
    // Keeps the students whose "surname name" or grade contains `text`, case-insensitively.
    void setSearchText(const QString &text);
    QString searchText() const { return m_query; }

    int shownCount() const { return int(m_shown.size()); }
    int totalCount() const { return int(m_students.size()); }
    // The student of a list row (row 0 is the summary); empty for the summary.
    QJsonObject studentAt(int row) const;

private:
    void refilter();

    QList<QJsonObject> m_students;
    QList<StudentSearchKey> m_keys;
    QList<int> m_shown;
    QString m_query;
    QString m_shownNeedle; // the lower-cased text m_shown was filtered by
};

} // namespace korvane
