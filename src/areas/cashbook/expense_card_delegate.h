#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

namespace korvane {

// Paints an expense book row as its card: the receipt mark, description and day, the amount
// with its "EXPENSE" tag and the delete button, and the panel of its category, payee and
// reference. A click on the delete button asks for the row to be deleted.
class ExpenseCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ExpenseCardDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    static QRect cardRect(const QRect &row);
    static QRect deleteRect(const QRect &row);

signals:
    void deleteClicked(int row);

private:
    QIcon m_receiptIcon;
    QIcon m_deleteIcon;
};

} // namespace korvane
