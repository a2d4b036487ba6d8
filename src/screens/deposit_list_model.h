#pragma once

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QPixmap>
#include <QStyledItemDelegate>

namespace korvane {

// The deposits shown, handed to the view a page at a time as it scrolls (`fetchMore`).
class DepositListModel : public QAbstractListModel {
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
    static constexpr int pageSize = 100;

    explicit DepositListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    void setDeposits(QList<QJsonObject> deposits);
    QJsonObject depositAt(int row) const;

private:
    QList<QJsonObject> m_deposits;
    int m_shown = 0;
    bool m_changing = false;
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
