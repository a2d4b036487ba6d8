/*
 * Turns invoice records into two-line rows and paints them. The model's data builds the title,
 * detail and paid flag from a record, and the delegate fetches them by role, drawing title over
 * detail on the left and the state on the right. sizeHint and paint rely on the same margin,
 * lineGap and fonts, so a change to the layout in one needs the same change in the other.
 */
#include "plain_invoice_list.h"

#include "core/json_util.h"
#include "theme_colors.h"

#include <QPainter>

namespace korvane {

namespace {

constexpr int margin = 9;
constexpr int lineGap = 6;

} // namespace

QVariant PlainInvoiceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QJsonObject inv = recordAt(index.row());
    const auto text = [&inv](const char *key) { return jsonText(inv.value(QLatin1String(key))); };
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TitleRole: {
        // The number typed on the form is kept as the reference, beside the server's number.
        const QString ref = text("reference").trimmed();
        // Number 12 with reference "A7" reads "Invoice 12 · Ref: A7"; a blank reference leaves
        // "Invoice 12".
        return QStringLiteral("Invoice ") + text("invoice_number") +
               (ref.isEmpty() ? QString() : QStringLiteral(" · Ref: ") + ref);
    }
    case DetailRole:
        return QStringLiteral("Amount: ") + text("amount") + QStringLiteral(" | Student: ") +
               text("student");
    case PaidRole:
        // Only a true value reads as paid; anything else is shown unpaid.
        return inv.value(QLatin1String("paid")).toBool(false);
    default:
        return {};
    }
}

QSize PlainInvoiceDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    QFont bold = option.font;
    bold.setBold(true);
    // As wide as the list makes it: the view stretches each row to its width.
    return {1, 2 * margin + QFontMetrics(bold).height() + lineGap +
                   QFontMetrics(option.font).height()};
}

void PlainInvoiceDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    // The view's painter goes on to other rows, so the pen and font set here are put back at the
    // end.
    p->save();
    const QRect inner = option.rect.adjusted(margin, margin, -margin, -margin);
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics bm(bold), pm(option.font);
    const bool paid = index.data(PlainInvoiceModel::PaidRole).toBool();
    const QString state = paid ? QStringLiteral("Paid") : QStringLiteral("Unpaid");
    const int stateWidth = pm.horizontalAdvance(state);
    p->setFont(option.font);
    p->setPen(paid ? QColor(tone::positive) : QColor(tone::negativeBright));
    // QRect::right() is the last pixel inside, hence the + 1: with right at 108 and a width of 40,
    // the text covers 69 to 108.
    p->drawText(QRect(inner.right() - stateWidth + 1, inner.top(), stateWidth, inner.height()),
                Qt::AlignRight | Qt::AlignVCenter, state);
    // What is left for both lines beside the state and a gap: an inner width of 382 and a state of
    // 40 leave 333.
    const int width = inner.width() - stateWidth - margin;
    p->setPen(option.palette.color(QPalette::Text));
    p->drawText(
        QRect(inner.left(), inner.top() + bm.height() + lineGap, width, pm.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        pm.elidedText(index.data(PlainInvoiceModel::DetailRole).toString(), Qt::ElideRight, width));
    p->setFont(bold);
    // Shortened with the bold metrics, matching the font set just above; the plain ones would
    // misjudge where the title has to be cut.
    p->drawText(
        QRect(inner.left(), inner.top(), width, bm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        bm.elidedText(index.data(PlainInvoiceModel::TitleRole).toString(), Qt::ElideRight, width));
    p->restore();
}

} // namespace korvane
