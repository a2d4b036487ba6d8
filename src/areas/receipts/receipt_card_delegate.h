#pragma once

#include <QStyledItemDelegate>

namespace korvane {

// Paints a receipt's card: the receipt glyph, the student's name, grade and address when
// known, how it was paid, the waiting or refused line and the amount on the right. Lines are
// measured from the font once, so a row's height costs no layout.
class ReceiptCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace korvane
