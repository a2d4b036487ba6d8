#pragma once

#include "screens/paged_list.h"

#include <QStyledItemDelegate>

namespace korvane {

// The plain invoice list's rows: "Invoice N · Ref: R", amount and student, paid or not.
class PlainInvoiceModel : public PagedRowsModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, DetailRole, PaidRole };

    using PagedRowsModel::PagedRowsModel;

    QVariant data(const QModelIndex &index, int role) const override;
    void setInvoices(QList<QJsonObject> invoices) { setRows(std::move(invoices)); }
};

class PlainInvoiceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace korvane
