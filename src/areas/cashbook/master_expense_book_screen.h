#pragma once

#include "core/expense_book.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

class QComboBox;
class QLabel;
class QListView;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

namespace korvane {

class ApiService;
class CashbookClient;
class ExpenseListModel;

// The school's expense book: the expenses of a date range (the last 30 days at first),
// searchable, filtered by category, totalled overall and by category, with adding, deleting and
// a CSV export. Closing it tells the opener whether an expense was added or deleted.
class MasterExpenseBookScreen : public Page {
    Q_OBJECT
public:
    MasterExpenseBookScreen(ApiService &api, CashbookClient &client, QWidget *parent = nullptr);

    QCoro::Task<void> loadCategories();
    // The range's expenses, from the server or, when it cannot answer, those kept on this
    // machine narrowed to the same range and category.
    QCoro::Task<void> loadExpenses();
    void setRange(const QDate &from, const QDate &to);
    // "ALL" or a category id; reloads.
    void setCategoryFilter(const QString &categoryId);
    void setSearchText(const QString &text);
    QCoro::Task<void> selectDateRange();
    QCoro::Task<void> showAddExpenseDialog();
    QCoro::Task<void> confirmDeleteExpense(QString id, QString description, Money amount);
    // Writes the CSV to the documents folder and shows the export dialog; the path, or empty
    // when it failed (the message says why).
    QString exportToCSV();

    const QList<QJsonObject> &shown() const { return m_shown; }
    const ExpenseTotals &totals() const { return m_totals; }
    bool changed() const { return m_changed; }
    bool isLoading() const { return m_loading; }
    ExpenseListModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    // Why the last read failed with no copy of the expenses on this machine; empty otherwise.
    const QString &loadFailure() const { return m_failure; }
    // Offline: the range was never read whole here, so only the waiting expenses are listed
    // and no figure is shown or exported.
    bool notAvailableOffline() const { return m_notAvailable; }
    // "Offline copy from …", or why the figures are missing; empty for the server's answer.
    QString sourceNote() const;
    QDate rangeStart() const { return m_from; }
    QDate rangeEnd() const { return m_to; }

protected:
    void beginLoading() override;

private:
    void applyFilters();
    void render();

    ApiService &m_api;
    CashbookClient &m_client;
    bool m_loading = true;
    QString m_failure;
    bool m_notAvailable = false;
    QString m_copyNote;
    QLabel *m_sourceNote;
    bool m_changed = false;
    quint64 m_generation = 0;
    QString m_search;
    QString m_category = QStringLiteral("ALL");
    QDate m_from;
    QDate m_to;
    QJsonArray m_categories;
    QList<QJsonObject> m_all;
    QList<QJsonObject> m_shown;
    ExpenseTotals m_totals;

    QLabel *m_grandTotal;
    QLabel *m_entryCount;
    QWidget *m_byCategory;
    QHBoxLayout *m_chips;
    QLineEdit *m_searchField;
    QComboBox *m_categoryField;
    QPushButton *m_rangeButton;
    QLabel *m_showing;
    QLabel *m_categoryCount;
    QStackedWidget *m_body;
    ExpenseListModel *m_model;
    QListView *m_list;
    QLabel *m_errorText;
};

} // namespace korvane
