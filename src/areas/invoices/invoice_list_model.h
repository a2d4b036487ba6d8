#pragma once

#include "ui/paged_list.h"

namespace korvane {

// The invoice register as a list. The filtered invoices are held, but rows are handed to the
// view a page at a time as it scrolls (`fetchMore`), so opening a register of years costs
// what the first page costs. When the server has more pages than the copy on hand,
// `moreOnServer` keeps `canFetchMore` true and `fetchMore` asks the page for them.
class InvoiceListModel : public PagedRowsModel {
    Q_OBJECT
public:
    enum Role {
        RecordRole = Qt::UserRole + 1, // QJsonObject of the invoice
        NumberRole,                    // "INV-1" or "N/A"
        StatusRole,                    // the upper-cased status the colours follow
        BadgeRole,                     // "⌛ PENDING": icon and the status as the server wrote it
        ReferenceRole,                 // the number typed on the form, or empty
        StudentRole,
        AdmissionRole, // "Admission #: …"
        AmountRole,    // the total, displayed
        IssuedRole,    // "Issued: …"
        DueRole,       // "Due: …"
        CanVoidRole,
        VoidRole, // who voided it, when and why; empty unless void
    };
    explicit InvoiceListModel(QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Replaces the invoices; at least `keepRows` rows (those the user had scrolled to) are shown
    // at once, else the first page.
    void setInvoices(QList<QJsonObject> invoices, int keepRows = 0);
    // Adds a page read from the server after the ones held.
    void appendInvoices(const QList<QJsonObject> &invoices);
    void setMoreOnServer(bool more) { m_moreOnServer = more; }
    bool moreOnServer() const { return m_moreOnServer; }

    const QList<QJsonObject> &invoices() const { return rows(); }
    QJsonObject invoiceAt(int row) const { return recordAt(row); }

signals:
    // The rows on hand are all shown and the server holds more.
    void serverPageWanted();

private:
    bool m_moreOnServer = false;
    bool m_asked = false;
};

} // namespace korvane
