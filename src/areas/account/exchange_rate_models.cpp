/*
 * Two read-only table models that turn exchange rate records into cell texts, one for the recorded
 * history and one for the preview of an import. Each holds its own copy of the data, replaced as a
 * whole by its setter, and fetches or changes nothing itself. Views then read it through the usual
 * Qt calls, where the column enum ties data() and headerData() together.
 */
#include "areas/account/exchange_rate_models.h"

#include "ui/theme_colors.h"

#include <QColor>
#include <QDateTime>

namespace korvane {

// The swap has to happen between the two reset calls: views then drop their old indexes and
// selection and read the row count afresh. setPreview() follows the same pattern.
void RateHistoryModel::setRows(QList<ExchangeRateRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int RateHistoryModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent means a cell, and cells of a flat table have no children. The other count
    // methods rely on the same rule.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RateHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RateHistoryModel::data(const QModelIndex &index, int role) const
{
    // An index kept from before a reset may point past a now shorter list. An unknown column needs
    // no test here, as the switch below answers it with an empty value.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ExchangeRateRow &r = m_rows.at(index.row());
    if (role == Qt::TextAlignmentRole && index.column() == Rate)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Date:
        return r.rate.date.toString(Qt::ISODate);
    case Rate:
        return r.rate.rate.toText();
    case Source:
        return r.rate.source;
    case RecordedBy:
        return r.recordedBy;
    case RecordedAt: {
        // The stored time is text and is shown in the viewer's zone, which can shift the day:
        // "2026-03-04T22:30:00.000Z" reads "2026-03-05 00:30" at UTC+2. Text that does not parse
        // is shown as it came.
        const QDateTime at = QDateTime::fromString(r.recordedAt, Qt::ISODateWithMs);
        return at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                            : r.recordedAt;
    }
    default:
        return {};
    }
}

QVariant RateHistoryModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Indexed by column number, so the order must match the Column enum, and a new column needs a
    // name here.
    static const char *const names[] = {"Date", "Rate per US$1", "Source", "Recorded by",
                                        "Recorded at"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

void RateImportModel::setPreview(RateImportPreview preview)
{
    beginResetModel();
    m_preview = std::move(preview);
    endResetModel();
}

int RateImportModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_preview.rows.size());
}

int RateImportModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// For a replacement the detail is the whole text, such as "Replaces 27.00"; for a refusal it is
// the reason and gets a prefix.
QString RateImportModel::outcomeText(const RateImportRow &row)
{
    switch (row.action) {
    case RateImportRow::Action::Record:
        return QStringLiteral("New");
    case RateImportRow::Action::Replace:
        return row.detail;
    case RateImportRow::Action::Same:
        return QStringLiteral("Same as recorded");
    case RateImportRow::Action::Refuse:
        return QStringLiteral("Refused: ") + row.detail;
    }
    return {};
}

QVariant RateImportModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_preview.rows.size())
        return {};
    const RateImportRow &r = m_preview.rows.at(index.row());
    // Colour is set in the outcome column alone; an empty value leaves the view's normal text
    // colour for the other outcomes.
    if (role == Qt::ForegroundRole && index.column() == Outcome) {
        if (r.action == RateImportRow::Action::Refuse)
            return QColor(tone::negative);
        if (r.action == RateImportRow::Action::Replace)
            return QColor(tone::caution);
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    const bool readable = r.action != RateImportRow::Action::Refuse || r.rate.rate.micros > 0;
    switch (index.column()) {
    case Line:
        return r.line;
    case Date:
        return r.rate.date.isValid() ? r.rate.date.toString(Qt::ISODate) : QString();
    // A refused line still shows its rate if that is above zero, so the user can see what was
    // read; a rate of zero leaves the cell blank.
    case Rate:
        return readable && r.rate.rate.micros > 0 ? r.rate.rate.toText() : QString();
    case Source:
        return r.rate.source;
    case Outcome:
        return outcomeText(r);
    default:
        return {};
    }
}

QVariant RateImportModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char *const names[] = {"Line", "Date", "Rate", "Source", "What happens"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

} // namespace korvane
