#pragma once

#include "ui/paged_list.h"

#include <QStyledItemDelegate>

namespace korvane {

// The requests for receipts' voids, newest first, with what each card shows as roles.
class VoidRequestModel : public PagedRowsModel {
    Q_OBJECT
public:
    enum Role {
        RecordRole = Qt::UserRole + 1, // QJsonObject of the request
        TitleRole,                     // "RCT-000012 · Moyo Tari"
        AmountRole,                    // "$15.00"
        ReasonRole,                    // "Reason: …"
        AskedRole,                     // "Asked by Demo Clerk · 03 Jan 2027, 09:15 AM"
        DecisionRole, // "Approved by …" / "Refused by …: note"; empty if pending
        PendingRole,  // bool: Approve and Refuse are offered
    };
    using PagedRowsModel::PagedRowsModel;

    QVariant data(const QModelIndex &index, int role) const override;
    void setRequests(QList<QJsonObject> requests) { setRows(std::move(requests)); }
};

// A request's card: the receipt, the amount, the reason and who asked; "Approve" and "Refuse"
// on a pending one.
class VoidRequestDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    static QRect approveRect(const QRect &row);
    static QRect refuseRect(const QRect &row);

signals:
    void approveClicked(int row);
    void refuseClicked(int row);
};

} // namespace korvane
