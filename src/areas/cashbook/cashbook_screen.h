#pragma once

#include "core/cashbook.h"
#include "core/clock.h"
#include "core/currency_totals.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QDate>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;
class QWidget;

namespace korvane {

class ApiService;
class CashbookClient;
class SyncManager;

// The bursar's daily cashbook: for one day the receipts by receipt type and the expenses by
// category, summed per fund with the receipts split into cash and bank takings; expenses are
// added and deleted here, and the day printed or shared as a PDF.
class CashbookScreen : public Page {
    Q_OBJECT
public:
    // `queue` (may be null) adds the payments waiting in the pending-sync queue to the day.
    CashbookScreen(ApiService &api, CashbookClient &client, SyncManager *queue,
                   QWidget *parent = nullptr);

    // Loads the chosen day. Loads are numbered: only the latest one started shows its result,
    // so a slow answer for another day never lands under the chosen one.
    QCoro::Task<void> load();
    // Makes `day` the chosen day and loads it (nothing when it already is).
    void setDate(const QDate &day);
    QCoro::Task<void> selectDate();

    QCoro::Task<void> showAddExpenseDialog();
    QCoro::Task<void> confirmDeleteExpense(QString id, QString description, Money amount);

    // The print dialog, then the day printed; `sharePdf` writes "Cashbook_<day>.pdf" to the
    // documents folder and shows it in the file manager. Both yield an error text, empty on
    // success; sharePdf's path is put in `path`.
    QCoro::Task<void> exportToPdf();
    QString sharePdf(QString *path = nullptr);

    QDate date() const { return m_date; }
    bool isLoading() const { return m_loading; }
    // The figures of the last load that applied; nothing before one, or after a failed one.
    const std::optional<CashbookDay> &day() const { return m_day; }
    QString loadError() const { return m_loadError; }

protected:
    void beginLoading() override;

private:
    void render();
    void renderSummary();
    void renderCurrencies();
    void renderFundTable();
    void renderReceipts();
    void renderExpenses();

    ApiService &m_api;
    CashbookClient &m_client;
    SyncManager *m_queue;
    QDate m_date;
    bool m_loading = true;
    bool m_changed = false; // an expense was added or deleted: the caller's figures are old
    quint64 m_generation = 0;
    std::optional<CashbookDay> m_day;
    // Each currency of the day apart, in its own money; the drawer's cash per currency at the
    // day's end, when the server gave it.
    QList<CurrencyDay> m_byCurrency;
    std::optional<QList<CurrencyTotal>> m_cashOnHand;
    QTableWidget *m_currencyTable = nullptr;
    QString m_loadError;

    QStackedWidget *m_body;
    QPushButton *m_dateCard;
    QLabel *m_dateText;
    QWidget *m_summary;
    QLabel *m_totalReceipts;
    QLabel *m_totalExpenses;
    QLabel *m_netBalance;
    QWidget *m_errorCard;
    QLabel *m_errorText;
    QTableWidget *m_fundTable;
    QLabel *m_unassigned;
    QVBoxLayout *m_receipts;
    QVBoxLayout *m_expenses;
};

} // namespace korvane
