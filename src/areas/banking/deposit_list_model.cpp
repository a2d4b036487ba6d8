/*
 * Answers a view's questions about each deposit record and paints the record as a card with a bank
 * name, a state badge, a reference line and a box of amounts. The model turns the raw record into
 * display text, a state number and flags, one role at a time. The delegate reads those roles back
 * through the index while painting, so it never touches the record or does money arithmetic
 * itself. The row height and the painting share the same constants and font helpers, so a layout
 * change has to be made in both. A click inside the painted card comes out as a signal carrying
 * the row number.
 */
#include "deposit_list_model.h"

#include "core/deposits.h"
#include "ui/glyphs.h"
#include "ui/icons.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QMouseEvent>
#include <QPainter>

namespace korvane {

// The amount and matched total are worked out once up front, and state, variance and sign derive
// from that pair, so they agree within a call. An index that is invalid or past the last row
// yields an empty variant.
QVariant DepositListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QJsonObject d = recordAt(index.row());
    const Money amount = depositAmount(d);
    const Money matched = depositMatchedTotal(d);
    switch (role) {
    case RecordRole:
        return d;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case BankRole:
        return depositBankDisplay(d);
    case DateRole:
        return cardDate(depositDateText(d));
    // Passed as a plain int, which the delegate casts back to DepositState and also uses as an
    // index into its icons.
    case StateRole:
        return int(depositState(amount, matched, depositMatchedCount(d)));
    case ReferenceRole:
        return depositReference(d);
    case MatchedCountRole:
        return depositMatchedCount(d);
    case AmountRole:
        return depositMoneyText(d, amount);
    case MatchedRole:
        return depositMoneyText(d, matched);
    // Empty text means there is no variance to show, and the delegate then leaves the whole column
    // out. The difference is deposit less matched: 100 with 80 matched gives 20, with 120 matched
    // gives -20.
    case VarianceRole:
        return showsVariance(amount - matched) ? depositMoneyText(d, amount - matched) : QString();
    case VarianceNegativeRole:
        return (amount - matched).isNegative();
    default:
        return {};
    }
}

namespace {

constexpr int sideMargin = 16;
constexpr int gap = 10;
constexpr int padX = 14;
constexpr int padY = 12;
constexpr int spacing = 6;

// A pixel size of 0 keeps the base font's own size and changes only the weight.
QFont sized(const QFont &base, int px, bool bold)
{
    QFont f(base);
    if (px > 0)
        f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Unmatched and any number not listed end in the negative tone.
QColor stateColour(int state)
{
    switch (DepositState(state)) {
    case DepositState::Matched:
        return QColor(tone::positive);
    case DepositState::Partial:
        return QColor(tone::cautionBright);
    case DepositState::Unmatched:
        break;
    }
    return QColor(tone::negative);
}

// The taller of the 30 pixel bank icon and the two text lines beside it, so neither is cut off.
int topHeight(const QFont &f)
{
    return std::max(30, QFontMetrics(sized(f, 15, true)).height() + QFontMetrics(f).height());
}

// The 12 is the 6 pixels above and 6 below the text that paint() takes off the box again.
int boxHeight(const QFont &f)
{
    return 12 + QFontMetrics(sized(f, 11, false)).height() +
           QFontMetrics(sized(f, 0, true)).height();
}

} // namespace

// The state icons are picked by the state's integer value, so their order must follow
// DepositState; their tones pair with stateColour() as unmatched, partial, matched.
DepositCardDelegate::DepositCardDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_bank(paintIcon(IconKind::Bank, tone::info, 30)),
      m_stateIcons{paintGlyph(Glyph::Warning, tone::negative, 14),
                   paintIcon(IconKind::Info, tone::cautionBright, 14),
                   paintIcon(IconKind::Check, tone::positive, 14)}
{}

// The gap is taken off the bottom only, so it separates a card from the next row. Painting and
// click testing both use this rectangle.
QRect DepositCardDelegate::cardRect(const QRect &row)
{
    return row.adjusted(sideMargin, 0, -sideMargin, -gap);
}

// Adds up what paint() lays out from top to bottom: 2 for the border, 24 of padding, two spacings
// of 6 and the gap of 10 make 48 pixels, plus the top, reference and box heights. The width falls
// back to 400 while the option has no rectangle yet.
QSize DepositCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width() > 0 ? option.rect.width() : 400,
            2 + 2 * padY + topHeight(option.font) + spacing + QFontMetrics(option.font).height() +
                spacing + boxHeight(option.font) + gap};
}

void DepositCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    // The painter is shared with the other rows, so pen, brush and font changes are undone at the
    // end.
    p->save();
    const QRect card = cardRect(option.rect);
    paintListCard(p, card);
    const QRect inner = card.adjusted(1 + padX, 1 + padY, -1 - padX, -1 - padY);
    const QFont plain = option.font;
    const QFontMetrics pm(plain);
    const int top = topHeight(plain);

    // Bank, day and the state badge.
    p->drawPixmap(QPoint(inner.left(), inner.top() + (top - 30) / 2), m_bank);
    const int state = index.data(DepositListModel::StateRole).toInt();
    const QColor colour = stateColour(state);
    const QFont badgeFont = sized(plain, 11, true);
    const QFontMetrics bfm(badgeFont);
    const QString stateText = depositStateText(DepositState(state));
    // Left padding, icon, space, text, right padding: a 50 pixel text gives a badge 84 wide.
    const int badgeWidth = 8 + 14 + 4 + bfm.horizontalAdvance(stateText) + 8;
    // QRect::right() is one less than left plus width, hence the + 1 that sets the badge flush
    // with the inner edge.
    const QRectF badge(inner.right() - badgeWidth + 1, inner.top(), badgeWidth,
                       std::max(14, bfm.height()) + 4);
    p->setPen(QPen(colour, 1));
    p->setBrush(Qt::NoBrush);
    // The half pixel inset puts the one pixel outline on pixel centres, inside the badge.
    p->drawRoundedRect(badge.adjusted(0.5, 0.5, -0.5, -0.5), radius::card, radius::card);
    p->drawPixmap(QPointF(badge.left() + 8, badge.center().y() - 7), m_stateIcons[state]);
    p->setFont(badgeFont);
    p->drawText(badge.adjusted(8 + 14 + 4, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, stateText);

    const QFont bankFont = sized(plain, 15, true);
    const QFontMetrics bankMetrics(bankFont);
    const int textLeft = inner.left() + 30 + 6;
    // The bank name gets what is left between icon and badge, with 6 pixels clear on either side,
    // and is elided to fit.
    const int textWidth = int(badge.left()) - 6 - textLeft;
    // Centres the two lines in the top band. With heights of 14 and 12 the band is 30, so the text
    // starts 2 down; topHeight() keeps this from going negative.
    const int textTop = inner.top() + (top - bankMetrics.height() - pm.height()) / 2;
    p->setFont(bankFont);
    p->setPen(QColor(tone::ink));
    p->drawText(QRect(textLeft, textTop, textWidth, bankMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                bankMetrics.elidedText(index.data(DepositListModel::BankRole).toString(),
                                       Qt::ElideRight, textWidth));
    p->setFont(plain);
    p->setPen(QColor(tone::muted));
    p->drawText(QRect(textLeft, textTop + bankMetrics.height(), textWidth, pm.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                index.data(DepositListModel::DateRole).toString());

    // Reference and receipts matched.
    int y = inner.top() + top + spacing;
    p->setPen(QColor(tone::subtle));
    const QString count = QStringLiteral("🔗 %1 receipts")
                              .arg(index.data(DepositListModel::MatchedCountRole).toLongLong());
    p->drawText(QRect(inner.left(), y, inner.width(), pm.height()),
                Qt::AlignRight | Qt::AlignVCenter, count);
    // The reference gives up the width of the count plus 8 pixels, so a long one is elided before
    // it reaches the count on the same line.
    if (const QString ref = index.data(DepositListModel::ReferenceRole).toString(); !ref.isEmpty())
        p->drawText(
            QRect(inner.left(), y, inner.width() - pm.horizontalAdvance(count) - 8, pm.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            pm.elidedText(QStringLiteral("Ref: ") + ref, Qt::ElideRight,
                          inner.width() - pm.horizontalAdvance(count) - 8));
    y += pm.height() + spacing;

    // The amounts, in equal columns.
    const QRect box(inner.left(), y, inner.width(), boxHeight(plain));
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(tone::cardWash));
    p->drawRoundedRect(box, radius::small, radius::small);
    struct Figure {
        QString caption, value;
        QColor colour;
    };
    QList<Figure> figures{{QStringLiteral("Deposit Amount"),
                           index.data(DepositListModel::AmountRole).toString(), QColor(tone::ink)},
                          {QStringLiteral("Matched Total"),
                           index.data(DepositListModel::MatchedRole).toString(),
                           DepositState(state) == DepositState::Matched ? QColor(tone::positive)
                                                                        : QColor(tone::ink)}};
    // A negative variance means more was matched than deposited and takes the caution tone; a
    // shortfall takes the negative one. Without a variance the box has two wider columns.
    if (const QString v = index.data(DepositListModel::VarianceRole).toString(); !v.isEmpty())
        figures.append({QStringLiteral("Variance"), v,
                        index.data(DepositListModel::VarianceNegativeRole).toBool()
                            ? QColor(tone::cautionBright)
                            : QColor(tone::negative)});
    const QFont captionFont = sized(plain, 11, false);
    const QFont valueFont = sized(plain, 0, true);
    const QFontMetrics cm(captionFont), vm(valueFont);
    const QRect cells = box.adjusted(10, 6, -10, -6);
    const int columns = int(figures.size());
    for (int i = 0; i < columns; ++i) {
        // Multiplying before dividing keeps rounding from piling up: 200 pixels in three columns
        // start at 0, 66 and 133, each 66 wide.
        const QRect cell(cells.left() + i * cells.width() / columns, cells.top(),
                         cells.width() / columns, cells.height());
        p->setFont(captionFont);
        p->setPen(QColor(tone::muted));
        p->drawText(QRect(cell.left(), cell.top(), cell.width(), cm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, figures[i].caption);
        p->setFont(valueFont);
        p->setPen(figures[i].colour);
        p->drawText(QRect(cell.left(), cell.top() + cm.height(), cell.width(), vm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, figures[i].value);
    }
    p->restore();
}

// Clicks in the side margins or the gap between cards return false, unhandled here, and emit
// nothing.
bool DepositCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!leftClickIn(event, cardRect(option.rect)))
        return false;
    emit cardClicked(index.row());
    return true;
}

} // namespace korvane
