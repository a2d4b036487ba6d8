#pragma once

#include "core/rate_import.h"
#include "net/exchange_rate_client.h"

#include <QAbstractTableModel>

namespace korvane {

// The recorded rates of a currency, newest first: date, rate, source, who recorded it, when.
class RateHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Date, Rate, Source, RecordedBy, RecordedAt, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(QList<ExchangeRateRow> rows);
    const QList<ExchangeRateRow> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    QList<ExchangeRateRow> m_rows;
};

// What importing a file would do, line by line.
class RateImportModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Line, Date, Rate, Source, Outcome, ColumnCount };
    using QAbstractTableModel::QAbstractTableModel;

    void setPreview(RateImportPreview preview);
    const RateImportPreview &preview() const { return m_preview; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // "New", "Replaces 27.00", "Same as recorded", or the reason it is refused.
    static QString outcomeText(const RateImportRow &row);

private:
    RateImportPreview m_preview;
};

} // namespace korvane
