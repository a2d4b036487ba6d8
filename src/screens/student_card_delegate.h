#pragma once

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
    // The six avatar colours.
    static QColor avatarColour(int index);

signals:
    void reportClicked(int row);
    void editClicked(int row);

private:
    struct Fonts;
    // Fonts and metrics are made once per base font, not per card.
    const Fonts &fonts(const QFont &base) const;
    const QPixmap &cardFrame(const QSize &size) const;

    mutable std::shared_ptr<Fonts> m_fonts;
    mutable QPixmap m_cardFrame;
    // Drawn once: painting a card only copies them.
    QPixmap m_reportIcon;
    QPixmap m_chevronIcon;
    QPixmap m_phoneIcon;
};

} // namespace korvane
