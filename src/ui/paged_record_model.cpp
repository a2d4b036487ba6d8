/*
 * Grows a list by one server page each time the view asks. fetchMore starts the coroutine
 * fetchNext, which awaits the function given to reset, moves the cursor on and appends the rows.
 * m_fetching holds back a second request meanwhile, and reset raises the generation so that an
 * answer meant for the replaced rows is dropped.
 */
#include "paged_record_model.h"

#include <QPointer>
#include <QSet>

namespace korvane {

namespace {

QString clientRef(const QJsonObject &r)
{
    return r.value(QLatin1String("client_ref")).toString();
}

bool isPinned(const QJsonObject &r)
{
    return r.value(QLatin1String("pending")).toBool();
}

} // namespace

PagedRecordModel::PagedRecordModel(QObject *parent) : QAbstractListModel(parent) {}

int PagedRecordModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PagedRecordModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == RecordRole)
        return m_rows.at(index.row());
    return {};
}

bool PagedRecordModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_next.isEmpty() && !m_fetching && m_fetch;
}

void PagedRecordModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        fetchNext();
}

void PagedRecordModel::reset(QList<QJsonObject> rows, QString next, FetchPage fetch)
{
    beginResetModel();
    ++m_generation;
    m_rows = std::move(rows);
    m_next = std::move(next);
    m_fetch = std::move(fetch);
    // A superseded fetch returns before it clears this flag, so without this line the new rows
    // could never load a further page.
    m_fetching = false;
    m_error.clear();
    endResetModel();
}

QCoro::Task<void> PagedRecordModel::fetchNext()
{
    QPointer<PagedRecordModel> self(this);
    const quint64 generation = m_generation;
    m_fetching = true;
    // A copy, since reset may replace m_fetch while this call is suspended.
    FetchPage fetch = m_fetch;
    const QString cursor = m_next;
    const ApiResult<ListPage> page = co_await fetch(cursor);
    if (!self || generation != m_generation)
        co_return;
    m_fetching = false;
    if (!page) {
        // m_next stays as it was, so the next request reads the same page again.
        m_error = page.error;
        emit fetchFailed(page.error);
        co_return;
    }
    m_error.clear();
    // A server that ignored the cursor would hand back the first page for ever.
    m_next = page->next == cursor ? QString() : page->next;
    // The flag and cursor are already updated, so a view asking for more during the insert signals
    // gets the following page.
    append(page->rows);
    emit pageAppended();
}

void PagedRecordModel::append(const QJsonArray &rows)
{
    QSet<QString> refs;
    for (const QJsonValue &v : rows) {
        // Without this test a record lacking a reference would match every pinned row that lacks
        // one too.
        if (const QString ref = clientRef(v.toObject()); !ref.isEmpty())
            refs.insert(ref);
    }
    // A waiting payment the server has since numbered is shown once, as the server's.
    if (!refs.isEmpty()) {
        // Backwards, so a removal doesn't shift the rows still to be checked.
        for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
            const QJsonObject &r = m_rows.at(i);
            if (isPinned(r) && refs.contains(clientRef(r))) {
                beginRemoveRows({}, i, i);
                m_rows.removeAt(i);
                endRemoveRows();
            }
        }
    }
    // An empty page would give beginInsertRows a last row before its first.
    if (rows.isEmpty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    for (const QJsonValue &v : rows)
        m_rows.append(v.toObject());
    endInsertRows();
}

} // namespace korvane
