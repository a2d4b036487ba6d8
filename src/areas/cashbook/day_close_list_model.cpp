/*
 * Turns the list of day closes into table cells, one row per close. Callers fill the model with a
 * whole list, or swap in a single record matched by id. The views then read everything back by
 * index and role from that one list, with no cached text. Money cells share one helper that is
 * told which figure of each currency count to read, so the expected, counted and difference
 * columns list their currencies in the same order.
 */
#include "day_close_list_model.h"

#include "ui/theme_colors.h"

#include <QBrush>
#include <QColor>

namespace korvane {

namespace {

// The member pointer picks the figure, and each count gives one line of the cell. Home currency
// amounts use their own display form, others get the currency code in front. With difference set,
// a non-zero amount also gets its label in lower case, so -5.00 reads "-5.00 (short)" while a zero
// stays bare.
QString perCurrency(const DayCloseRecord &c, Money DayCloseCount::*figure, bool difference)
{
    QStringList lines;
    for (const DayCloseCount &k : c.counts) {
        const Money m = k.*figure;
        QString text =
            (k.currency == kHomeCurrency ? m.display() : k.currency + u' ' + m.toPlainText());
        if (difference && !m.isZero())
            text += QStringLiteral(" (") + differenceLabel(m).toLower() + u')';
        lines << text;
    }
    return lines.join(u'\n');
}

} // namespace

QString dayCloseStateLabel(const QString &state)
{
    if (state == QLatin1String("confirmed"))
        return QStringLiteral("Confirmed");
    if (state == QLatin1String("reopened"))
        return QStringLiteral("Reopened");
    // Any other state, an empty one included, reads as closed.
    return QStringLiteral("Closed");
}

void DayCloseListModel::setCloses(QList<DayCloseRecord> closes)
{
    beginResetModel();
    m_closes = std::move(closes);
    endResetModel();
}

void DayCloseListModel::replace(const DayCloseRecord &close)
{
    // An id not in the list changes nothing: no row is added and no signal goes out.
    for (int i = 0; i < m_closes.size(); ++i) {
        if (m_closes[i].id == close.id) {
            m_closes[i] = close;
            emit dataChanged(index(i, 0), index(i, ColumnCount - 1));
            return;
        }
    }
}

int DayCloseListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_closes.size());
}

int DayCloseListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DayCloseListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_closes.size())
        return {};
    const DayCloseRecord &c = m_closes[index.row()];
    // One negative currency makes the whole close short, even when another currency is over;
    // amounts are never netted across currencies.
    bool isShort = false;
    for (const DayCloseCount &k : c.counts)
        isShort = isShort || k.difference.isNegative();
    switch (role) {
    case IdRole:
        return c.id;
    case StateRole:
        return c.state;
    case ShortRole:
        return isShort;
    case Qt::ForegroundRole:
        if (index.column() == DifferenceColumn && isShort)
            return QBrush(QColor(tone::negative));
        if (index.column() == StateColumn && c.state == QLatin1String("reopened"))
            return QBrush(QColor(tone::muted));
        return {};
    case Qt::TextAlignmentRole:
        // Relies on the enum order: receipts and every column after it hold figures and are set
        // right.
        return index.column() >= ReceiptsColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        // A reopen reason takes the tooltip ahead of the clerk's note.
        if (!c.reopenReason.isEmpty())
            return QStringLiteral("Reopened by %1: %2").arg(c.reopenedByName, c.reopenReason);
        if (!c.note.isEmpty())
            return c.note;
        return {};
    case Qt::DisplayRole:
        break;
    default:
        return {};
    }
    switch (index.column()) {
    case DayColumn:
        return c.date.toString(Qt::ISODate);
    case UserColumn:
        return c.userName;
    case StateColumn: {
        QString s = dayCloseStateLabel(c.state);
        if (c.state == QLatin1String("confirmed") && !c.confirmedByName.isEmpty())
            s += QStringLiteral(" by ") + c.confirmedByName;
        return s;
    }
    case ReceiptsColumn:
        return c.voided > 0 ? QStringLiteral("%1 (%2 void)").arg(c.receiptCount).arg(c.voided)
                            : QString::number(c.receiptCount);
    case ExpectedColumn:
        return perCurrency(c, &DayCloseCount::expected, false);
    case CountedColumn:
        return perCurrency(c, &DayCloseCount::counted, false);
    case DifferenceColumn:
        return perCurrency(c, &DayCloseCount::difference, true);
    default:
        return {};
    }
}

QVariant DayCloseListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Must stay in the order of the Column enum, which indexes it.
    static const char *const names[] = {"Day",      "Clerk",   "State",     "Receipts",
                                        "Expected", "Counted", "Difference"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(names[section]) : QVariant();
}

} // namespace korvane
