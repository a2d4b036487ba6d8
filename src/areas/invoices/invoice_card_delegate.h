#pragma once

#include <QStyledItemDelegate>

namespace korvane {

// Paints an invoice register row as its card: number and status badge, the typed reference,
// student, admission number and total, a rule, the dates and the "⋮" menu. A click on the card
// opens it; a click on "⋮" asks for the menu.
class InvoiceCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit InvoiceCardDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the card and its "⋮" lie within a row.
    static QRect cardRect(const QRect &row);
    static QRect menuRect(const QRect &row);

signals:
    void cardClicked(int row);
    void menuClicked(int row, QPoint globalPos);
};

} // namespace korvane
