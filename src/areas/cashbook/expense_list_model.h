#pragma once

#include "ui/paged_list.h"

namespace korvane {

// The expense book's shown expenses as a list of cards.
class ExpenseListModel : public PagedRowsModel {
    Q_OBJECT
public:
    enum Role {
        RecordRole = Qt::UserRole + 1,
        IdRole,
        TitleRole, // the description without its filed fields
        DateRole,  // as shown
        AmountRole,
        AmountCentsRole,
        DetailsRole, // QStringList of caption, value pairs: category, payee, reference, status
        RefusedRole, // the last pair tells of a refusal (or a record waiting to sync)
        WaitingRole,
    };
    using PagedRowsModel::PagedRowsModel;

    QVariant data(const QModelIndex &index, int role) const override;
    void setExpenses(QList<QJsonObject> expenses) { setRows(std::move(expenses)); }
};

} // namespace korvane
