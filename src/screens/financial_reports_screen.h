#pragma once

#include "app/page.h"
#include "core/financial_statements.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace korvane {

class ApiService;

// The school's financial statements for a reporting period: the five statements to choose
// from on the left, the period above the statement, and the statement computed from the
// receipts, cashbook entries and invoices the server gives, exported as PDF or CSV. A
// statement whose lists could not all be read shows what failed, never figures.
class FinancialReportsScreen : public Page {
    Q_OBJECT
public:
    explicit FinancialReportsScreen(ApiService &api, QWidget *parent = nullptr);

    // Each reloads the statement.
    void selectReport(ReportKind kind);
    void setPeriod(const QDate &start, const QDate &end);
    void resetToYearToDate();
    QCoro::Task<void> loadReport();

    QCoro::Task<void> pickStart();
    QCoro::Task<void> pickEnd();

    // Write the statement shown into the documents folder; the path, or empty when nothing
    // was written (the message says why).
    QString exportToPdf();
    QString exportToCsv();
    // Opens the file last exported: a PDF in the desktop's viewer, a CSV shown in the file
    // manager.
    void openExport();

    ReportKind selectedReport() const { return m_kind; }
    QDate periodStart() const { return m_start; }
    QDate periodEnd() const { return m_end; }
    bool isLoading() const { return m_loading; }
    const std::optional<StatementData> &reportData() const { return m_data; }
    QString failure() const { return m_failure; }
    QString lastExport() const { return m_exportPath; }

protected:
    void beginLoading() override;

private:
    void render();
    void renderStatement();
    void dropStatement();
    QString exportTo(const QString &extension);

    ApiService &m_api;
    ReportKind m_kind = ReportKind::TrialBalance;
    QDate m_start;
    QDate m_end;
    bool m_loading = false;
    quint64 m_generation = 0;
    std::optional<StatementData> m_data;
    QString m_failure;
    QString m_exportPath;

    QHash<int, QPushButton *> m_cards;
    QPushButton *m_startButton;
    QPushButton *m_endButton;
    QWidget *m_exportBar;
    QLabel *m_exportText;
    QStackedWidget *m_area;
    QLabel *m_failureText;
    QScrollArea *m_scroll;
};

} // namespace korvane
