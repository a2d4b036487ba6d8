#pragma once

#include "core/day_close.h"

#include <QAbstractTableModel>
#include <QList>

namespace korvane {

// The day closes of the bursar's list: one row per close, newest first as the server answers.
// Money columns add up every currency's figure only within one currency; a close of several
// currencies shows one line per currency in the cell.
class DayCloseListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        DayColumn,
        UserColumn,
        StateColumn,
        ReceiptsColumn,
        ExpectedColumn,
        CountedColumn,
        DifferenceColumn,
        ColumnCount
    };
    enum Role { IdRole = Qt::UserRole + 1, StateRole, ShortRole };

    using QAbstractTableModel::QAbstractTableModel;

    void setCloses(QList<DayCloseRecord> closes);
    const QList<DayCloseRecord> &closes() const { return m_closes; }
    // Puts the server's answer for one close in place of its row.
    void replace(const DayCloseRecord &close);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<DayCloseRecord> m_closes;
};

// "Closed", "Confirmed", "Reopened".
QString dayCloseStateLabel(const QString &state);

} // namespace korvane
