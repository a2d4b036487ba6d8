/*
 * Holds every record but reports only the first m_shown as rows. A view's fetchMore raises that
 * count by one page through showUpTo, which announces the new rows; setRows starts over with a
 * model reset. m_changing is set around these signals so that a view asking from inside them gets
 * nothing.
 */
#include "paged_list.h"

#include "theme_colors.h"
#include "theme_roles.h"

#include <QMouseEvent>
#include <QPainter>

namespace korvane {

int PagedRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

QJsonObject PagedRowsModel::recordAt(int row) const
{
    return row >= 0 && row < m_shown ? m_rows.at(row) : QJsonObject();
}

bool PagedRowsModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && moreOnHand();
}

void PagedRowsModel::fetchMore(const QModelIndex &parent)
{
    // Not from within the model's own change signals: views ask again once laid out.
    if (!m_changing && canFetchMore(parent) && moreOnHand())
        showUpTo(m_shown + pageSize);
}

void PagedRowsModel::showUpTo(int rows)
{
    // With 250 records and 200 shown, a request for 300 stops at 250 and announces rows 200 to
    // 249.
    const int to = std::min<int>(int(m_rows.size()), rows);
    if (to <= m_shown)
        return;
    m_changing = true;
    beginInsertRows({}, m_shown, to - 1);
    m_shown = to;
    endInsertRows();
    m_changing = false;
}

void PagedRowsModel::setRows(QList<QJsonObject> rows, int keepRows)
{
    m_changing = true;
    beginResetModel();
    m_rows = std::move(rows);
    // Of 250 records, a keepRows of 0 shows 100 and one of 180 shows 180; 40 records are shown
    // whole.
    m_shown = std::min<int>(int(m_rows.size()), std::max(keepRows, pageSize));
    endResetModel();
    m_changing = false;
}

void PagedRowsModel::appendRows(const QList<QJsonObject> &rows)
{
    // Must be read before the append, which would itself leave records on hand.
    const bool allShown = !moreOnHand();
    m_rows.append(rows);
    if (allShown)
        showUpTo(m_shown + pageSize);
}

void paintListCard(QPainter *p, const QRect &card)
{
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(QColor(tone::grey300), 1));
    p->setBrush(Qt::white);
    // The half-pixel inset keeps the one-pixel line inside the card.
    p->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), radius::tile, radius::tile);
}

bool leftClickIn(const QEvent *event, const QRect &area)
{
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto *mouse = static_cast<const QMouseEvent *>(event);
    return mouse->button() == Qt::LeftButton && area.contains(mouse->position().toPoint());
}

} // namespace korvane
