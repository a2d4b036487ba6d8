#include "available_receipt_delegate.h"

#include "available_receipt_model.h"
#include "ui/paged_list.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace korvane {

QRect AvailableReceiptDelegate::cardRect(const QRect &row)
{
    return {row.left(), row.top(), row.width(), cardHeight};
}

QRect AvailableReceiptDelegate::checkRect(const QRect &row)
{
    const QRect card = cardRect(row);
    return {card.left() + 10, card.center().y() - 7, 15, 15};
}

QSize AvailableReceiptDelegate::sizeHint(const QStyleOptionViewItem &option,
                                         const QModelIndex &) const
{
    return {option.rect.width() > 0 ? option.rect.width() : 400, cardHeight + spacing};
}

void AvailableReceiptDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                     const QModelIndex &index) const
{
    p->save();
    const QRect card = cardRect(option.rect);
    paintListCard(p, card);

    QStyleOptionButton box;
    box.rect = checkRect(option.rect);
    box.state = QStyle::State_Enabled;
    if (!(index.flags() & Qt::ItemIsUserCheckable))
        box.state = QStyle::State_None;
    box.state |= index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On
                                                                       : QStyle::State_Off;
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p, option.widget);

    const QFont plain = option.font;
    QFont bold = plain;
    bold.setBold(true);
    const QFontMetrics pm(plain), bm(bold);
    const int right = card.right() - 14;
    const QString amount = index.data(AvailableReceiptModel::AmountRole).toString();
    const int amountWidth = bm.horizontalAdvance(amount);
    p->setFont(bold);
    p->setPen(QColor(tone::ink));
    p->drawText(QRect(right - amountWidth, card.top(), amountWidth, card.height()),
                Qt::AlignRight | Qt::AlignVCenter, amount);
    const QString method = index.data(AvailableReceiptModel::MethodRole).toString();
    const int methodWidth = pm.horizontalAdvance(method);
    const int methodRight = right - amountWidth - 6;
    p->setFont(plain);
    p->setPen(QColor(tone::muted));
    p->drawText(QRect(methodRight - methodWidth, card.top(), methodWidth, card.height()),
                Qt::AlignRight | Qt::AlignVCenter, method);

    const int left = checkRect(option.rect).right() + 7;
    const int width = methodRight - methodWidth - 8 - left;
    const int top = card.top() + (card.height() - bm.height() - pm.height()) / 2;
    p->setFont(bold);
    p->setPen(QColor(tone::ink));
    p->drawText(QRect(left, top, width, bm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                bm.elidedText(index.data(AvailableReceiptModel::NumberRole).toString(),
                              Qt::ElideRight, width));
    p->setFont(plain);
    p->setPen(QColor(tone::muted));
    p->drawText(QRect(left, top + bm.height(), width, pm.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                pm.elidedText(index.data(AvailableReceiptModel::StudentRole).toString(),
                              Qt::ElideRight, width));
    p->restore();
}

bool AvailableReceiptDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                           const QStyleOptionViewItem &option,
                                           const QModelIndex &index)
{
    if (!leftClickIn(event, cardRect(option.rect)) || !(index.flags() & Qt::ItemIsUserCheckable))
        return false;
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

} // namespace korvane
