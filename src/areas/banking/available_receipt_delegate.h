#pragma once

#include <QStyledItemDelegate>

namespace korvane {

// Paints an available receipt as its card: the tick box, number, student and day, method and
// amount. A click anywhere on the card ticks it or lets it go.
class AvailableReceiptDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int cardHeight = 52;
    static constexpr int spacing = 8;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    static QRect cardRect(const QRect &row);
    static QRect checkRect(const QRect &row);
};

} // namespace korvane
