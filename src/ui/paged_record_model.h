#pragma once

#include "net/api_result.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QJsonObject>
#include <QList>

#include <functional>

namespace korvane {

// A long list read page by page: the view asks for the next page as it is scrolled towards the
// end (canFetchMore/fetchMore), so the rows held follow what was scrolled through, not what the
// server keeps. Rows the caller pins (payments waiting on this machine) come first and are
// dropped when a later page brings the same payment from the server, matched by `client_ref`.
class PagedRecordModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RecordRole = Qt::UserRole + 1 };
    using FetchPage = std::function<QCoro::Task<ApiResult<ListPage>>(QString cursor)>;

    explicit PagedRecordModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Replaces the rows with `rows` (the first page with the pinned rows already merged in)
    // and reads later pages from `next` through `fetch`. An empty `next` means the rows are
    // the whole list. A fetch still running for the rows replaced is ignored when it answers.
    void reset(QList<QJsonObject> rows, QString next, FetchPage fetch);

    QJsonObject recordAt(int row) const { return m_rows.value(row); }
    const QList<QJsonObject> &records() const { return m_rows; }
    // Whether the rows held are the whole list (no further page to read).
    bool isComplete() const { return m_next.isEmpty(); }
    bool isFetching() const { return m_fetching; }
    QString fetchError() const { return m_error; }

signals:
    // A further page could not be read; scrolling to the end again asks once more.
    void fetchFailed(const QString &error);
    void pageAppended();

private:
    QCoro::Task<void> fetchNext();
    void append(const QJsonArray &rows);

    QList<QJsonObject> m_rows;
    QString m_next;
    FetchPage m_fetch;
    bool m_fetching = false;
    quint64 m_generation = 0;
    QString m_error;
};

} // namespace korvane
