/*
 * Supplies and paints two-line list rows. Each model turns a JSON record into title and detail
 * strings, and the invoice model adds a mark with its colour. The delegate reads them through the
 * plainrow roles alone, so it can serve either model. sizeHint and paint rely on the same margins,
 * fonts and line gap and must be changed together.
 */
#include "plain_lists.h"

#include "core/json_util.h"
#include "theme_colors.h"

#include <QPainter>

namespace korvane {

namespace {

constexpr int lineGap = 6;

QString text(const QJsonObject &o, const char *key)
{
    return jsonText(o.value(QLatin1String(key)));
}

} // namespace

QVariant PlainInvoiceModel::data(const QModelIndex &index, int role) const
{
    // rowCount covers the shown rows only, so a record held but not yet shown gives nothing.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QJsonObject inv = recordAt(index.row());
    // Only a true value reads as paid; anything else is shown unpaid.
    const bool paid = inv.value(QLatin1String("paid")).toBool(false);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TitleRole: {
        // The number typed on the form is kept as the reference, beside the server's number.
        const QString ref = text(inv, "reference").trimmed();
        // Number 12 with reference A7 reads "Invoice 12 · Ref: A7"; a reference of blanks alone is
        // left out.
        return QStringLiteral("Invoice ") + text(inv, "invoice_number") +
               (ref.isEmpty() ? QString() : QStringLiteral(" · Ref: ") + ref);
    }
    case DetailRole:
        return QStringLiteral("Amount: ") + text(inv, "amount") + QStringLiteral(" | Student: ") +
               text(inv, "student");
    case plainrow::MarkRole:
        return paid ? QStringLiteral("Paid") : QStringLiteral("Unpaid");
    case plainrow::MarkColourRole:
        return paid ? QColor(tone::positive) : QColor(tone::negativeBright);
    case PaidRole:
        return paid;
    default:
        return {};
    }
}

QVariant PlainCashbookModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QJsonObject e = recordAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TitleRole:
        return text(e, "transaction_type") + QStringLiteral(" - ") + text(e, "amount");
    case DetailRole:
        return QStringLiteral("Date: ") + text(e, "date") + QStringLiteral(" | Balance After: ") +
               text(e, "balance_after");
    // The mark roles end here, so the delegate sees an empty mark and gives the text the full
    // width.
    default:
        return {};
    }
}

PlainRowDelegate::PlainRowDelegate(QMargins margins, QColor detailColour, QObject *parent)
    : QStyledItemDelegate(parent), m_margins(margins), m_detailColour(detailColour)
{}

QSize PlainRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Measured with the bold font paint uses for the title. Margins of 8 above and below with font
    // heights of 16 and 15 give 8 + 8 + 16 + 6 + 15 = 53.
    QFont bold = option.font;
    bold.setBold(true);
    // As wide as the list makes it: the view stretches each row to its width.
    return {1, m_margins.top() + m_margins.bottom() + QFontMetrics(bold).height() + lineGap +
                   QFontMetrics(option.font).height()};
}

void PlainRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    // The view uses the same painter for other rows, so the font and pen set here must not leak
    // out.
    p->save();
    const QRect inner = option.rect.marginsRemoved(m_margins);
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics bm(bold), pm(option.font);
    const QString mark = index.data(plainrow::MarkRole).toString();
    const int markWidth = mark.isEmpty() ? 0 : pm.horizontalAdvance(mark);
    p->setFont(option.font);
    if (!mark.isEmpty()) {
        p->setPen(index.data(plainrow::MarkColourRole).value<QColor>());
        // QRect::right() is left + width - 1, hence the + 1. An area starting at 10 and 100 wide
        // has its right at 109, so a mark 30 wide starts at 80 and ends at 109.
        p->drawText(QRect(inner.right() - markWidth + 1, inner.top(), markWidth, inner.height()),
                    Qt::AlignRight | Qt::AlignVCenter, mark);
    }
    // Both text lines give way to the mark and to a gap as wide as the right margin: 300 wide with
    // a mark of 40 and a margin of 12 leaves 248. Longer text is cut with an ellipsis.
    const int width = inner.width() - (mark.isEmpty() ? 0 : markWidth + m_margins.right());
    p->setPen(m_detailColour.isValid() ? m_detailColour : option.palette.color(QPalette::Text));
    // Placed by the title's bold height plus the gap, the same sum sizeHint makes.
    p->drawText(QRect(inner.left(), inner.top() + bm.height() + lineGap, width, pm.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                pm.elidedText(index.data(plainrow::DetailRole).toString(), Qt::ElideRight, width));
    p->setFont(bold);
    p->setPen(option.palette.color(QPalette::Text));
    p->drawText(QRect(inner.left(), inner.top(), width, bm.height()),
                Qt::AlignLeft | Qt::AlignVCenter,
                bm.elidedText(index.data(plainrow::TitleRole).toString(), Qt::ElideRight, width));
    p->restore();
}

} // namespace korvane
