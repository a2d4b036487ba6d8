#pragma once

#include "ui/paged_list.h"

#include <QColor>
#include <QMargins>
#include <QStyledItemDelegate>

namespace korvane {

// The roles of a plain list's row: a bold title, a line of detail under it, and a mark at the
// right in its own colour.
namespace plainrow {
enum Role { TitleRole = Qt::UserRole + 1, DetailRole, MarkRole, MarkColourRole, NextRole };
} // namespace plainrow

// The plain invoice list's rows: "Invoice N · Ref: R", amount and student, paid or not.
class PlainInvoiceModel : public PagedRowsModel {
    Q_OBJECT
public:
    enum Role {
        TitleRole = plainrow::TitleRole,
        DetailRole = plainrow::DetailRole,
        PaidRole = plainrow::NextRole,
    };

    using PagedRowsModel::PagedRowsModel;

    QVariant data(const QModelIndex &index, int role) const override;
    void setInvoices(QList<QJsonObject> invoices) { setRows(std::move(invoices)); }
};

// The plain cashbook's rows: "TYPE - amount", the day and the balance after.
class PlainCashbookModel : public PagedRowsModel {
    Q_OBJECT
public:
    enum Role { TitleRole = plainrow::TitleRole, DetailRole = plainrow::DetailRole };

    using PagedRowsModel::PagedRowsModel;

    QVariant data(const QModelIndex &index, int role) const override;
    void setEntries(QList<QJsonObject> entries) { setRows(std::move(entries)); }
};

// Paints a plain row: title, detail and mark; every row as high as the next.
class PlainRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PlainRowDelegate(QMargins margins, QColor detailColour, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QMargins m_margins;
    QColor m_detailColour; // invalid: the palette's text
};

} // namespace korvane
