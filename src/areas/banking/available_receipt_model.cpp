#include "available_receipt_model.h"

#include "core/deposits.h"
#include "core/receipt_books.h"
#include "core/record_fields.h"

#include <QPointer>

namespace korvane {

QVariant AvailableReceiptModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QJsonObject r = recordAt(index.row());
    switch (role) {
    case IdRole:
        return receiptIdOf(r);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case NumberRole:
        return firstFieldText(r, {QLatin1StringView("receipt_number")}, QStringLiteral("Unknown"));
    case StudentRole:
        return firstFieldText(r, {QLatin1StringView("student_name")},
                              QStringLiteral("Unknown Student")) +
               QStringLiteral(" - ") + cardDate(fieldText(r, QLatin1StringView("date_paid")));
    case MethodRole:
        return paymentMethodText(r);
    case AmountRole:
        return receiptMoneyText(r);
    case Qt::CheckStateRole:
        return m_ticked.contains(receiptIdOf(r)) ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

Qt::ItemFlags AvailableReceiptModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // A receipt without an id cannot be named to the server, so it cannot be ticked.
    return receiptIdOf(recordAt(index.row())) > 0 ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable
                                                  : Qt::NoItemFlags;
}

bool AvailableReceiptModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const qint64 id = receiptIdOf(recordAt(index.row()));
    const bool on = value.toInt() == Qt::Checked;
    if (on == m_ticked.contains(id))
        return true;
    if (on)
        m_ticked.insert(id);
    else
        m_ticked.remove(id);
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit tickChanged(id, on);
    return true;
}

bool AvailableReceiptModel::canFetchMore(const QModelIndex &parent) const
{
    if (parent.isValid() || (m_endInSight && !m_endInSight()))
        return false;
    return moreOnHand() || (!m_next.isEmpty() && m_fetch && !m_fetching);
}

void AvailableReceiptModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent) || changing())
        return;
    if (moreOnHand())
        PagedRowsModel::fetchMore(parent);
    else
        fetchNext();
}

void AvailableReceiptModel::setReceipts(QList<QJsonObject> receipts, QString next, FetchPage fetch)
{
    ++m_generation;
    m_fetching = false;
    m_next = std::move(next);
    m_fetch = std::move(fetch);
    setRows(std::move(receipts));
}

void AvailableReceiptModel::putFirst(const QList<QJsonObject> &receipts)
{
    QList<QJsonObject> all;
    for (const QJsonObject &r : receipts)
        if (rowOf(receiptIdOf(r)) < 0 && !all.contains(r))
            all << r;
    if (all.isEmpty())
        return;
    const int shown = rowCount() + int(all.size());
    all.append(rows());
    setRows(std::move(all), shown);
}

QCoro::Task<void> AvailableReceiptModel::fetchNext()
{
    QPointer<AvailableReceiptModel> self(this);
    const quint64 generation = m_generation;
    m_fetching = true;
    const FetchPage fetch = m_fetch;
    const QString cursor = m_next;
    const ApiResult<ListPage> page = co_await fetch(cursor);
    if (!self || generation != m_generation)
        co_return;
    m_fetching = false;
    if (!page) {
        emit fetchFailed(page.error);
        co_return;
    }
    // A server that ignored the cursor would hand back the first page for ever.
    m_next = page->next == cursor ? QString() : page->next;
    // A receipt already held (one the server suggested, shown ahead of its place) stays once.
    QSet<qint64> held;
    for (const QJsonObject &r : rows())
        held.insert(receiptIdOf(r));
    QList<QJsonObject> fresh;
    for (const QJsonValue &v : page->rows) {
        const QJsonObject r = v.toObject();
        if (const qint64 id = receiptIdOf(r); id == 0 || !held.contains(id))
            fresh << r;
    }
    appendRows(fresh);
    emit receiptsFetched(fresh);
}

void AvailableReceiptModel::setTicked(const QList<qint64> &ids)
{
    QSet<qint64> ticked(ids.begin(), ids.end());
    if (ticked == m_ticked)
        return;
    m_ticked = std::move(ticked);
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
}

int AvailableReceiptModel::rowOf(qint64 receiptId) const
{
    for (int i = 0; i < rows().size(); ++i)
        if (receiptIdOf(rows().at(i)) == receiptId)
            return i;
    return -1;
}

} // namespace korvane
