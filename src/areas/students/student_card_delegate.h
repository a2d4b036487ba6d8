#pragma once

#include <QCache>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <memory>

namespace korvane {

// Paints the register's rows: the summary card, then one card per student with the initials
// avatar, name, chips, a "Report" button and a chevron. Every row has the same height so that
// the view lays out thousands of rows without measuring each.
class StudentCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 108;

    explicit StudentCardDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where a student card's parts lie within its row.
    static QRect cardRect(const QRect &row);
    static QRect reportButtonRect(const QRect &row);
    static QRect chevronRect(const QRect &row);
    // The circle that holds the count on the summary row.
    static QRect summaryCircleRect(const QRect &row);
    // The six avatar colours.
    static QColor avatarColour(int index);

signals:
    void reportClicked(int row);
    void editClicked(int row);

private:
    // The same, within a card rectangle (as placed on the cached card frame).
    static QRect chevronInCard(const QRect &card);
    static QRect reportInCard(const QRect &card);
    static QRect avatarInCard(const QRect &card);
    static QRect summaryCardRect(const QRect &row);
    static QRect summaryCircle(const QRect &card);
    static QRect summaryText(const QRect &card);

    struct Fonts;
    // Fonts and metrics are made once per base font, not per card.
    const Fonts &fonts(const QFont &base) const;
    // The parts every card repeats are drawn once and copied: the frame with its two buttons,
    // each avatar (colour and initials) and each chip (text and width). A keystroke in the
    // search field repaints every visible card.
    const QPixmap &cardFrame(const QSize &size, qreal dpr) const;
    const QPixmap &summaryFrame(const QSize &size, const Fonts &f, qreal dpr) const;
    QPixmap avatar(int colour, const QString &initials, const Fonts &f, qreal dpr) const;
    QPixmap chip(const QString &text, bool phone, int maxWidth, const Fonts &f, qreal dpr) const;
    // A student's name, elided to the width and drawn on the card's white: shaping and
    // blending the glyphs of every visible name on each keystroke costs more than the filter.
    QPixmap title(const QString &text, int width, const Fonts &f, qreal dpr) const;

    mutable std::shared_ptr<Fonts> m_fonts;
    mutable QPixmap m_cardFrame;
    mutable QPixmap m_summaryFrame;
    mutable QFont m_summaryFont;
    mutable QHash<QString, QPixmap> m_avatars;
    mutable QHash<QString, QPixmap> m_chips;
    mutable QCache<QString, QPixmap> m_titles; // cost in KiB
    // Drawn once: painting a card only copies them.
    QPixmap m_reportIcon;
    QPixmap m_chevronIcon;
    QPixmap m_phoneIcon;
};

} // namespace korvane
