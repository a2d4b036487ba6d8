/*
 * Presents expense records to a view as rows of ready text, exposing a growing first part of the
 * list. setExpenses swaps in a new list and shows its first page, and fetchMore raises m_shown
 * from there. data works out each role from the JSON record when asked, so no derived text has to
 * be kept in step.
 */
#include "expense_list_model.h"

#include "core/expense_book.h"
#include "core/record_fields.h"

namespace korvane {

ExpenseListModel::ExpenseListModel(QObject *parent) : QAbstractListModel(parent) {}

int ExpenseListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

QJsonObject ExpenseListModel::expenseAt(int row) const
{
    // A row not yet fetched is answered like one that does not exist, with an empty object.
    return row >= 0 && row < m_shown ? m_expenses.at(row) : QJsonObject();
}

QVariant ExpenseListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown)
        return {};
    const QJsonObject &r = m_expenses.at(index.row());
    switch (role) {
    case RecordRole:
        return r;
    case IdRole:
        return fieldText(r, QLatin1StringView("id"));
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TitleRole:
        return expenseCleanDescription(r);
    case DateRole:
        return formatExpenseDate(fieldText(r, QLatin1StringView("date")));
    case AmountRole:
        return fieldMoney(r, QLatin1StringView("amount")).display();
    case AmountCentsRole:
        return fieldMoney(r, QLatin1StringView("amount")).cents();
    case DetailsRole: {
        // Captions and values alternate, so entries must be added in twos. An expense with a payee
        // but no reference gives Category, its text, Vendor/Payee, the payee.
        QStringList pairs{QStringLiteral("Category"), expenseCategoryText(r)};
        if (const QString payee = expensePayee(r); !payee.isEmpty())
            pairs << QStringLiteral("Vendor/Payee") << payee;
        if (const QString reference = expenseReference(r); !reference.isEmpty())
            pairs << QStringLiteral("Reference") << reference;
        // At most one state pair is added, and last: a refusal wins over waiting, and a synced
        // record gets neither.
        if (r.contains(QLatin1String("sync_error")))
            pairs << QStringLiteral("Refused") << fieldText(r, QLatin1StringView("sync_error"));
        else if (r.value(QLatin1String("offline_created")).toBool() &&
                 !r.value(QLatin1String("synced")).toBool())
            pairs << QStringLiteral("Status") << QStringLiteral("Waiting to sync");
        return pairs;
    }
    case RefusedRole:
        return r.contains(QLatin1String("sync_error"));
    case WaitingRole:
        // The same test as for "Waiting to sync" in DetailsRole; change both together.
        return !r.contains(QLatin1String("sync_error")) &&
               r.value(QLatin1String("offline_created")).toBool() &&
               !r.value(QLatin1String("synced")).toBool();
    default:
        return {};
    }
}

bool ExpenseListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_shown < m_expenses.size();
}

void ExpenseListModel::fetchMore(const QModelIndex &parent)
{
    // Not from within the model's own change signals: views ask again once laid out.
    if (m_changing || !canFetchMore(parent))
        return;
    // With 250 expenses and 100 shown, this adds rows 100 to 199, and the next call rows 200 to
    // 249.
    const int to = std::min<int>(int(m_expenses.size()), m_shown + pageSize);
    m_changing = true;
    beginInsertRows({}, m_shown, to - 1);
    m_shown = to;
    endInsertRows();
    m_changing = false;
}

void ExpenseListModel::setExpenses(QList<QJsonObject> expenses)
{
    m_changing = true;
    beginResetModel();
    m_expenses = std::move(expenses);
    // Back to the first page, however far the old list was scrolled: 40 expenses show 40, 250 show
    // 100.
    m_shown = std::min<int>(int(m_expenses.size()), pageSize);
    endResetModel();
    m_changing = false;
}

} // namespace korvane
