/*
 * Paints the student list as a summary card and student cards, and turns mouse releases on a card
 * into signals. To keep scrolling and typing fast, a card is put together from ready-made pixmaps:
 * a shared frame with its buttons, then avatar, name and chips, which are drawn on first use and
 * cached. The cache keys hold the pixel ratio and whatever shapes the piece, but not the font, so
 * paint must go through fonts() first, which empties those caches when the font changes. Painting,
 * clicks and tooltips take their rectangles from the same static functions, so what is seen and
 * what reacts stay together.
 */
#include "student_card_delegate.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "areas/students/student_list_model.h"
#include "ui/glyphs.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <array>
#include <utility>

namespace korvane {

namespace {

const QColor cardBorder = QColor(tone::line);
const QColor titleColour = QColor(tone::ink);
const QColor chipBackground = QColor(tone::brandWash);
const QColor chipText = QColor(tone::brand);
const QColor muted = QColor(tone::muted);
const QColor accent = QColor(tone::action);
const QColor listBackground = QColor(tone::pageWash); // as the register's list

// Pixel sizes, not points, because the card geometry around the text is in fixed pixels too.
QFont withSize(QFont f, int px, QFont::Weight weight = QFont::Normal)
{
    f.setPixelSize(px);
    f.setWeight(weight);
    return f;
}

// Pairs the font with its metrics, so trying a size in paint() does not build metrics again.
std::pair<QFont, QFontMetricsF> countFont(const QFont &base, int px)
{
    QFont f = withSize(base, px, QFont::Bold);
    return {f, QFontMetricsF(f)};
}

// The half-pixel inset puts the centre of the 1-pixel pen in the middle of the edge pixels.
// Without it half the line would fall outside the pixmap and the rest would look blurred.
void paintCardFrame(QPainter *p, const QRectF &card)
{
    p->setPen(QPen(cardBorder, 1));
    p->setBrush(Qt::white);
    p->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius::panel, radius::panel);
}

} // namespace

// Fonts and metrics derived from one base font, built once and reused for every row. Members are
// initialised in the order they are declared, so the metrics must stay below the fonts they are
// made from.
struct StudentCardDelegate::Fonts {
    QFont base, heading, caption, avatar, title, chip;
    QFontMetrics titleMetrics, chipMetrics;
    QFontMetricsF captionMetrics;
    // The count in the summary circle steps down in size until it fits: a school of
    // 20,000 has five digits.
    std::array<std::pair<QFont, QFontMetricsF>, 4> counts;
    qreal titleHeight, titleAscent;
    explicit Fonts(const QFont &b)
        : base(b), heading(withSize(b, 18, QFont::Bold)), caption(withSize(b, 14)),
          avatar(withSize(b, 17, QFont::Bold)), title(withSize(b, 16, QFont::Bold)),
          chip(withSize(b, 12, QFont::Medium)), titleMetrics(title), chipMetrics(chip),
          captionMetrics(caption), counts{countFont(b, 20), countFont(b, 17), countFont(b, 14),
                                          countFont(b, 12)},
          titleHeight(QFontMetricsF(title).height()), titleAscent(QFontMetricsF(title).ascent())
    {}
};

// Rebuilds the set when the view's font differs from the one it was built from. Avatars, chips and
// names carry text in the old font and are dropped with it; the summary frame compares its font by
// itself, and the card frame has no text. The returned reference holds until the next change of
// font.
const StudentCardDelegate::Fonts &StudentCardDelegate::fonts(const QFont &base) const
{
    if (!m_fonts || m_fonts->base != base) {
        m_fonts = std::make_shared<Fonts>(base);
        m_avatars.clear();
        m_chips.clear();
        m_titles.clear();
    }
    return *m_fonts;
}

namespace {

// Pieces are kept per text; a school's worth of different phone numbers must not grow the
// cache without end.
constexpr qsizetype kMaxPieces = 600;
// Names of a few hundred cards: every card a search can show while typing stays drawn.
constexpr qsizetype kTitleCacheKiB = 6 * 1024;
constexpr int kTitleHeight = 24;

// Size is in logical pixels: 48 by 48 at a ratio of 2 gives 96 by 96 real pixels that still paint
// as 48 by 48. The fill matters because a new pixmap's contents are undefined.
QPixmap blankPiece(const QSize &size, qreal dpr, const QColor &fill)
{
    QPixmap pm(size * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(fill);
    return pm;
}

} // namespace

// A 56-pixel circle, 24 in from the left and centred vertically. (height - 1) / 2 is the middle as
// QRect::center() counts it: in a card 100 high at 0 that is 49, so the circle starts at 21.
QRect StudentCardDelegate::summaryCircle(const QRect &card)
{
    return QRect(card.x() + 24, card.top() + (card.height() - 1) / 2 - 28, 56, 56);
}

// At least 16 pixels stay free on either side and the card stops growing at 340, centred in the
// row: a row 300 wide gives a card of 268 at x 16, a row of 1000 gives 340 at x 330. The 6 pixels
// above and below make a gap of 12 between neighbouring cards.
QRect StudentCardDelegate::summaryCardRect(const QRect &row)
{
    const int w = std::min(row.width() - 32, 340);
    return QRect(row.x() + (row.width() - w) / 2, row.y() + 6, w, row.height() - 12);
}

QRect StudentCardDelegate::summaryCircleRect(const QRect &row)
{
    return summaryCircle(summaryCardRect(row));
}

// The space to the right of the circle. In a card 340 wide at 0 the circle ends at 79, so the text
// starts at 97 and is 230 wide.
QRect StudentCardDelegate::summaryText(const QRect &card)
{
    const QRect circle = summaryCircle(card);
    return QRect(circle.right() + 18, card.y(), card.right() - circle.right() - 30, card.height());
}

// Keeps one pixmap with the parts that do not change with the count: border, circle and heading.
// It is redrawn when size, pixel ratio or font differ; the number and the caption are painted over
// it in paint().
const QPixmap &StudentCardDelegate::summaryFrame(const QSize &size, const Fonts &f, qreal dpr) const
{
    // Rounded before comparing, because a fractional ratio does not give the exact size back: 333
    // at 1.25 is stored as 416 pixels, which is 332.8 again. Compared unrounded, the frame would
    // be redrawn on every paint.
    if (m_summaryFrame.deviceIndependentSize().toSize() != size ||
        m_summaryFrame.devicePixelRatio() != dpr || m_summaryFont != f.base) {
        // Transparent at the corners: the summary card stands on the list's own background.
        m_summaryFrame = blankPiece(size, dpr, Qt::transparent);
        m_summaryFont = f.base;
        QPainter p(&m_summaryFrame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRect card(QPoint(0, 0), size);
        paintCardFrame(&p, card);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(tone::avatarWash));
        p.drawEllipse(summaryCircle(card));
        const QRect text = summaryText(card);
        p.setPen(titleColour);
        p.setFont(f.heading);
        p.drawText(text.adjusted(0, 0, 0, -text.height() / 2 + 2), Qt::AlignLeft | Qt::AlignBottom,
                   QStringLiteral("Students"));
    }
    return m_summaryFrame;
}

// One frame serves all student cards of the same size, buttons included. The corners outside the
// rounded border are filled with listBackground, so they would show as small squares if the list
// had another background.
const QPixmap &StudentCardDelegate::cardFrame(const QSize &size, qreal dpr) const
{
    if (m_cardFrame.deviceIndependentSize().toSize() != size ||
        m_cardFrame.devicePixelRatio() != dpr) {
        // Opaque on the list's own background: copying it is a plain blit, not a blend.
        m_cardFrame = blankPiece(size, dpr, listBackground);
        QPainter p(&m_cardFrame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        paintCardFrame(&p, QRectF(QPointF(0, 0), QSizeF(size)));
        // The buttons sit at the same place on every card.
        const QRect card(QPoint(0, 0), size);
        const QRect report = reportInCard(card);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(tone::wash));
        p.drawEllipse(report);
        // Half the icon size is taken off the centre: 10 for the 20-pixel report icon, 11 for the
        // 22-pixel chevron.
        p.drawPixmap(report.center() - QPoint(10, 10), m_reportIcon);
        p.drawPixmap(chevronInCard(card).center() - QPoint(11, 11), m_chevronIcon);
    }
    return m_cardFrame;
}

StudentCardDelegate::StudentCardDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_reportIcon(paintGlyph(Glyph::Report, accent, 20)),
      m_chevronIcon(paintGlyph(Glyph::ChevronRight, muted, 22)),
      m_phoneIcon(paintGlyph(Glyph::Phone, QColor(tone::brandSecondary), 14))
{
    // Costs in this cache are counted in KiB. Without this line QCache's default limit of 100
    // would apply and hold barely a handful of names.
    m_titles.setMaxCost(kTitleCacheKiB);
}

// An index out of range takes the nearest end of the palette: -1 gives blue, 9 gives teal.
QColor StudentCardDelegate::avatarColour(int index)
{
    static const QColor palette[6] = {
        QColor(tone::avatarBlue),   QColor(tone::avatarGreen), QColor(tone::avatarOrange),
        QColor(tone::avatarPurple), QColor(tone::avatarPink),  QColor(tone::avatarTeal),
    };
    return palette[std::clamp(index, 0, 5)];
}

// Like the summary card but up to 960 wide: a row of 1200 gives a card at x 120, a row of 400 one
// of 368 at x 16.
QRect StudentCardDelegate::cardRect(const QRect &row)
{
    const int width = std::min(row.width() - 32, 960);
    return QRect(row.x() + (row.width() - width) / 2, row.y() + 6, width, row.height() - 12);
}

// Takes a card rather than a row, so it serves both the frame, drawn with its card at 0,0, and the
// card's real place in the list.
QRect StudentCardDelegate::chevronInCard(const QRect &card)
{
    return QRect(card.right() - 12 - 32, card.top() + (card.height() - 1) / 2 - 16, 32, 32);
}

// Placed 8 pixels left of the chevron and on the same centre line: 15 leads from the chevron's top
// to its middle, 18 is half the button. In a card 960 wide at 0 the chevron starts at 915 and the
// button at 871.
QRect StudentCardDelegate::reportInCard(const QRect &card)
{
    const QRect chevron = chevronInCard(card);
    return QRect(chevron.left() - 8 - 36, chevron.top() + 15 - 18, 36, 36);
}

QRect StudentCardDelegate::avatarInCard(const QRect &card)
{
    return QRect(card.x() + 16, card.top() + (card.height() - 1) / 2 - 24, 48, 48);
}

QRect StudentCardDelegate::chevronRect(const QRect &row)
{
    return chevronInCard(cardRect(row));
}

QRect StudentCardDelegate::reportButtonRect(const QRect &row)
{
    return reportInCard(cardRect(row));
}

// The height is the same for all rows, whatever the chips need. The 400 stands in while the view
// has not yet given a width.
QSize StudentCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width() > 0 ? option.rect.width() : 400, rowHeight);
}

// Draws the summary row or a student card, back to front. Both ways out must call restore(), as
// the view goes on using the same painter.
void StudentCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    const Fonts &f = fonts(option.font);

    if (index.data(StudentListModel::IsSummaryRole).toBool()) {
        const int count = index.data(StudentListModel::ShownCountRole).toInt();
        const QRect card = summaryCardRect(option.rect);
        const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
        p->drawPixmap(card.topLeft(), summaryFrame(card.size(), f, dpr));
        // Placed at their baselines: laying a rectangle's text out again on every keystroke
        // costs as much as the cards below.
        const QRect circle = summaryCircle(card);
        const QString number = QString::number(count);
        // Tries the sizes from 20 down to 12 and stops at the first that leaves 4 pixels free on
        // each side of the circle, so 48 of its 56. If none fits, the loop ends with the smallest
        // font and its width, and the number is still centred.
        const auto *fit = &f.counts.back();
        qreal advance = 0;
        for (const auto &candidate : f.counts) {
            advance = candidate.second.horizontalAdvance(number);
            fit = &candidate;
            if (advance <= circle.width() - 8)
                break;
        }
        const QFontMetricsF &cm = fit->second;
        p->setPen(accent);
        p->setFont(fit->first);
        // drawText with a point expects the baseline, so the ascent is added to the top of the
        // centred line.
        p->drawText(QPointF(circle.x() + (circle.width() - advance) / 2,
                            circle.y() + (circle.height() - cm.height()) / 2 + cm.ascent()),
                    number);
        const QRect text = summaryText(card);
        p->setPen(muted);
        p->setFont(f.caption);
        p->drawText(QPointF(text.x(), text.y() + text.height() / 2 + 4 + f.captionMetrics.ascent()),
                    f.captionMetrics.elidedText(QStringLiteral("%1 enrolled").arg(count),
                                                Qt::ElideRight, text.width()));
        p->restore();
        return;
    }

    // Pieces are made for the ratio of the device painted on, so they stay sharp on a scaled
    // screen.
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    const QRect card = cardRect(option.rect);
    p->drawPixmap(card.topLeft(), cardFrame(card.size(), dpr));

    // Initials avatar.
    const QRect avatarRect = avatarInCard(card);
    p->drawPixmap(avatarRect.topLeft(),
                  avatar(index.data(StudentListModel::ColourRole).toInt(),
                         index.data(StudentListModel::InitialsRole).toString(), f, dpr));

    // Name and chips.
    const QRect report = reportInCard(card);
    // Names and chips share the span between avatar and report button. In a card 960 wide at 0
    // that is 79 to 859, so 780 pixels.
    const int left = avatarRect.right() + 16;
    const int right = report.left() - 12;
    p->drawPixmap(left, card.y() + 14,
                  title(index.data(StudentListModel::TitleRole).toString(), right - left, f, dpr));

    const QStringList chips = index.data(StudentListModel::ChipsRole).toStringList();
    const QString phone = index.data(StudentListModel::PhoneRole).toString();
    int x = left;
    int y = card.y() + 46;
    constexpr int chipH = 22, gap = 6;
    // Draws a piece at the running position and moves on. The first piece of a row never wraps,
    // since an empty next row would give it no more room. With a span of 79 to 279 and two chips
    // of 100, the second would run from 185 to 285, so it goes back to 79 and 28 pixels down.
    auto place = [&](const QPixmap &piece) {
        const int w = int(piece.deviceIndependentSize().width());
        if (x > left && x + w > right) { // wraps onto a second row
            x = left;
            y += chipH + gap;
        }
        p->drawPixmap(x, y, piece);
        x += w + gap;
    };
    for (const QString &text : chips)
        place(chip(text, false, right - left, f, dpr));
    if (!phone.isEmpty())
        place(chip(phone, true, right - left, f, dpr));
    p->restore();
}

// Returns the circle with initials, drawing it on first use. The pixmap is returned by value: it
// shares its pixels with the cached one and stays valid when the cache is emptied.
QPixmap StudentCardDelegate::avatar(int colour, const QString &initials, const Fonts &f,
                                    qreal dpr) const
{
    const QString key = QString::number(colour) + QLatin1Char('|') + QString::number(dpr) +
                        QLatin1Char('|') + initials;
    if (const auto it = m_avatars.constFind(key); it != m_avatars.cend())
        return *it;
    // On the card's white, so the piece is opaque.
    QPixmap pm = blankPiece(QSize(48, 48), dpr, Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect r(0, 0, 48, 48);
    p.setPen(Qt::NoPen);
    p.setBrush(avatarColour(colour));
    p.drawEllipse(r);
    p.setPen(Qt::white);
    p.setFont(f.avatar);
    p.drawText(r, Qt::AlignCenter, initials);
    // The painter must be finished before the pixmap is copied into the cache and handed out.
    p.end();
    // A full cache is emptied as a whole; the pieces on screen are drawn again as they are next
    // painted.
    if (m_avatars.size() >= kMaxPieces)
        m_avatars.clear();
    m_avatars.insert(key, pm);
    return pm;
}

// Returns the name, cut with an ellipsis where it is too long. The width is part of the key
// because it decides where the cut falls.
QPixmap StudentCardDelegate::title(const QString &text, int width, const Fonts &f, qreal dpr) const
{
    // In a very narrow row the span can be zero or negative; std::clamp below needs an upper bound
    // of at least 1.
    width = std::max(width, 1);
    const QString key =
        QString::number(width) + QLatin1Char('|') + QString::number(dpr) + QLatin1Char('|') + text;
    if (const QPixmap *cached = m_titles.object(key))
        return *cached;
    const QString shown = f.titleMetrics.elidedText(text, Qt::ElideRight, width);
    const int w = std::clamp(f.titleMetrics.horizontalAdvance(shown), 1, width);
    // On the card's white, so the piece is opaque and copying it is a plain blit.
    QPixmap pm = blankPiece(QSize(w, kTitleHeight), dpr, Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(titleColour);
    p.setFont(f.title);
    // A single left-aligned line centred in its 24 pixels, at its baseline.
    p.drawText(QPointF(0, (kTitleHeight - f.titleHeight) / 2 + f.titleAscent), shown);
    p.end();
    // Counts real pixels at 4 bytes: a name 200 wide costs 18 at a ratio of 1 and 75 at a ratio of
    // 2. The minimum of 1 keeps tiny pieces from counting as free.
    const qsizetype kib = std::max<qsizetype>(1, qsizetype(pm.width()) * pm.height() * 4 / 1024);
    // The cache owns this copy and may delete it at any insert, even this one if it is too large,
    // so pm is returned and not the cached pointer.
    m_titles.insert(key, new QPixmap(pm), kib);
    return pm;
}

// Returns a rounded label, green with an icon for a phone number, otherwise plain. The letter in
// the key keeps the two apart when their text is the same.
QPixmap StudentCardDelegate::chip(const QString &text, bool phone, int maxWidth, const Fonts &f,
                                  qreal dpr) const
{
    const QString key = QString::number(maxWidth) + QLatin1Char(phone ? 'p' : 'c') +
                        QString::number(dpr) + QLatin1Char('|') + text;
    if (const auto it = m_chips.constFind(key); it != m_chips.cend())
        return *it;
    constexpr int chipH = 22;
    const QFontMetrics &cm = f.chipMetrics;
    // Width besides the text. A phone chip has 8 pixels, the 14-pixel icon and 4 more before its
    // text at 26, then 12 after it; a plain chip has 10 on each side. Text 60 wide gives chips of
    // 98 and 80.
    const int pad = phone ? 38 : 20;
    const QString shown = cm.elidedText(text, Qt::ElideRight, maxWidth - pad);
    // Never wider than the span, so place() can fit it on a row of its own. A span of zero or less
    // still gets a pixmap 1 pixel wide below, because a null pixmap cannot be painted on.
    const int w = std::min(cm.horizontalAdvance(shown) + pad, maxWidth);
    // Transparent around the rounded ends: a chip wrapped onto a second row meets the border.
    QPixmap pm = blankPiece(QSize(std::max(w, 1), chipH), dpr, Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setFont(f.chip);
    const QRect r(0, 0, w, chipH);
    p.setPen(Qt::NoPen);
    if (phone) {
        p.setBrush(QColor(tone::positiveWash));
        p.drawRoundedRect(r, chipH / 2.0, chipH / 2.0);
        p.drawPixmap(r.x() + 8, r.y() + 4, m_phoneIcon);
        p.setPen(QColor(tone::chipInk));
        p.drawText(r.adjusted(26, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, shown);
    } else {
        p.setBrush(chipBackground);
        p.drawRoundedRect(r, chipH / 2.0, chipH / 2.0);
        p.setPen(chipText);
        p.drawText(r, Qt::AlignCenter, shown);
    }
    p.end();
    if (m_chips.size() >= kMaxPieces)
        m_chips.clear();
    m_chips.insert(key, pm);
    return pm;
}

// Acts on the release of the left button over a student card. Returning false leaves the event to
// the view, as for the summary row, other buttons and the margins around the card.
bool StudentCardDelegate::editorEvent(QEvent *event, QAbstractItemModel *,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonRelease ||
        index.data(StudentListModel::IsSummaryRole).toBool())
        return false;
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPoint pos = mouse->position().toPoint();
    // Tested before the card, which contains the button; the other way round a click on the report
    // would open the edit. The chevron has no test of its own and counts as the card.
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

// Shows the tooltip over the report button, which is painted into the frame and so is no widget
// with a tooltip of its own. Everything else goes to the base class.
bool StudentCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && !index.data(StudentListModel::IsSummaryRole).toBool() &&
        reportButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Report"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace korvane
