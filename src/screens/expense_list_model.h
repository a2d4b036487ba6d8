#pragma once

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>

namespace korvane {

// The expense book's shown expenses as a list, handed to the view a page at a time as it
// scrolls (`fetchMore`): a range of years opens as quickly as a month.
class ExpenseListModel : public QAbstractListModel {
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
    static constexpr int pageSize = 100;

    explicit ExpenseListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    void setExpenses(QList<QJsonObject> expenses);
    QJsonObject expenseAt(int row) const;

private:
    QList<QJsonObject> m_expenses;
    int m_shown = 0;
    bool m_changing = false;
};

} // namespace korvane
