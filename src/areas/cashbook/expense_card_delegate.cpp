/*
 * Draws each expense as a card and turns a click on its delete icon into a signal. Card and button
 * positions are derived from the row rectangle by cardRect() and deleteRect(), which painting and
 * hit testing share, so the icon is clickable where it is drawn. sizeHint() and paint() likewise
 * share topHeight() and panelHeight(); a layout change has to reach both, or the contents no
 * longer fit the row. The details arrive as one flat list of caption, value, caption, value.
 */
#include "expense_card_delegate.h"

#include "expense_list_model.h"
#include "ui/glyphs.h"
#include "ui/paged_list.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QMouseEvent>
#include <QPainter>

namespace korvane {

namespace {

constexpr int gap = 10;         // between cards
constexpr int rightMargin = 16; // beside the scroll bar
constexpr int marginX = 12;     // inside a card
constexpr int marginY = 10;
constexpr int lineGap = 6; // between the lines of the top and of the panel
constexpr int panelPad = 6;
constexpr int deleteSize = 26;

// A px of 0 keeps the size of the base font.
QFont boldOf(const QFont &base, int px = 0)
{
    QFont f(base);
    f.setBold(true);
    if (px > 0)
        f.setPixelSize(px);
    return f;
}

// With 16-pixel lines, three pairs take 12 + 48 + 12 = 72 pixels. The max() keeps an empty panel
// at its 12 pixels of padding instead of subtracting a gap.
int panelHeight(const QFont &font, int pairs)
{
    const int line = QFontMetrics(font).height();
    return 2 * panelPad + pairs * line + std::max(0, pairs - 1) * lineGap;
}

// The height of the bold description line, a gap and the plain date line: 16 + 6 + 16 = 38 pixels
// when both fonts are 16 high.
int topHeight(const QFont &font)
{
    return QFontMetrics(boldOf(font)).height() + lineGap + QFontMetrics(font).height();
}

} // namespace

ExpenseCardDelegate::ExpenseCardDelegate(QObject *parent)
    : QStyledItemDelegate(parent),
      m_receiptIcon(glyphIcon(Glyph::Receipt, QColor(tone::negative), 24)),
      m_deleteIcon(glyphIcon(Glyph::Delete, QColor(tone::negative), 18))
{}

// The space between cards is part of the row: a row of 400 by 148 holds a card of 384 by 138 at
// its top left.
QRect ExpenseCardDelegate::cardRect(const QRect &row)
{
    return row.adjusted(0, 0, -rightMargin, -gap);
}

// QRect::right() is the last pixel inside the rectangle, hence the + 1. For a card 384 wide at x =
// 0, right() is 383 and the button starts at 346, covering 346 to 371 and leaving 12 pixels to the
// edge.
QRect ExpenseCardDelegate::deleteRect(const QRect &row)
{
    const QRect card = cardRect(row);
    // Level with the middle of the description and day.
    return {card.right() - marginX - deleteSize + 1, card.top() + marginY + 9, deleteSize,
            deleteSize};
}

// Adds up what paint() uses from top to bottom. The leading 2 is the one-pixel inset at top and
// bottom. With 16-pixel lines and three pairs this is 2 + 20 + 38 + 6 + 72 + 10 = 148.
QSize ExpenseCardDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const int pairs = int(index.data(ExpenseListModel::DetailsRole).toStringList().size() / 2);
    // A view that has not been laid out yet may pass an empty rectangle; 400 then stands in for
    // the width.
    return {option.rect.width() > 0 ? option.rect.width() : 400,
            2 + 2 * marginY + topHeight(option.font) + lineGap + panelHeight(option.font, pairs) +
                gap};
}

// Works from the right edge inwards: the button fixes where the amount ends, and the tag fixes how
// much width is left for the description. The painter is shared by all rows, so its state is saved
// and restored.
void ExpenseCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    p->save();
    const QRect card = cardRect(option.rect);
    paintListCard(p, card);
    // The same insets that sizeHint() counts: one pixel plus the margin on each side.
    const QRect inner = card.adjusted(1 + marginX, 1 + marginY, -1 - marginX, -1 - marginY);

    const QFont plain = option.font;
    const QFont bold = boldOf(plain);
    const QFontMetrics pm(plain), bm(bold);
    const int top = topHeight(plain);
    // Centred on the two text lines: with a top of 38 pixels the 24-pixel icon starts 7 down.
    m_receiptIcon.paint(p, QRect(inner.left(), inner.top() + (top - 24) / 2, 24, 24));

    // Amount and tag, then the delete button at the right.
    const QRect del = deleteRect(option.rect);
    // Taking 4 pixels off each side of the 26-pixel click area leaves 18, the size the icon was
    // made for.
    m_deleteIcon.paint(p, del.adjusted(4, 4, -4, -4));
    const QFont amountFont = boldOf(plain, 16);
    const QFontMetrics am(amountFont);
    const QString amount = index.data(ExpenseListModel::AmountRole).toString();
    const int amountRight = del.left() - 6;
    p->setFont(amountFont);
    p->setPen(QColor(tone::negative));
    p->drawText(QRect(amountRight - am.horizontalAdvance(amount), inner.top(),
                      am.horizontalAdvance(amount), am.height()),
                Qt::AlignRight | Qt::AlignVCenter, amount);
    QFont tagFont(plain);
    tagFont.setPixelSize(type::tag.px);
    const QFontMetrics tm(tagFont);
    const QString tag = QStringLiteral("EXPENSE");
    // The tag is 12 pixels wider than its text, and the centred text gets 6 on each side.
    const QRect tagRect(amountRight - tm.horizontalAdvance(tag) - 12, inner.top() + am.height() + 6,
                        tm.horizontalAdvance(tag) + 12, tm.height() + 2);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(tone::deleteWash));
    p->drawRoundedRect(tagRect, radius::small, radius::small);
    p->setFont(tagFont);
    p->setPen(QColor(tone::negativeStrong));
    p->drawText(tagRect, Qt::AlignCenter, tag);

    // Description and day.
    const int textLeft = inner.left() + 24 + 6;
    // The text runs from 6 pixels after the receipt icon to 8 before the tag; a longer description
    // ends in an ellipsis.
    const int textWidth = tagRect.left() - 8 - textLeft;
    p->setFont(bold);
    p->setPen(QColor(tone::ink));
    p->drawText(QRect(textLeft, inner.top(), textWidth, bm.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                bm.elidedText(index.data(ExpenseListModel::TitleRole).toString(), Qt::ElideRight,
                              textWidth));
    p->setFont(plain);
    p->setPen(QColor(tone::muted));
    p->drawText(QRect(textLeft, inner.top() + bm.height() + lineGap, textWidth, pm.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                index.data(ExpenseListModel::DateRole).toString());

    // The panel: captions in a column as wide as the longest.
    const QStringList pairs = index.data(ExpenseListModel::DetailsRole).toStringList();
    const int count = int(pairs.size() / 2);
    const QRect panel(inner.left(), inner.top() + top + lineGap, inner.width(),
                      panelHeight(plain, count));
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(tone::cardWash));
    p->drawRoundedRect(panel, radius::small, radius::small);
    // The captions are measured in a pass of their own, because the values can only line up once
    // the widest caption is known.
    int captionWidth = 0;
    for (int i = 0; i < count; ++i)
        captionWidth = std::max(captionWidth, pm.horizontalAdvance(pairs.at(2 * i)));
    // Refused and waiting both mark the last pair of the panel. If both are set, the refused
    // colour wins.
    const bool flagged = index.data(ExpenseListModel::RefusedRole).toBool() ||
                         index.data(ExpenseListModel::WaitingRole).toBool();
    const QColor flagColour(index.data(ExpenseListModel::RefusedRole).toBool()
                                ? QColor(tone::negativeStrong)
                                : QColor(tone::caution));
    int y = panel.top() + panelPad;
    const int valueLeft = panel.left() + 10 + captionWidth + 6;
    const int valueWidth = panel.right() - 10 - valueLeft;
    for (int i = 0; i < count; ++i) {
        const bool last = i == count - 1 && flagged;
        p->setFont(plain);
        // A refusal colours the caption as well as the value; waiting leaves the caption muted.
        p->setPen(last && index.data(ExpenseListModel::RefusedRole).toBool()
                      ? QColor(tone::negativeStrong)
                      : QColor(tone::muted));
        p->drawText(QRect(panel.left() + 10, y, captionWidth, pm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, pairs.at(2 * i));
        QFont valueFont = plain;
        if (last && index.data(ExpenseListModel::WaitingRole).toBool())
            valueFont.setWeight(QFont::DemiBold);
        p->setFont(valueFont);
        p->setPen(last ? flagColour : QColor(tone::ink));
        // Shortened with the metrics of the value's own font, since the semi-bold of a waiting
        // entry can run wider than the plain one.
        p->drawText(
            QRect(valueLeft, y, valueWidth, pm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(valueFont).elidedText(pairs.at(2 * i + 1), Qt::ElideRight, valueWidth));
        y += pm.height() + lineGap;
    }
    p->restore();
}

// Only reports the wish to delete; the receiver of the signal has to act on it. The row number
// holds for the moment of the signal and may shift once the model changes. A row without an id
// emits nothing, and its click is left to the view.
bool ExpenseCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!leftClickIn(event, deleteRect(option.rect)) ||
        index.data(ExpenseListModel::IdRole).toString().isEmpty())
        return false;
    emit deleteClicked(index.row());
    return true;
}

} // namespace korvane
