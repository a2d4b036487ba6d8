#pragma once

#include "ui/paged_list.h"

#include <QPixmap>
#include <QStyledItemDelegate>

namespace korvane {

// The deposits shown, as a list of cards.
class DepositListModel : public PagedRowsModel {
    Q_OBJECT
public:
    enum Role {
        RecordRole = Qt::UserRole + 1,
        BankRole,
        DateRole,      // dd/MM/yyyy or N/A
        StateRole,     // int of DepositState
        ReferenceRole, // empty when none
        MatchedCountRole,
        AmountRole,   // displayed
        MatchedRole,  // displayed
        VarianceRole, // displayed, empty when no money is out
        VarianceNegativeRole,
    };
    using PagedRowsModel::PagedRowsModel;

    QVariant data(const QModelIndex &index, int role) const override;
    void setDeposits(QList<QJsonObject> deposits) { setRows(std::move(deposits)); }
    QJsonObject depositAt(int row) const { return recordAt(row); }
};

// Paints a deposit as its card: bank and day, the state badge, reference and receipts matched,
// and the amounts. A click anywhere on the card opens it.
class DepositCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DepositCardDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    static QRect cardRect(const QRect &row);

signals:
    void cardClicked(int row);

private:
    QPixmap m_bank;
    QPixmap m_stateIcons[3];
};

} // namespace korvane
