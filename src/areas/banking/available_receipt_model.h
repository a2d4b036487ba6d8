#pragma once

#include "ui/paged_list.h"

#include <QSet>

#include <functional>

namespace korvane {

// The receipts that may still go on a deposit, as a list of tickable rows: a bank with years
// of unmatched receipts opens as quickly as one with a day's.
class AvailableReceiptModel : public PagedRowsModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NumberRole,  // receipt number, or "Unknown"
        StudentRole, // "Student - dd/MM/yyyy"
        MethodRole,
        AmountRole, // displayed
    };
    using PagedRowsModel::PagedRowsModel;

    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;

    void setReceipts(QList<QJsonObject> receipts) { setRows(std::move(receipts)); }
    // The ticked receipts, so the boxes follow a selection made elsewhere (Suggest).
    void setTicked(const QList<qint64> &ids);
    int rowOf(qint64 receiptId) const;
    // Says whether the end of the rows is in sight, for a view laid out at its full height
    // inside a scrolling page (every row of it is within its own viewport).
    void setEndInSight(std::function<bool()> inSight) { m_endInSight = std::move(inSight); }

signals:
    void tickChanged(qint64 receiptId, bool ticked);

private:
    QSet<qint64> m_ticked;
    std::function<bool()> m_endInSight;
};

} // namespace korvane
