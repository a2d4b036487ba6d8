/*
 * Paints a receipt as a card straight from the list model's roles: a glyph on the left, a stack of
 * text lines in the middle and the amount on the right. Size and drawing both start from the same
 * gathered lines and the same height sum, so a line added to one must be added to the other or the
 * text will no longer fit its row. Nothing is kept between calls.
 */
#include "receipt_card_delegate.h"

#include "areas/receipts/receipt_list_model.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QPainter>
#include <QPainterPath>

namespace korvane {

namespace {

constexpr int padX = 12;
constexpr int padY = 8;
constexpr int gap = 6;
constexpr int lineGap = 1;
// Caps the address line alone. In a text column 600 wide the address is elided at 420, while the
// other lines may use all 600.
constexpr int addressWidth = 420;

QFont withSize(QFont f, int px, bool bold)
{
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// An empty grade, address, pending or voided text means that its line is left out and takes no
// height.
struct Lines {
    QString name, grade, address, payment, pending, voided;
};

Lines linesOf(const QModelIndex &index)
{
    using M = ReceiptListModel;
    // Filled by position, so the roles must stay in the order in which Lines declares its members.
    return {index.data(M::NameRole).toString(),    index.data(M::GradeRole).toString(),
            index.data(M::AddressRole).toString(), index.data(M::PaymentRole).toString(),
            index.data(M::PendingRole).toString(), index.data(M::VoidRole).toString()};
}

// Sums the lines that paint will draw, with one gap fewer than there are lines. With a plain
// height of 16 and a bold one of 17, name, payment, grade and pending make 17 + 16 + 16 + 17 + 3 =
// 69.
int textHeight(const Lines &l, const QFont &base)
{
    const int plain = QFontMetrics(base).height();
    // pixelSize() is -1 for a font set in points, and 14 is used then. Paint makes the same choice
    // for its bold font.
    const int bold =
        QFontMetrics(withSize(base, base.pixelSize() > 0 ? base.pixelSize() : 14, true)).height();
    int h = bold + plain; // name and payment are always there
    int count = 2;
    for (const QString *s : {&l.grade, &l.address, &l.pending, &l.voided}) {
        if (!s->isEmpty()) {
            // Compares addresses to tell which member this is, since pending and voided are the
            // ones drawn bold.
            h += s == &l.pending || s == &l.voided ? bold : plain;
            ++count;
        }
    }
    return h + (count - 1) * lineGap;
}

} // namespace

QSize ReceiptCardDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const Lines l = linesOf(index);
    const int glyph = QFontMetrics(withSize(option.font, 22, false)).height();
    const int inner = std::max({textHeight(l, option.font), glyph,
                                QFontMetrics(withSize(option.font, 16, true)).height()});
    // The tallest of text, glyph and amount, plus padding and a border pixel above and below: 69
    // gives 69 + 16 + 2 = 87.
    return {option.rect.width() > 0 ? option.rect.width() : 400, inner + 2 * padY + 2};
}

void ReceiptCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const Lines l = linesOf(index);
    // Colours both the outline and the pending line.
    const bool refused = index.data(ReceiptListModel::RefusedRole).toBool();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    p->setPen(QPen(refused ? tone::refusedLine.color() : tone::line.color(), 1));
    p->setBrush(option.state & QStyle::State_MouseOver ? tone::cardWash.color()
                                                       : QColor(Qt::white));
    p->drawRoundedRect(card, radius::card, radius::card);

    QRect inner = option.rect.adjusted(padX + 1, padY + 1, -padX - 1, -padY - 1);
    const QFont base = option.font;
    const QFont bold = withSize(base, base.pixelSize() > 0 ? base.pixelSize() : 14, true);

    // The glyph, centred on the card's height as the row layout placed it.
    const QFont glyphFont = withSize(base, 22, false);
    const int glyphWidth = QFontMetrics(glyphFont).horizontalAdvance(QStringLiteral("🧾"));
    p->setFont(glyphFont);
    p->setPen(tone::ink.color());
    p->drawText(QRect(inner.left(), inner.top(), glyphWidth, inner.height()), Qt::AlignVCenter,
                QStringLiteral("🧾"));

    // A void stays in the list, struck through, with who voided it, when and why.
    const bool voided = index.data(ReceiptListModel::VoidedRole).toBool();
    const QString amount = index.data(ReceiptListModel::AmountRole).toString();
    QFont amountFont = withSize(base, 16, true);
    // Set before measuring, so that the width comes from the very font that is drawn.
    amountFont.setStrikeOut(voided);
    const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(amount);
    p->setFont(amountFont);
    p->setPen(voided ? tone::subtle.color() : tone::positiveDeep.color());
    p->drawText(QRect(inner.right() - amountWidth, inner.top(), amountWidth + 1, inner.height()),
                Qt::AlignVCenter | Qt::AlignRight, amount);

    const int textLeft = inner.left() + glyphWidth + gap;
    // What the glyph and the amount leave over, never below 0, so a long amount shortens the text
    // instead of running into it.
    const int textWidth = std::max(0, inner.right() - amountWidth - gap - textLeft);
    // Centres the block when the glyph or amount is taller; otherwise the offset is 0.
    const int textTop = inner.top() + (inner.height() - textHeight(l, base)) / 2;
    int y = textTop;
    auto line = [&](const QString &text, const QFont &font, const QColor &colour, int maxWidth) {
        const QFontMetrics fm(font);
        p->setFont(font);
        p->setPen(colour);
        p->drawText(QRect(textLeft, y, textWidth, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    fm.elidedText(text, Qt::ElideRight, std::min(textWidth, maxWidth)));
        y += fm.height() + lineGap;
    };
    QFont nameFont = bold;
    nameFont.setStrikeOut(voided);
    line(l.name, nameFont, voided ? tone::subtle.color() : tone::ink.color(), textWidth);
    if (!l.grade.isEmpty())
        line(l.grade, base, tone::subtle.color(), textWidth);
    if (!l.address.isEmpty())
        line(l.address, base, tone::subtle.color(), addressWidth);
    line(l.payment, base, tone::body.color(), textWidth);
    if (!l.pending.isEmpty())
        line(l.pending, bold, refused ? tone::negativeStrong.color() : tone::caution.color(),
             textWidth);
    // The text and the voided flag are separate roles: text without the flag is drawn in the
    // caution colour, and the name and amount are not struck out.
    if (!l.voided.isEmpty())
        line(l.voided, bold, voided ? tone::negativeStrong.color() : tone::caution.color(),
             textWidth);
    if (option.state & QStyle::State_HasFocus) {
        // Drawn last and 2 pixels inside the card, so the focus mark lies on top and apart from
        // the outline.
        p->setPen(QPen(tone::fieldLine.color(), 1, Qt::DotLine));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(card.adjusted(2, 2, -2, -2), radius::card, radius::card);
    }
    p->restore();
}

} // namespace korvane
