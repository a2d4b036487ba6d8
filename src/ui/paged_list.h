#pragma once

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>

class QEvent;
class QPainter;

namespace korvane {

// The records of a list page, handed to the view a page at a time as it scrolls
// (`fetchMore`): a list of years opens as quickly as one of a week. The list pages' models
// derive from it and say what a row shows.
class PagedRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int pageSize = 100;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Every record held, shown or not yet.
    int totalCount() const { return int(m_rows.size()); }
    // The record of a shown row; empty past them.
    QJsonObject recordAt(int row) const;

protected:
    // Replaces the records; at least `keepRows` rows (those the user had scrolled to) are
    // shown at once, else the first page.
    void setRows(QList<QJsonObject> rows, int keepRows = 0);
    // Adds records after the ones held, shown at once when every held one already is.
    void appendRows(const QList<QJsonObject> &rows);
    const QList<QJsonObject> &rows() const { return m_rows; }
    bool moreOnHand() const { return m_shown < m_rows.size(); }
    // Within the model's own change signals, where a view must not be handed more rows.
    bool changing() const { return m_changing; }

private:
    void showUpTo(int rows);

    QList<QJsonObject> m_rows;
    int m_shown = 0;
    bool m_changing = false;
};

// The white card with a grey line round it that the list pages' rows are drawn on.
void paintListCard(QPainter *painter, const QRect &card);
// Whether `event` lets the left button go within `area`: a click on that part of a row.
bool leftClickIn(const QEvent *event, const QRect &area);

} // namespace korvane
