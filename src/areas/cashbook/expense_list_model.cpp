/*
 * Turns one expense record, a JSON object, into the values its card shows, worked out from the
 * record at each request. A sync_error marks a record as refused, and this outranks waiting to
 * sync. The details list and the two flag roles apply that same rule, so they must change
 * together.
 */
#include "expense_list_model.h"

#include "core/currency_totals.h"
#include "core/expense_book.h"
#include "core/record_fields.h"

namespace korvane {

QVariant ExpenseListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const QJsonObject r = recordAt(index.row());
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
        return expenseAmountText(r);
    case AmountCentsRole:
        // Whole cents, not the shown text, so the delete confirmation can rebuild the amount
        // exactly.
        return entryDollars(r).cents();
    // Captions and values alternate, so an empty payee or reference must add neither half.
    case DetailsRole: {
        QStringList pairs{QStringLiteral("Category"), expenseCategoryText(r)};
        if (const QString payee = expensePayee(r); !payee.isEmpty())
            pairs << QStringLiteral("Vendor/Payee") << payee;
        if (const QString reference = expenseReference(r); !reference.isEmpty())
            pairs << QStringLiteral("Reference") << reference;
        // A refused record that was also created offline gets only the Refused pair.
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
        return !r.contains(QLatin1String("sync_error")) &&
               r.value(QLatin1String("offline_created")).toBool() &&
               !r.value(QLatin1String("synced")).toBool();
    default:
        return {};
    }
}

} // namespace korvane
