#pragma once

#include "areas/invoices/invoice_client.h"
#include "core/invoice_rules.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QListView;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace korvane {

class ApiService;
class InvoiceCardDelegate;
class InvoiceListModel;

// The invoice register: figures by status, filters, the cards with their actions, and the bulk
// PDF of the shown invoices.
class InvoicesScreen : public Page {
    Q_OBJECT
public:
    explicit InvoicesScreen(ApiService &api, QWidget *parent = nullptr);

    QCoro::Task<void> loadInvoices();
    // Loads again where the user is: the rows scrolled to and the scroll position stay (F5).
    QCoro::Task<void> reloadInvoices();
    void applyFilters();
    void setDateRange(std::optional<QDate> start, std::optional<QDate> end);
    void clearDateFilter();
    QCoro::Task<void> viewInvoice(QJsonObject invoice);
    QCoro::Task<void> voidInvoice(QJsonObject invoice);
    // Writes the bulk file; its path, empty when nothing was written.
    QCoro::Task<QString> bulkExportToPDF();

    // The register's invoices read so far, whatever the filters (the whole register when
    // `holdsWholeRegister`).
    const QJsonArray &allInvoices() const { return m_all; }
    bool holdsWholeRegister() const { return m_allComplete; }
    // The rows of the choice read so far, as the list holds them.
    const QList<QJsonObject> &shownInvoices() const { return m_shown; }
    // Whether the choice of the filters is being read from the server.
    bool isChoosing() const { return m_choosing; }
    // Whether the figures are being summed on the server (they follow the first rows).
    bool isSumming() const { return m_summing; }
    bool isLoading() const { return m_loading; }
    InvoiceListModel *model() const { return m_model; }
    QListView *list() const { return m_list; }

protected:
    void beginLoading() override;

private:
    QCoro::Task<void> changeStatus(QJsonObject invoice, QString status, QString doneMessage,
                                   QString reason = {});
    InvoiceQuery currentQuery() const;
    // Reads the first rows of the filters' choice from the server (the copy on hand being
    // partial) and shows them.
    QCoro::Task<void> readChoice();
    // Reads the choice's next page when the list has shown all it holds.
    QCoro::Task<void> readNextPage();
    void showRows(QList<QJsonObject> rows, QString next);
    void showFigures();
    void rebuild();
    void showCardMenu(int row, QPoint at);
    QWidget *buildEmptyState();
    void setFigure(const char *name, const QString &value);
    void restoreScroll(int position);

    ApiService &m_api;
    InvoiceClient m_invoices;
    InvoiceStatusSummary m_summary;
    QJsonArray m_all;
    bool m_allComplete = false;
    QString m_allNext; // the cursor after the register's rows in m_all
    QString m_next;    // the cursor after the choice's rows in m_shown
    quint64 m_generation = 0;
    quint64 m_figuresGeneration = 0;
    bool m_summing = false;
    bool m_choosing = false;
    QTimer *m_searchDelay;
    QList<QJsonObject> m_shown;
    QString m_search;
    QString m_status = QStringLiteral("ALL");
    std::optional<QDate> m_start;
    std::optional<QDate> m_end;
    bool m_loading = true;
    bool m_exporting = false;
    int m_keepRows = 0;
    QToolButton *m_exportAction;
    QPushButton *m_rangeButton;
    QToolButton *m_clearRange;
    InvoiceListModel *m_model;
    InvoiceCardDelegate *m_delegate;
    QStackedWidget *m_stack;
    QListView *m_list;
    QScrollArea *m_scroll;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
};

} // namespace korvane
