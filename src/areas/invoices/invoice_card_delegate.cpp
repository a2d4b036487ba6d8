/*
 * Draws each invoice row as a card and turns left clicks on it into signals. Sizing and painting
 * take their line heights from the same helper, so the height reserved for a row has to add up to
 * what the painter walks through from top to bottom. Painting and click handling likewise share
 * the card and menu rectangles, which keeps the clickable area under what is drawn. An extra line,
 * in sizing or in painting, needs its counterpart in the other.
 */
#include "invoice_card_delegate.h"

#include "invoice_list_model.h"
#include "ui/paged_list.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace korvane {

namespace {

constexpr int sideMargin = 16;
constexpr int gap = 10;     // between cards
constexpr int padding = 10; // inside a card
constexpr int spacing = 6;  // between its lines
constexpr int menuSize = 24;

QFont sized(const QFont &base, int px, bool bold)
{
    QFont f(base);
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// The comparison is exact and case-sensitive; a status outside the three named here gets the
// caution colour.
QColor statusColour(const QString &status)
{
    if (status == QLatin1String("PAID"))
        return QColor(tone::positive);
    if (status == QLatin1String("OVERDUE"))
        return QColor(tone::negativeBright);
    if (status == QLatin1String("VOID"))
        return QColor(tone::grey600);
    return QColor(tone::cautionWarm);
}

struct Lines {
    int title, ref, plain, rule, bottom;
};

// The title line is as tall as the larger of the number's font and the badge, whose 4 extra pixels
// are its padding above and below. The bottom line must hold both the dates and the menu, hence
// the larger of the two.
Lines lineHeights(const QFont &base)
{
    const int plain = QFontMetrics(base).height();
    return {std::max(QFontMetrics(sized(base, 15, true)).height(),
                     QFontMetrics(sized(base, 11, true)).height() + 4),
            QFontMetrics(sized(base, 12, false)).height(), plain, 1, std::max(plain, menuSize)};
}

} // namespace

InvoiceCardDelegate::InvoiceCardDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// The gap comes off the bottom only. A row of 400 by 150 at the origin gives a card from x 16, 368
// wide and 140 tall.
QRect InvoiceCardDelegate::cardRect(const QRect &row)
{
    return row.adjusted(sideMargin, 0, -sideMargin, -gap);
}

// QRect::right() and bottom() name the last pixel inside, so the + 1 makes the square end exactly
// at the padding. For a 400 by 150 row at the origin the card's right is 383, and the menu spans
// 383 - 10 - 24 + 1 = 350 to 373.
QRect InvoiceCardDelegate::menuRect(const QRect &row)
{
    const QRect card = cardRect(row);
    return {card.right() - padding - menuSize + 1, card.bottom() - padding - menuSize + 1, menuSize,
            menuSize};
}

QSize InvoiceCardDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const Lines h = lineHeights(option.font);
    int height = 2 * padding + h.title + 2 * (spacing + h.plain) + spacing + h.rule + spacing +
                 h.bottom + gap;
    if (!index.data(InvoiceListModel::ReferenceRole).toString().isEmpty())
        height += spacing + h.ref;
    if (!index.data(InvoiceListModel::VoidRole).toString().isEmpty())
        height += spacing + h.plain;
    // The view may ask before it has a width to offer; 400 stands in for it then.
    return {option.rect.width() > 0 ? option.rect.width() : 400, height};
}

void InvoiceCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    p->save();
    const QRect card = cardRect(option.rect);
    paintListCard(p, card);

    const Lines h = lineHeights(option.font);
    const QRect inner = card.adjusted(padding, padding, -padding, -padding);
    // A void stays in the list, struck through, with who voided it, when and why.
    const QString voided = index.data(InvoiceListModel::VoidRole).toString();
    // The amount is measured and drawn first because its width decides how much room the text on
    // the left has.
    QFont amountFont = sized(option.font, 20, true);
    amountFont.setStrikeOut(!voided.isEmpty());
    const QString amount = index.data(InvoiceListModel::AmountRole).toString();
    const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(amount);
    p->setFont(amountFont);
    p->setPen(QColor(voided.isEmpty() ? tone::info : tone::grey600));
    p->drawText(QRect(inner.right() - amountWidth + 1, inner.top(), amountWidth,
                      QFontMetrics(amountFont).height()),
                Qt::AlignRight | Qt::AlignTop, amount);
    // This narrower width applies to each text line on the left, also to those below the amount.
    const int textWidth = inner.width() - amountWidth - spacing;

    // Number and badge.
    int y = inner.top();
    QFont titleFont = sized(option.font, 15, true);
    titleFont.setStrikeOut(!voided.isEmpty());
    const QFontMetrics titleMetrics(titleFont);
    // The number may take at most half of the text width before it is elided, which leaves room
    // for the badge beside it.
    const QString number = titleMetrics.elidedText(
        index.data(InvoiceListModel::NumberRole).toString(), Qt::ElideRight, textWidth / 2);
    p->setFont(titleFont);
    p->setPen(QColor(tone::ink));
    p->drawText(QRect(inner.left(), y, textWidth, h.title), Qt::AlignLeft | Qt::AlignVCenter,
                number);
    const QFont badgeFont = sized(option.font, 11, true);
    const QFontMetrics badgeMetrics(badgeFont);
    const QString badge = index.data(InvoiceListModel::BadgeRole).toString();
    // The badge gets 6 pixels on either side and 2 above and below its text, and is centred in the
    // title line: with a title 22 tall and badge text 14 tall it starts (22 - 14 - 4) / 2 = 2
    // pixels down.
    const QRect badgeRect(inner.left() + titleMetrics.horizontalAdvance(number) + spacing,
                          y + (h.title - badgeMetrics.height() - 4) / 2,
                          badgeMetrics.horizontalAdvance(badge) + 12, badgeMetrics.height() + 4);
    p->setPen(Qt::NoPen);
    p->setBrush(statusColour(index.data(InvoiceListModel::StatusRole).toString()));
    p->drawRoundedRect(badgeRect, radius::bar, radius::bar);
    p->setFont(badgeFont);
    p->setPen(Qt::white);
    p->drawText(badgeRect, Qt::AlignCenter, badge);
    y += h.title + spacing;

    // Draws one elided line at `y` and moves `y` below it. The capture by reference carries the
    // position on, so the order of the calls is the order on the card and an omitted line leaves
    // no hole.
    auto line = [&](const QString &text, const QFont &font, QColor colour, int height) {
        p->setFont(font);
        p->setPen(colour);
        p->drawText(QRect(inner.left(), y, textWidth, height), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(text, Qt::ElideRight, textWidth));
        y += height + spacing;
    };
    if (const QString ref = index.data(InvoiceListModel::ReferenceRole).toString(); !ref.isEmpty())
        line(QStringLiteral("Ref: ") + ref, sized(option.font, 12, false), QColor(tone::grey700),
             h.ref);
    line(index.data(InvoiceListModel::StudentRole).toString(), option.font, QColor(tone::ink),
         h.plain);
    line(index.data(InvoiceListModel::AdmissionRole).toString(), option.font, QColor(tone::grey600),
         h.plain);
    if (!voided.isEmpty()) {
        QFont bold = option.font;
        bold.setBold(true);
        line(voided, bold, QColor(tone::negativeStrong), h.plain);
    }

    // The rule runs the full inner width, under the amount as well.
    p->fillRect(QRect(inner.left(), y, inner.width(), 1), QColor(tone::grey200));
    y += 1 + spacing;

    p->setFont(option.font);
    p->setPen(QColor(tone::grey700));
    const QString issued = index.data(InvoiceListModel::IssuedRole).toString();
    // The issued date's measured width places the due date right after it.
    const int issuedWidth = QFontMetrics(option.font).horizontalAdvance(issued);
    p->drawText(QRect(inner.left(), y, issuedWidth, h.bottom), Qt::AlignLeft | Qt::AlignVCenter,
                issued);
    p->drawText(QRect(inner.left() + issuedWidth + spacing, y, inner.width() / 2, h.bottom),
                Qt::AlignLeft | Qt::AlignVCenter, index.data(InvoiceListModel::DueRole).toString());
    p->setFont(sized(option.font, 18, false));
    p->setPen(QColor(tone::ink));
    // Uses the same rectangle the click test uses, so glyph and target move together.
    p->drawText(menuRect(option.rect), Qt::AlignCenter, QStringLiteral("⋮"));
    // The view paints its rows with one painter, so the font, pen and brush set here must not
    // reach the next row.
    p->restore();
}

bool InvoiceCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The menu lies inside the card, so it is tested first; the other way round, a click on it
    // would open the card. The cast below relies on this test having accepted a mouse event.
    if (leftClickIn(event, menuRect(option.rect))) {
        emit menuClicked(index.row(),
                         static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        return true;
    }
    if (leftClickIn(event, cardRect(option.rect))) {
        emit cardClicked(index.row());
        return true;
    }
    return false;
}

} // namespace korvane
