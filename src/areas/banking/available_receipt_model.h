#pragma once

#include "net/api_result.h"
#include "ui/paged_list.h"

#include <QCoroTask>
#include <QSet>

#include <functional>

namespace korvane {

// The receipts that may still go on a deposit, as a list of tickable rows: a bank with years
// of unmatched receipts opens as quickly as one with a day's. The rows held are shown a page at
// a time; past them, further pages are read from the server as the list is scrolled.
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
    void fetchMore(const QModelIndex &parent) override;

    using FetchPage = std::function<QCoro::Task<ApiResult<ListPage>>(QString cursor)>;
    // The receipts read so far; `next` and `fetch` read the rest (no `next`: they are all).
    // A fetch still on its way for the rows replaced is dropped when it answers.
    void setReceipts(QList<QJsonObject> receipts, QString next = {}, FetchPage fetch = {});
    bool isComplete() const { return m_next.isEmpty(); }
    // Puts the receipts not held yet ahead of the rows (receipts the server suggested from
    // further down the list), so that what is ticked is in sight.
    void putFirst(const QList<QJsonObject> &receipts);
    bool isFetching() const { return m_fetching; }
    // The ticked receipts, so the boxes follow a selection made elsewhere (Suggest).
    void setTicked(const QList<qint64> &ids);
    int rowOf(qint64 receiptId) const;
    // Says whether the end of the rows is in sight, for a view laid out at its full height
    // inside a scrolling page (every row of it is within its own viewport).
    void setEndInSight(std::function<bool()> inSight) { m_endInSight = std::move(inSight); }

signals:
    void tickChanged(qint64 receiptId, bool ticked);
    // A further page came from the server, or could not be read (scrolling asks again).
    void receiptsFetched(const QList<QJsonObject> &receipts);
    void fetchFailed(const QString &error);

private:
    QCoro::Task<void> fetchNext();

    QString m_next;
    FetchPage m_fetch;
    bool m_fetching = false;
    quint64 m_generation = 0;
    QSet<qint64> m_ticked;
    std::function<bool()> m_endInSight;
};

} // namespace korvane
