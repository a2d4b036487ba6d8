#pragma once

#include "core/financial_statements.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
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

// The school's financial statements: the five statements to choose from on the left, the day or
// the period above the statement, and the statement as the server's general ledger gives it
// (one request each), exported as PDF or CSV. With the server unreachable the page says the
// statements need it, and shows the last statement it read in this run, marked with its time;
// it never works a figure out from what this machine holds.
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
    // When the statement shown was read, if it is an earlier read shown while the server cannot
    // be reached; invalid for a statement just read.
    QDateTime shownReadAt() const { return m_shownReadAt; }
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
    QDateTime m_shownReadAt;
    QString m_offlineReason;
    QString m_exportPath;

    QHash<int, QPushButton *> m_cards;
    QLabel *m_periodLabel;
    QWidget *m_periodArrow;
    QWidget *m_staleBar;
    QLabel *m_staleText;
    QPushButton *m_startButton;
    QPushButton *m_endButton;
    QWidget *m_exportBar;
    QLabel *m_exportText;
    QStackedWidget *m_area;
    QLabel *m_failureText;
    QScrollArea *m_scroll;
};

} // namespace korvane
