#pragma once

#include "app/page.h"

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

    const QJsonArray &allInvoices() const { return m_all; }
    const QList<QJsonObject> &shownInvoices() const { return m_shown; }
    bool isLoading() const { return m_loading; }
    InvoiceListModel *model() const { return m_model; }
    QListView *list() const { return m_list; }

protected:
    void beginLoading() override;

private:
    QCoro::Task<void> changeStatus(QJsonObject invoice, QString status, QString doneMessage,
                                   QString reason = {});
    void rebuild();
    void showCardMenu(int row, QPoint at);
    QWidget *buildEmptyState();
    void setFigure(const char *name, const QString &value);
    void restoreScroll(int position);

    ApiService &m_api;
    QJsonArray m_all;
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
