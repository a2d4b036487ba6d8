/*
 * Turns the JSON record of a void request into the texts of a card, draws that card by hand and
 * turns clicks on its painted buttons into signals. The delegate takes what it shows from the
 * model's roles and does not read the record itself. The buttons are not widgets: their rectangles
 * are worked out from the row's rectangle, both for drawing and for a click, so the two must keep
 * using the same functions. A pending request gets a taller row, the buttons and an answer to
 * clicks.
 */
#include "areas/receipts/void_request_list.h"

#include "core/json_util.h"
#include "core/money.h"
#include "core/record_dates.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QEvent>
#include <QLocale>
#include <QPainter>

namespace korvane {

namespace {

constexpr int gap = 10;
constexpr int padding = 14;
constexpr int spacing = 4;
constexpr int buttonWidth = 96;
constexpr int buttonHeight = 30;

// Local time with English month names, whatever the system's language; a text that does not parse
// gives an empty string, which byAndWhen leaves out.
QString whenText(const QString &iso)
{
    const QDateTime at = parseRecordDateTime(iso);
    return at.isValid() ? QLocale(QLocale::English)
                              .toString(at.toLocalTime(), QStringLiteral("dd MMM yyyy, hh:mm AP"))
                        : QString();
}

// Leaves out what is missing: with neither a name nor a readable time the line is just "Asked",
// with a name alone "Asked by Demo Clerk".
QString byAndWhen(const QString &what, const QString &name, const QString &at)
{
    QString line = what;
    if (!name.isEmpty())
        line += QStringLiteral(" by ") + name;
    if (const QString when = whenText(at); !when.isEmpty())
        line += QStringLiteral(" · ") + when;
    return line;
}

// The gap to the next card is the bottom of the row itself, which is why sizeHint adds it: a row
// 130 high holds a card 120 high.
QRect cardRect(const QRect &row)
{
    return row.adjusted(0, 0, 0, -gap);
}

// pixelSize() is -1 for a font sized in points, so the size is raised in the unit it was set in: a
// delta of 4 adds 4 pixels or 3 points.
QFont bolder(QFont f, int delta)
{
    f.setBold(true);
    if (f.pixelSize() > 0)
        f.setPixelSize(f.pixelSize() + delta);
    else
        f.setPointSizeF(f.pointSizeF() + delta * 0.75);
    return f;
}

} // namespace

QVariant VoidRequestModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QJsonObject r = recordAt(index.row());
    const QString state = jsonText(r.value(QLatin1String("state")));
    switch (role) {
    case RecordRole:
        return r;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TitleRole:
        return jsonText(r.value(QLatin1String("receipt_number"))) + QStringLiteral(" · ") +
               jsonText(r.value(QLatin1String("student_name")));
    case AmountRole:
        return Money::fromJson(r.value(QLatin1String("amount"))).display();
    case ReasonRole:
        return QStringLiteral("Reason: ") + jsonText(r.value(QLatin1String("reason")));
    case AskedRole:
        return byAndWhen(QStringLiteral("Asked"),
                         jsonText(r.value(QLatin1String("requested_by_name"))),
                         jsonText(r.value(QLatin1String("requested_at"))));
    case DecisionRole: {
        if (state == QLatin1String("pending"))
            return QString();
        // Past the pending check, "approved" is told apart from the rest: whatever else the state
        // holds reads as refused.
        QString line = byAndWhen(state == QLatin1String("approved") ? QStringLiteral("Approved")
                                                                    : QStringLiteral("Refused"),
                                 jsonText(r.value(QLatin1String("decided_by_name"))),
                                 jsonText(r.value(QLatin1String("decided_at"))));
        if (const QString note = jsonText(r.value(QLatin1String("decision_note"))).trimmed();
            !note.isEmpty())
            line += QStringLiteral(": ") + note;
        return line;
    }
    case PendingRole:
        return state == QLatin1String("pending");
    default:
        return {};
    }
}

QRect VoidRequestDelegate::approveRect(const QRect &row)
{
    const QRect card = cardRect(row);
    // QRect's right() and bottom() are the last pixel inside, hence the + 1. In a row at 0,0 of
    // 400 by 150 the card ends at 399,139, so the button runs from 290,96 to 385,125, the padding
    // inside the card.
    return {card.right() - padding - buttonWidth + 1, card.bottom() - padding - buttonHeight + 1,
            buttonWidth, buttonHeight};
}

QRect VoidRequestDelegate::refuseRect(const QRect &row)
{
    return approveRect(row).translated(-buttonWidth - 8, 0);
}

QSize VoidRequestDelegate::sizeHint(const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    const int plain = QFontMetrics(option.font).height();
    const int title = QFontMetrics(bolder(option.font, 2)).height();
    // Must add up to what paint lays out: the title and three plain lines. With a title 20 high
    // and plain lines of 16 this is 28 + 20 + 60 + 10 = 118, and 152 with buttons.
    int h = 2 * padding + title + 3 * (spacing + plain) + gap;
    if (index.data(VoidRequestModel::PendingRole).toBool())
        h += spacing + buttonHeight;
    return {option.rect.width() > 0 ? option.rect.width() : 400, h};
}

void VoidRequestDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(option.rect);
    paintListCard(p, card);
    const QRect inner = card.adjusted(padding, padding, -padding, -padding);

    const QFont amountFont = bolder(option.font, 4);
    const QString amount = index.data(VoidRequestModel::AmountRole).toString();
    const int amountWidth = QFontMetrics(amountFont).horizontalAdvance(amount);
    p->setFont(amountFont);
    p->setPen(tone::ink.color());
    p->drawText(QRect(inner.right() - amountWidth + 1, inner.top(), amountWidth,
                      QFontMetrics(amountFont).height()),
                Qt::AlignRight | Qt::AlignTop, amount);
    // The lines keep this width even below the amount, so no text runs under it; longer ones are
    // elided.
    const int textWidth = inner.width() - amountWidth - 12;

    int y = inner.top();
    auto line = [&](const QString &text, const QFont &font, const QColor &colour) {
        const QFontMetrics fm(font);
        p->setFont(font);
        p->setPen(colour);
        p->drawText(QRect(inner.left(), y, textWidth, fm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter,
                    fm.elidedText(text, Qt::ElideRight, textWidth));
        // Moves y down for the next call, so the order of the calls is the order on the card.
        y += fm.height() + spacing;
    };
    line(index.data(VoidRequestModel::TitleRole).toString(), bolder(option.font, 2),
         tone::ink.color());
    line(index.data(VoidRequestModel::ReasonRole).toString(), option.font, tone::body.color());
    line(index.data(VoidRequestModel::AskedRole).toString(), option.font, tone::muted.color());
    const QString decision = index.data(VoidRequestModel::DecisionRole).toString();
    line(decision.isEmpty() ? QStringLiteral("Waiting for a decision") : decision, option.font,
         decision.isEmpty() ? tone::caution.color() : tone::muted.color());

    if (index.data(VoidRequestModel::PendingRole).toBool()) {
        const auto button = [&](const QRect &r, const QString &text, const QColor &fill,
                                const QColor &ink) {
            p->setPen(QPen(fill, 1));
            // White ink means a filled button; with another ink the fill colour goes to the
            // outline alone.
            p->setBrush(ink == Qt::white ? fill : QColor(Qt::white));
            // Half a pixel in, the one-pixel outline falls on whole pixels and stays inside r.
            p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), radius::small,
                               radius::small);
            p->setFont(bolder(option.font, 0));
            p->setPen(ink);
            p->drawText(r, Qt::AlignCenter, text);
        };
        button(approveRect(option.rect), QStringLiteral("Approve"), tone::negativeBright.color(),
               Qt::white);
        button(refuseRect(option.rect), QStringLiteral("Refuse"), tone::line.color(),
               tone::ink.color());
    }
    p->restore();
}

bool VoidRequestDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The rectangles can be worked out for decided rows too, where no buttons are drawn, so this
    // check must come before the hit tests.
    if (!index.data(VoidRequestModel::PendingRole).toBool())
        return false;
    if (leftClickIn(event, approveRect(option.rect))) {
        emit approveClicked(index.row());
        return true;
    }
    if (leftClickIn(event, refuseRect(option.rect))) {
        emit refuseClicked(index.row());
        return true;
    }
    return false;
}

} // namespace korvane
