/*
 * Lets the user choose a report type and dates, asks the server for that report and shows the
 * answer as text, with a chart for two of the types. Chips, date buttons and run() change the
 * members and then call render(), which brings the widgets in line with them. m_selected is the
 * chip chosen now, while m_ranType is the report that ran last; chart, preview and printed summary
 * go by m_ranType and m_result. exportCsv() stands apart and fetches its own data for the dates
 * chosen.
 */
#include "reports_screen.h"

#include "areas/reports/report_summary_pdf.h"
#include "core/json_util.h"
#include "net/api_service.h"
#include "platform/documents.h"
#include "ui/activator.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/letterhead_check.h"
#include "ui/plain_label.h"
#include "ui/share_menu.h"
#include "ui/spinner.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCalendarWidget>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace korvane {

namespace {

// Each pair is the type passed to readReport() and its label on screen. The array's order is that
// of the chips and of reportTypes(). A type added here gets a chip at once, but a chart only if
// buildChart() has a branch for it.
const char *const types[][2] = {{"trial_balance", "Trial Balance"},
                                {"sfp", "Balance Sheet"},
                                {"cash_flow", "Cash Flow"},
                                {"annexures", "Annexures"}};

// A figure of the answer: its text read as a decimal number; absent or unreadable is 0.
double chartValue(const QJsonObject &o, const char *key)
{
    bool ok = false;
    const double v = jsonText(o.value(QLatin1String(key))).toDouble(&ok);
    return ok ? v : 0.0;
}

// A value as text: nested lists and maps as compact JSON on one line.
QString plainText(const QJsonValue &v)
{
    // Compact JSON has no line breaks, so a nested value stays within its own paragraph of
    // resultText(): a list of 1 and 2 becomes [1,2].
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    if (v.isNull())
        return QStringLiteral("null");
    return jsonText(v);
}

QString dateText(const std::optional<QDate> &d, const char *empty)
{
    return d ? d->toString(QStringLiteral("yyyy-MM-dd")) : QLatin1String(empty);
}

// Gives both charts the same look. The view takes ownership of the chart and `parent` owns the
// view, so deleting the view in render() also frees the chart with its series and axes.
QChartView *chartView(QChart *chart, QWidget *parent)
{
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setBackgroundRoundness(0);
    auto *view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setFixedHeight(180);
    return view;
}

} // namespace

QStringList ReportsScreen::reportTypes()
{
    QStringList out;
    for (const auto &t : types)
        out << QLatin1String(t[0]);
    return out;
}

// A type that is not in the table comes back unchanged, so the caller still has something to show.
QString ReportsScreen::chipLabel(const QString &type)
{
    for (const auto &t : types)
        if (type == QLatin1String(t[0]))
            return QLatin1String(t[1]);
    return type;
}

ReportsScreen::ReportsScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Financial Reports"), parent), m_api(api)
{
    setObjectName(QStringLiteral("reportsScreen"));
    setAttribute(Qt::WA_StyledBackground);
    // arg() fills the lowest-numbered marker still left, in each place where it occurs. The first
    // radius goes to %1, the five colours to %2 up to %6 and the last radius to %7, so a new
    // marker has to fit into that order.
    setStyleSheet(
        QStringLiteral(
            "QWidget#reportsScreen, QWidget#reportsBody { background: %2; }"
            "QPushButton[chip=\"true\"] { border: 1px solid %3; border-radius: %1px; padding: 7px "
            "16px;"
            " background: white; color: %4; }"
            "QPushButton[chip=\"true\"]:checked { background: %5; border-color: %5; color: white;"
            " font-weight: 600; }"
            "QPushButton[dateBox=\"true\"] { border: 1px solid %3; border-radius: %7px; padding: "
            "10px;"
            " text-align: left; background: white; color: %4; }"
            "QPushButton#runReport { background: %5; color: white; border: none; border-radius: "
            "%7px;"
            " padding: 11px; font-weight: 700; }"
            "QPushButton#runReport:disabled { background: %6; }")
            .arg(radius::sheet)
            .arg(tone::pageWash.css(), tone::fieldLine.css(), tone::body.css(), tone::action.css(),
                 tone::faint.css())
            .arg(radius::card));

    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("reportsBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(16);
    scroll->setWidget(body);

    auto *panel = new QFrame(body);
    panel->setObjectName(QStringLiteral("reportsPanel"));
    role::setRole(panel, role::panel);
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(18, 16, 18, 18);
    panelColumn->setSpacing(12);
    auto *chips = new QGridLayout;
    chips->setSpacing(10);
    int i = 0;
    // Two chips go to a row: index 3 lands at row 1, column 1. The click handler copies `type`,
    // because the loop variable is gone by the time of a click.
    for (const auto &t : types) {
        const QString type = QLatin1String(t[0]);
        auto *b = new QPushButton(QLatin1String(t[1]), panel);
        b->setObjectName(QStringLiteral("chip:") + type);
        b->setProperty("chip", true);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [this, type] { chip(type); });
        m_chips.insert(type, b);
        chips->addWidget(b, i / 2, i % 2);
        ++i;
    }
    panelColumn->addLayout(chips);
    auto *dates = new QHBoxLayout;
    dates->setSpacing(10);
    m_fromButton = new QPushButton(panel);
    m_fromButton->setObjectName(QStringLiteral("fromDate"));
    m_toButton = new QPushButton(panel);
    m_toButton->setObjectName(QStringLiteral("toDate"));
    for (QPushButton *b : {m_fromButton, m_toButton}) {
        b->setProperty("dateBox", true);
        b->setCursor(Qt::PointingHandCursor);
        dates->addWidget(b, 1);
    }
    connect(m_fromButton, &QPushButton::clicked, this, [this] { pickFrom(); });
    connect(m_toButton, &QPushButton::clicked, this, [this] { pickTo(); });
    panelColumn->addLayout(dates);
    auto *runRow = new QHBoxLayout;
    m_runButton = new QPushButton(QStringLiteral("Run Report"), panel);
    m_runButton->setObjectName(QStringLiteral("runReport"));
    m_runButton->setCursor(Qt::PointingHandCursor);
    activateOnEnter(m_runButton);
    connect(m_runButton, &QPushButton::clicked, this, [this] { run(); });
    runRow->addWidget(m_runButton, 1);
    m_runSpinner = new Spinner(tone::action.color(), 20, panel);
    m_runSpinner->setObjectName(QStringLiteral("runSpinner"));
    m_runSpinner->hide();
    runRow->addWidget(m_runSpinner);
    panelColumn->addLayout(runRow);
    column->addWidget(panel);

    m_results = new QStackedWidget(body);
    auto *placeholder = new QFrame(m_results);
    placeholder->setObjectName(QStringLiteral("reportsResults"));
    role::setRole(placeholder, role::panel);
    auto *placeholderColumn = new QVBoxLayout(placeholder);
    placeholderColumn->addWidget(
        plainLabel(QStringLiteral("Run a report to see results"), placeholder,
                   QStringLiteral("color: %1; padding: 24px;").arg(tone::muted.css()),
                   QStringLiteral("reportsHint")),
        0, Qt::AlignCenter);
    auto *resultFrame = new QFrame(m_results);
    resultFrame->setObjectName(QStringLiteral("reportsResults"));
    role::setRole(resultFrame, role::panel);
    m_resultPanel = resultFrame;
    m_resultLayout = new QVBoxLayout(resultFrame);
    m_resultLayout->setContentsMargins(18, 16, 18, 18);
    m_resultLayout->setSpacing(12);
    auto *exports = new QHBoxLayout;
    auto *pdf = new QPushButton(QStringLiteral("Export PDF"), resultFrame);
    pdf->setObjectName(QStringLiteral("exportPdf"));
    connect(pdf, &QPushButton::clicked, this, &ReportsScreen::exportPdf);
    addCommand(PageCommand::Export, pdf);
    auto *preview = new QPushButton(QStringLiteral("Print Preview"), resultFrame);
    preview->setObjectName(QStringLiteral("previewPdf"));
    connect(preview, &QPushButton::clicked, this, &ReportsScreen::previewPdf);
    addCommand(PageCommand::PrintPreview, preview);
    auto *csv = new QPushButton(QStringLiteral("Export CSV"), resultFrame);
    csv->setObjectName(QStringLiteral("exportCsv"));
    connect(csv, &QPushButton::clicked, this, [this] { exportCsv(); });
    exports->addWidget(pdf);
    exports->addWidget(preview);
    exports->addWidget(csv);
    exports->addStretch(1);
    m_resultLayout->addLayout(exports);
    m_text = new QLabel(resultFrame);
    m_text->setObjectName(QStringLiteral("resultText"));
    // Plain text, so that markup in the server's answer is shown as written and not interpreted.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_resultLayout->addWidget(m_text);
    // The order fixes the indexes that render() switches between: 0 is the hint, 1 is the result.
    m_results->addWidget(placeholder);
    m_results->addWidget(resultFrame);
    column->addWidget(m_results);
    column->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll, 1);
    // Has to come last, because render() writes to the buttons, the spinner and the stack made
    // above.
    render();
}

// Choosing a type does not run it, and the report shown stays in place. A type without a chip
// leaves the selection as it was.
void ReportsScreen::chip(const QString &type)
{
    if (m_chips.contains(type))
        m_selected = type;
    render();
}

void ReportsScreen::setFrom(std::optional<QDate> d)
{
    m_from = d;
    render();
}

void ReportsScreen::setTo(std::optional<QDate> d)
{
    m_to = d;
    render();
}

// Returns the chosen day on OK and nothing on another answer. The days offered run from 1 January
// 2000 to today, as the API service's clock gives it.
QCoro::Task<std::optional<QDate>> ReportsScreen::pickDate(const QString &title, QDate initial)
{
    QPointer<ReportsScreen> self(this);
    auto *dialog = new AlertDialog(title, {QStringLiteral("Cancel"), QStringLiteral("OK")}, this);
    dialog->setObjectName(QStringLiteral("datePicker"));
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    calendar->setMinimumDate(QDate(2000, 1, 1));
    calendar->setMaximumDate(m_api.clock().now().date());
    calendar->setSelectedDate(initial);
    dialog->content()->addWidget(calendar);
    const QString answer = co_await dialog->ask();
    // The screen may be closed while the dialog is open. The dialog is its child and goes with it,
    // so neither the dialog nor the calendar may be touched in that case.
    if (!self)
        co_return std::nullopt;
    // Read before the dialog is handed to deleteLater(), because the calendar belongs to it.
    const QDate picked = calendar->selectedDate();
    dialog->deleteLater();
    if (answer != QLatin1String("OK"))
        co_return std::nullopt;
    co_return picked;
}

// The calendar opens 30 days before today, whatever was chosen earlier: on 31 March it opens at 1
// March. A cancelled dialog leaves m_from as it is.
QCoro::Task<void> ReportsScreen::pickFrom()
{
    QPointer<ReportsScreen> self(this);
    const auto d =
        co_await pickDate(QStringLiteral("From"), m_api.clock().now().date().addDays(-30));
    if (self && d)
        setFrom(d);
}

QCoro::Task<void> ReportsScreen::pickTo()
{
    QPointer<ReportsScreen> self(this);
    const auto d = co_await pickDate(QStringLiteral("To"), m_api.clock().now().date());
    if (self && d)
        setTo(d);
}

// One report runs at a time: m_running is set before the first suspension, so a second call made
// while the answer is awaited returns at once.
QCoro::Task<void> ReportsScreen::run()
{
    if (m_running)
        co_return;
    m_running = true;
    const quint64 generation = ++m_generation;
    // Copied because another chip can be chosen while the answer is on its way. m_ranType must
    // name the report that was asked for, or chart and summary would read the answer as that of a
    // different report.
    const QString type = m_selected;
    render();
    QPointer<ReportsScreen> self(this);
    const ApiResult<QJsonObject> answer = co_await m_api.readReport(type, m_from, m_to);
    // The screen is tested first, since m_generation is its member and cannot be read once the
    // screen is gone. An answer whose number is no longer the latest is dropped without touching
    // the state.
    if (!self || generation != m_generation)
        co_return;
    m_running = false;
    // Set after a failure too: a non-empty m_ranType makes render() replace the hint with the
    // result panel, where resultText() puts the error.
    m_ranType = type;
    if (answer) {
        m_result = *answer;
        m_error.clear();
    } else {
        // Could not be read: said so, never shown as an empty report.
        m_result = std::nullopt;
        m_error = answer.error;
    }
    render();
}

// An error takes precedence over a result, and with neither the text is empty. QJsonObject keeps
// its keys sorted, so the entries appear in key order and not in the order the server wrote them.
QString ReportsScreen::resultText() const
{
    if (!m_error.isEmpty())
        return QStringLiteral("Error: Could not load the report: ") + m_error;
    if (!m_result)
        return {};
    QStringList paragraphs;
    for (auto it = m_result->begin(); it != m_result->end(); ++it)
        paragraphs << it.key() + QStringLiteral(": ") + plainText(it.value());
    return paragraphs.join(QStringLiteral("\n\n"));
}

// Returns a new view owned by m_resultPanel, or null when there is no result or the type has no
// chart; render() handles both. The caller has to remove the previous chart first.
QWidget *ReportsScreen::buildChart()
{
    if (!m_result)
        return nullptr;
    const QJsonObject &r = *m_result;
    const ReportSummaryFigures figures = reportSummaryFigures(m_ranType, r);
    if (m_ranType == QLatin1String("trial_balance")) {
        // Colour belongs to a whole set, so each bar gets a set of its own. Both sets carry a
        // value for both categories, with 0 in the other's place.
        auto *debits = new QBarSet(QStringLiteral("Debits"));
        *debits << chartValue(figures.trialBalance, "total_debits") << 0;
        debits->setColor(tone::incomeSeries.color());
        auto *credits = new QBarSet(QStringLiteral("Credits"));
        *credits << 0 << chartValue(figures.trialBalance, "total_credits");
        credits->setColor(tone::negativeAlert.color());
        auto *series = new QBarSeries;
        series->append(debits);
        series->append(credits);
        series->setBarWidth(0.9);
        auto *chart = new QChart;
        chart->addSeries(series);
        auto *x = new QBarCategoryAxis;
        x->append({QStringLiteral("Debits"), QStringLiteral("Credits")});
        // An axis has to be added to the chart before the series can be attached to it.
        chart->addAxis(x, Qt::AlignBottom);
        series->attachAxis(x);
        auto *y = new QValueAxis;
        y->setMin(0);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
        QChartView *view = chartView(chart, m_resultPanel);
        view->setObjectName(QStringLiteral("trialBalanceChart"));
        return view;
    }
    if (m_ranType == QLatin1String("cash_flow")) {
        const double in = chartValue(figures.cashFlow, "cash_inflows");
        const double out = chartValue(figures.cashFlow, "cash_outflows");
        const double net = chartValue(figures.cashFlow, "net_cash_flow");
        auto *series = new QLineSeries;
        // The x values 0, 1 and 2 are the indexes of the categories below, which puts each point
        // over its label.
        series->append(0, in);
        series->append(1, out);
        series->append(2, net);
        QPen pen(tone::action.color(), 3);
        series->setPen(pen);
        auto *chart = new QChart;
        chart->addSeries(series);
        auto *x = new QBarCategoryAxis;
        x->append({QStringLiteral("Inflows"), QStringLiteral("Outflows"), QStringLiteral("Net")});
        chart->addAxis(x, Qt::AlignBottom);
        series->attachAxis(x);
        auto *y = new QValueAxis;
        // Zero stays in view, and the 1.0 keeps the range from collapsing: three zero figures give
        // 0 to 1.1. With inflows 500, outflows 800 and net -300 the axis runs from -300 to 880.
        y->setRange(std::min({0.0, in, out, net}), std::max({1.0, in, out, net}) * 1.1);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
        QChartView *view = chartView(chart, m_resultPanel);
        view->setObjectName(QStringLiteral("cashFlowChart"));
        return view;
    }
    return nullptr;
}

// Redraws from the members and can be called after a change to them at any time once the
// constructor has built the widgets. The chart is rebuilt on each call after the first run, even
// when only a chip or a date has changed.
void ReportsScreen::render()
{
    // The chips are checkable, so a click on the selected one switches it off. Setting them all
    // from m_selected switches it on again and clears the others.
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it)
        it.value()->setChecked(it.key() == m_selected);
    m_fromButton->setText(QStringLiteral("From\n") + dateText(m_from, "Choose a date"));
    m_toButton->setText(QStringLiteral("To\n") + dateText(m_to, "Choose a date"));
    m_runButton->setEnabled(!m_running);
    m_runButton->setText(m_running ? QString() : QStringLiteral("Run Report"));
    m_runSpinner->setVisible(m_running);
    const bool ran = !m_ranType.isEmpty();
    m_results->setCurrentIndex(ran ? 1 : 0);
    if (!ran)
        return;
    // The chart belongs to the report that ran, whatever chip is selected since.
    if (m_chart) {
        // deleteLater() keeps the old view alive until control is back in the event loop; hiding
        // it now stops it from showing beside its replacement.
        m_chart->hide();
        m_chart->deleteLater();
        m_chart = nullptr;
    }
    m_chart = buildChart();
    // Index 0 puts the chart above the export buttons.
    if (m_chart)
        m_resultLayout->insertWidget(0, m_chart);
    m_text->setText(resultText());
}

// With no result, as after a failed run, an empty object is read in its place.
QByteArray ReportsScreen::summaryPdf() const
{
    return reportSummaryPdf(reportSummaryFigures(m_ranType, m_result.value_or(QJsonObject())));
}

namespace {

const PrintJob summaryJob{QStringLiteral("School Reports"), QStringLiteral("School_Reports.pdf")};

} // namespace

void ReportsScreen::previewPdf()
{
    // The figures are taken now and copied into the lambda, so a report that runs later does not
    // change the page being previewed.
    const ReportSummaryFigures figures =
        reportSummaryFigures(m_ranType, m_result.value_or(QJsonObject()));
    askToPreview(this, summaryJob,
                 [figures](QPrinter &printer) { paintReportSummary(printer, figures); });
}

void ReportsScreen::exportPdf()
{
    const ReportSummaryFigures figures =
        reportSummaryFigures(m_ranType, m_result.value_or(QJsonObject()));
    printWithLetterhead(this, summaryJob, [this, figures](QPrinter &printer) {
        if (!paintReportSummary(printer, figures))
            showToast(QStringLiteral("Could not print the summary"), ToastKind::Error);
    });
}

// Uses the dates set now, whichever report is shown, and needs no earlier run. A new export
// replaces the annexures.csv of the one before.
QCoro::Task<QString> ReportsScreen::exportCsv()
{
    QPointer<ReportsScreen> self(this);
    const ApiResult<QByteArray> csv = co_await m_api.readAnnexuresCsv(m_from, m_to);
    if (!self)
        co_return QString();
    if (!csv) {
        showToast(QStringLiteral("Failed to download CSV: ") + csv.error, ToastKind::Error);
        co_return QString();
    }
    // The server's bytes are UTF-8; they are written as they came, so no name is mangled.
    const QString path = QDir(documentsDir()).filePath(QStringLiteral("annexures.csv"));
    QSaveFile out(path);
    // QSaveFile writes to a temporary file and moves it into place at commit(). A failed open, a
    // short write or a failed commit therefore leaves an earlier annexures.csv as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(*csv) != csv->size() || !out.commit()) {
        showToast(QStringLiteral("Failed to save CSV: ") + out.errorString(), ToastKind::Error);
        co_return QString();
    }
    showToast(QStringLiteral("CSV saved: ") + path, ToastKind::Success);
    // The menu opens below the button. If the export was started while the result panel is hidden,
    // there is no button to place it by, and only the path is returned.
    if (auto *button = findChild<QPushButton *>(QStringLiteral("exportCsv"));
        button && button->isVisible())
        popShareMenu(this, path, button->mapToGlobal(QPoint(0, button->height())),
                     QStringLiteral("Error sharing CSV: "));
    co_return path;
}

} // namespace korvane
