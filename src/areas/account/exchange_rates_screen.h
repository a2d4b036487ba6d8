#pragma once

#include "core/clock.h"
#include "net/exchange_rate_client.h"
#include "ui/page.h"

#include <QByteArray>
#include <QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QWidget;

namespace korvane {

class ApiService;
class RateHistoryModel;
class RateImportModel;

// The bursar's page of exchange rates: the rate in force today and how old it is, recording a
// day's rate with its source, importing a file of published rates after a preview of what
// will be recorded and what is refused, and the history of recorded rates.
class ExchangeRatesScreen : public Page {
    Q_OBJECT
public:
    using FilePicker = std::function<std::optional<QString>(QWidget *parent)>;

    explicit ExchangeRatesScreen(ApiService &api, Clock clock = {}, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<void> recordRate();
    // Reads the file and shows what importing it would do; nothing is sent yet.
    void previewFile(const QString &path);
    QCoro::Task<void> runImport();
    void setFilePicker(FilePicker picker) { m_picker = std::move(picker); }

    bool isLoading() const { return m_loading; }
    bool isImporting() const { return m_importing; }
    std::optional<CurrencyCode> currency() const { return m_currency; }
    RateHistoryModel *historyModel() const { return m_history; }
    RateImportModel *importModel() const { return m_import; }

protected:
    void beginLoading() override { load(); }

private:
    QCoro::Task<void> loadCurrency();
    void showInForce(const RateInForce &r);
    void pickFile();
    void refreshPreviewSummary();
    void setFormsEnabled(bool on);

    ApiService &m_api;
    ExchangeRateClient m_rates;
    Clock m_clock;
    FilePicker m_picker;
    std::optional<CurrencyCode> m_currency;
    bool m_loading = false;
    bool m_importing = false;
    QByteArray m_importBytes;

    RateHistoryModel *m_history;
    RateImportModel *m_import;
    QWidget *m_currencyRow;
    QComboBox *m_currencyChoice;
    QLabel *m_notice;
    QLabel *m_inForce;
    QLabel *m_inForceAge;
    QDateEdit *m_date;
    QLineEdit *m_rate;
    QLineEdit *m_source;
    QPushButton *m_record;
    QLabel *m_recordError;
    QPushButton *m_importButton;
    QWidget *m_importPanel;
    QLabel *m_importSummary;
    QLineEdit *m_importSource;
    QCheckBox *m_importReplace;
    QTableView *m_importTable;
    QPushButton *m_importConfirm;
    QPushButton *m_importCancel;
    QProgressBar *m_importProgress;
    QLabel *m_importResult;
    QTableView *m_historyTable;
    QLabel *m_historyState;
};

} // namespace korvane
