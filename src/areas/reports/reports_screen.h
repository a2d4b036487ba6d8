#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QJsonObject>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace korvane {

class ApiService;

// Runs one of the server's reports for a date range and shows its answer as text: the trial
// balance and the statement of financial position as at the last day and the cash flow for the
// days chosen, all from the general ledger, and the annexures; with a chart for the trial
// balance and the cash flow, a printed one-page summary and the annexures as CSV. It computes
// nothing itself.
class ReportsScreen : public Page {
    Q_OBJECT
public:
    explicit ReportsScreen(ApiService &api, QWidget *parent = nullptr);

    // "trial_balance", "sfp", "cash_flow", "annexures", in screen order.
    static QStringList reportTypes();
    static QString chipLabel(const QString &type);

    void chip(const QString &type);
    QString selectedType() const { return m_selected; }
    void setFrom(std::optional<QDate> d);
    void setTo(std::optional<QDate> d);
    std::optional<QDate> from() const { return m_from; }
    std::optional<QDate> to() const { return m_to; }
    QCoro::Task<void> pickFrom();
    QCoro::Task<void> pickTo();

    QCoro::Task<void> run();
    bool isRunning() const { return m_running; }
    // The type of the report shown (the one that ran last), empty before any run.
    QString shownType() const { return m_ranType; }
    std::optional<QJsonObject> result() const { return m_result; }
    QString resultText() const;

    // The summary of the report shown, as PDF bytes (what "Export PDF" prints).
    QByteArray summaryPdf() const;
    void exportPdf();
    // The summary's printed page first; it may be printed from there.
    void previewPdf();
    // Fetches the annexures CSV and writes it, UTF-8, as "annexures.csv" in the documents
    // folder; the path written, empty on failure (a message says why).
    QCoro::Task<QString> exportCsv();

private:
    QCoro::Task<std::optional<QDate>> pickDate(const QString &title, QDate initial);
    void render();
    QWidget *buildChart();

    ApiService &m_api;
    QString m_selected = QStringLiteral("trial_balance");
    std::optional<QDate> m_from;
    std::optional<QDate> m_to;
    bool m_running = false;
    quint64 m_generation = 0;
    QString m_ranType;
    std::optional<QJsonObject> m_result;
    QString m_error;

    QHash<QString, QPushButton *> m_chips;
    QPushButton *m_fromButton;
    QPushButton *m_toButton;
    QPushButton *m_runButton;
    QWidget *m_runSpinner;
    QStackedWidget *m_results;
    QVBoxLayout *m_resultLayout;
    QWidget *m_resultPanel;
    QWidget *m_chart = nullptr;
    QLabel *m_text;
};

} // namespace korvane
