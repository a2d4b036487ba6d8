/*
 * Serves a list of receipts, each with a check box, to a view one page at a time. setReceipts
 * replaces the list and exposes its first page; fetchMore then raises m_shown, the number of rows
 * the view knows of, towards the full size. Ticks are held in m_ticked by receipt id, not by row,
 * so they outlast a new list. setData changes one tick and announces it through tickChanged, while
 * setTicked replaces the whole set without that signal.
 */
#include "available_receipt_model.h"

#include "core/deposits.h"
#include "core/receipt_books.h"
#include "core/record_fields.h"

namespace korvane {

AvailableReceiptModel::AvailableReceiptModel(QObject *parent) : QAbstractListModel(parent) {}

int AvailableReceiptModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

QVariant AvailableReceiptModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown)
        return {};
    const QJsonObject &r = m_receipts.at(index.row());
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
        return receiptAmountOf(r).display();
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
    return receiptIdOf(m_receipts.at(index.row())) > 0 ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable
                                                       : Qt::NoItemFlags;
}

bool AvailableReceiptModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const qint64 id = receiptIdOf(m_receipts.at(index.row()));
    // A partly checked value counts as unticked.
    const bool on = value.toInt() == Qt::Checked;
    // Asking for the state a receipt already has succeeds without a signal, so tickChanged tells
    // of real changes only.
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
    // m_endInSight is optional: when set, it must also agree before another page is offered.
    return !parent.isValid() && m_shown < m_receipts.size() && (!m_endInSight || m_endInSight());
}

void AvailableReceiptModel::fetchMore(const QModelIndex &parent)
{
    // Not from within the model's own change signals: views ask again once laid out.
    if (m_changing || !canFetchMore(parent))
        return;
    const int to = std::min<int>(int(m_receipts.size()), m_shown + pageSize);
    m_changing = true;
    // The last row is inclusive, hence to - 1. canFetchMore has ensured that at least one row is
    // left, so the range is never empty.
    beginInsertRows({}, m_shown, to - 1);
    m_shown = to;
    endInsertRows();
    m_changing = false;
}

void AvailableReceiptModel::setReceipts(QList<QJsonObject> receipts)
{
    m_changing = true;
    beginResetModel();
    m_receipts = std::move(receipts);
    m_shown = std::min<int>(int(m_receipts.size()), pageSize);
    endResetModel();
    m_changing = false;
}

void AvailableReceiptModel::setTicked(const QList<qint64> &ids)
{
    QSet<qint64> ticked(ids.begin(), ids.end());
    if (ticked == m_ticked)
        return;
    m_ticked = std::move(ticked);
    // With no rows shown there is no valid index to announce.
    if (m_shown > 0)
        emit dataChanged(index(0), index(m_shown - 1), {Qt::CheckStateRole});
}

int AvailableReceiptModel::rowOf(qint64 receiptId) const
{
    // Searches the whole list, so the row found may lie beyond m_shown and still have to be
    // fetched before the view can reach it.
    for (int i = 0; i < m_receipts.size(); ++i)
        if (receiptIdOf(m_receipts.at(i)) == receiptId)
            return i;
    return -1;
}

} // namespace korvane
