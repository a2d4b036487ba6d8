/*
 * Draws the rows of the student list and turns clicks on them into signals. Painting, clicks and
 * tooltips all work from the same static rectangle functions, so what the user sees and what
 * reacts to the mouse stay aligned. Per-row content comes from the model's roles, and the summary
 * role splits painting into two layouts and switches off clicks and the "Report" tooltip. Fonts
 * and the card background are cached between paint calls, each cache holding one entry that is
 * rebuilt when the base font or card size changes.
 */
#include "student_card_delegate.h"

#include "screens/student_list_model.h"
#include "widgets/glyphs.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace korvane {

namespace {

const QColor cardBorder = QColor::fromRgba(0xFFE5E7EB);
const QColor titleColour = QColor::fromRgba(0xFF111827);
const QColor chipBackground = QColor::fromRgba(0xFFEEF2FF);
const QColor chipText = QColor::fromRgba(0xFF1E3A8A);
const QColor muted = QColor::fromRgba(0xFF6B7280);
const QColor accent = QColor::fromRgba(0xFF007AFF);
// Fills the corners of the cached frame outside the rounded border, so it has to match the colour
// behind the rows or each card shows square corners.
const QColor listBackground = QColor::fromRgba(0xFFF5F7FB); // as the register's list

// Takes the font by value, so family and other traits of the base survive. Pixel sizes, unlike
// point sizes, keep the text in step with the fixed pixel geometry below.
QFont withSize(QFont f, int px, QFont::Weight weight = QFont::Normal)
{
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

void paintCardFrame(QPainter *p, const QRectF &card)
{
    p->setPen(QPen(cardBorder, 1));
    p->setBrush(Qt::white);
    // The half-pixel inset centres the 1 px pen on whole pixels and keeps the stroke inside the
    // card, where the cached pixmap would otherwise clip it.
    p->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

} // namespace

// Defined only here; the header can hold it through a shared_ptr because that captures its deleter
// on creation and needs no complete type to be destroyed elsewhere.
struct StudentCardDelegate::Fonts {
    QFont base, count, heading, caption, avatar, title, chip;
    // Must stay declared after the fonts: members initialise in declaration order, and the metrics
    // are built from title and chip.
    QFontMetrics titleMetrics, chipMetrics;
    explicit Fonts(const QFont &b)
        : base(b), count(withSize(b, 20, QFont::Bold)), heading(withSize(b, 18, QFont::Bold)),
          caption(withSize(b, 14)), avatar(withSize(b, 17, QFont::Bold)),
          title(withSize(b, 16, QFont::Bold)), chip(withSize(b, 12, QFont::Medium)),
          titleMetrics(title), chipMetrics(chip)
    {
    }
};

// The returned reference lasts until a call with a different base font replaces the set, so use it
// within one paint and don't store it.
const StudentCardDelegate::Fonts &StudentCardDelegate::fonts(const QFont &base) const
{
    if (!m_fonts || m_fonts->base != base)
        m_fonts = std::make_shared<Fonts>(base);
    return *m_fonts;
}

const QPixmap &StudentCardDelegate::cardFrame(const QSize &size) const
{
    if (m_cardFrame.size() != size) {
        // Opaque on the list's own background: copying it is a plain blit, not a blend.
        m_cardFrame = QPixmap(size);
        // A new QPixmap has undefined contents, so the fill must come before the frame is painted.
        m_cardFrame.fill(listBackground);
        QPainter p(&m_cardFrame);
        p.setRenderHint(QPainter::Antialiasing);
        paintCardFrame(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return m_cardFrame;
}

StudentCardDelegate::StudentCardDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_reportIcon(paintGlyph(Glyph::Report, accent, 20)),
      m_chevronIcon(paintGlyph(Glyph::ChevronRight, muted, 22)),
      m_phoneIcon(paintGlyph(Glyph::Phone, QColor(0x059669), 14))
{
}

// An index outside 0 to 5 takes the nearest end of the palette, so 9 gives the sixth colour and -1
// the first.
QColor StudentCardDelegate::avatarColour(int index)
{
    static const QColor palette[6] = {
        QColor::fromRgba(0xFF8AB4F8), QColor::fromRgba(0xFF81C995), QColor::fromRgba(0xFFF6AE72),
        QColor::fromRgba(0xFFC3A6F0), QColor::fromRgba(0xFFF28B9A), QColor::fromRgba(0xFF78C9D6),
    };
    return palette[std::clamp(index, 0, 5)];
}

// Leaves at least 16 px on each side and centres the card once it reaches 960 px. A row 800 wide
// at x 0 gives x 16, width 768; one 1200 wide gives x 120, width 960.
QRect StudentCardDelegate::cardRect(const QRect &row)
{
    const int width = std::min(row.width() - 32, 960);
    return QRect(row.x() + (row.width() - width) / 2, row.y() + 6, width, row.height() - 12);
}

QRect StudentCardDelegate::chevronRect(const QRect &row)
{
    const QRect card = cardRect(row);
    return QRect(card.right() - 12 - 32, card.center().y() - 16, 32, 32);
}

// Built leftwards from the chevron, so moving that moves this too. QRect::right() is x + width -
// 1: in an 800 px row at x 0 the card's right is 783, the chevron starts at 739 and this button at
// 695.
QRect StudentCardDelegate::reportButtonRect(const QRect &row)
{
    const QRect chevron = chevronRect(row);
    return QRect(chevron.left() - 8 - 36, chevron.center().y() - 18, 36, 36);
}

// The 400 px width is a fallback for when the option carries no usable rectangle; the height never
// depends on the content.
QSize StudentCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width() > 0 ? option.rect.width() : 400, rowHeight);
}

void StudentCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    const Fonts &f = fonts(option.font);

    if (index.data(StudentListModel::IsSummaryRole).toBool()) {
        const int count = index.data(StudentListModel::ShownCountRole).toInt();
        const QRect row = option.rect;
        const int w = std::min(row.width() - 32, 340);
        const QRect card(row.x() + (row.width() - w) / 2, row.y() + 6, w, row.height() - 12);
        // Painted directly rather than through cardFrame(): this card is at most 340 px wide, and
        // the one-entry cache would be rebuilt on going from it to wider student cards.
        paintCardFrame(p, card);
        const QRect circle(card.x() + 24, card.center().y() - 28, 56, 56);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor::fromRgba(0xFFE0EDFF));
        p->drawEllipse(circle);
        p->setPen(accent);
        p->setFont(f.count);
        p->drawText(circle, Qt::AlignCenter, QString::number(count));
        const QRect text(circle.right() + 18, card.y(), card.right() - circle.right() - 30,
                         card.height());
        p->setPen(titleColour);
        p->setFont(f.heading);
        // Heading and caption meet around the middle of the card: for a height of 96 the heading's
        // box ends 50 px down and the caption's starts at 52.
        p->drawText(text.adjusted(0, 0, 0, -text.height() / 2 + 2), Qt::AlignLeft | Qt::AlignBottom,
                    QStringLiteral("Students"));
        p->setPen(muted);
        p->setFont(f.caption);
        p->drawText(text.adjusted(0, text.height() / 2 + 4, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                    QStringLiteral("%1 enrolled").arg(count));
        // This branch leaves early, so it needs its own restore() to balance the save() above.
        p->restore();
        return;
    }

    const QRect card = cardRect(option.rect);
    p->drawPixmap(card.topLeft(), cardFrame(card.size()));

    // Initials avatar.
    const QRect avatar(card.x() + 16, card.center().y() - 24, 48, 48);
    p->setPen(Qt::NoPen);
    p->setBrush(avatarColour(index.data(StudentListModel::ColourRole).toInt()));
    p->drawEllipse(avatar);
    p->setPen(Qt::white);
    p->setFont(f.avatar);
    p->drawText(avatar, Qt::AlignCenter, index.data(StudentListModel::InitialsRole).toString());

    // Buttons.
    const QRect report = reportButtonRect(option.rect);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor::fromRgba(0xFFF3F4F6));
    p->drawEllipse(report);
    // The offset is half the 20 px icon, as 11 below is half the 22 px chevron; change them along
    // with the sizes given in the constructor.
    p->drawPixmap(report.center() - QPoint(10, 10), m_reportIcon);
    const QRect chevron = chevronRect(option.rect);
    p->drawPixmap(chevron.center() - QPoint(11, 11), m_chevronIcon);

    // Name and chips.
    const int left = avatar.right() + 16;
    const int right = report.left() - 12;
    p->setPen(titleColour);
    p->setFont(f.title);
    const QFontMetrics &tm = f.titleMetrics;
    const QString title = tm.elidedText(index.data(StudentListModel::TitleRole).toString(),
                                        Qt::ElideRight, right - left);
    p->drawText(QRect(left, card.y() + 14, right - left, 24), Qt::AlignLeft | Qt::AlignVCenter,
                title);

    const QFontMetrics &cm = f.chipMetrics;
    p->setFont(f.chip);
    QStringList chips = index.data(StudentListModel::ChipsRole).toStringList();
    const QString phone = index.data(StudentListModel::PhoneRole).toString();
    int x = left;
    // Two chip rows exactly fill the card: 46 + 22 + 6 + 22 = 96, which is rowHeight less its 12
    // px of margins.
    int y = card.y() + 46;
    constexpr int chipH = 22, gap = 6;
    auto place = [&](int w) {
        // The x > left test keeps the first chip of a row from wrapping, which would only leave an
        // empty row above it. With left 95 and right 683, a 120 px chip moves x to 221, and a
        // following 470 px chip would reach 691, so it wraps.
        if (x > left && x + w > right) { // wraps onto a second row
            x = left;
            y += chipH + gap;
        }
        const QRect r(x, y, std::min(w, right - left), chipH);
        x += r.width() + gap;
        return r;
    };
    for (const QString &chip : std::as_const(chips)) {
        // Elided to the free width less the 20 px of padding, so the finished pill never exceeds a
        // row.
        const QString shown = cm.elidedText(chip, Qt::ElideRight, right - left - 20);
        const QRect r = place(cm.horizontalAdvance(shown) + 20);
        p->setPen(Qt::NoPen);
        p->setBrush(chipBackground);
        p->drawRoundedRect(r, chipH / 2.0, chipH / 2.0);
        p->setPen(chipText);
        p->drawText(r, Qt::AlignCenter, shown);
    }
    if (!phone.isEmpty()) {
        const QString shown = cm.elidedText(phone, Qt::ElideRight, right - left - 38);
        // The 38 px hold 8 before the icon, the 14 px icon, 4 after it and 12 beyond the text; the
        // text's rectangle below starts at 26 to match.
        const QRect r = place(cm.horizontalAdvance(shown) + 38);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor::fromRgba(0xFFECFDF5));
        p->drawRoundedRect(r, chipH / 2.0, chipH / 2.0);
        p->drawPixmap(r.x() + 8, r.y() + 4, m_phoneIcon);
        p->setPen(QColor::fromRgba(0xFF047857));
        p->drawText(r.adjusted(26, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
    p->restore();
}

bool StudentCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    // Acts on release only; returning false leaves other events and the summary row unhandled
    // here.
    if (event->type() != QEvent::MouseButtonRelease
        || index.data(StudentListModel::IsSummaryRole).toBool())
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint pos = mouse->position().toPoint();
    // Has to be tested before the card, which contains the button; otherwise a click on it would
    // open editing. Both signals carry the model's row number, not a position among the students.
    if (reportButtonRect(option.rect).contains(pos)) {
        emit reportClicked(index.row());
        return true;
    }
    if (cardRect(option.rect).contains(pos)) {
        emit editClicked(index.row());
        return true;
    }
    return false;
}

bool StudentCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && !index.data(StudentListModel::IsSummaryRole).toBool()
        && reportButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Report"), view);
        return true;
    }
    // Everything but the button's tooltip goes to the base class, which keeps its standard help
    // handling.
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace korvane
