#pragma once

#include "core/clock.h"
#include "core/local_ids.h"
#include "core/receipt_rules.h"
#include "net/exchange_rate_client.h"
#include "ui/page.h"
#include "ui/print_dialog.h"

#include <QCoroTask>
#include <QDialog>
#include <QFrame>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPrinter;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace korvane {

class ApiService;
class AppBar;
class ReceiptClient;
class Spinner;
class SyncManager;

// The sheet rising from the bottom of the page to choose the paying student. The search field
// has the focus when it opens; arrow keys move through the list, Enter takes the highlighted
// student and Escape closes the sheet.
class StudentPickerSheet : public QFrame {
    Q_OBJECT
public:
    explicit StudentPickerSheet(QWidget *parent);
    // `whyEmpty` is shown in place of "No students found" when the list could not be read.
    void open(const QJsonArray &students, const QString &whyEmpty = {});
    // New students while open, keeping what was typed in the search.
    void setStudents(const QJsonArray &students, const QString &whyEmpty = {});
    void close();
    // Matching indexes into the given list, best first (`rankPickerStudents`).
    static QList<int> filteredStudents(const QJsonArray &students, const QString &search);
    QLineEdit *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }

signals:
    void studentPicked(const QJsonObject &student);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refilter();
    void pickRow(int row);
    void place();

    QJsonArray m_students;
    QString m_whyEmpty;
    QList<int> m_shown;
    QLineEdit *m_search;
    QListWidget *m_list;
    QLabel *m_empty;
};

// The summary shown after a payment the server accepted: the receipt numbers, the lines and
// the total, and "Print" for the receipts. Only "Done" closes it.
class ReceiptSummaryDialog : public QDialog {
    Q_OBJECT
public:
    ReceiptSummaryDialog(const QJsonObject &student, const QList<QJsonObject> &receipts,
                         Clock clock, QWidget *parent);
    // Prints every receipt of the payment on the given printer (what "Print" does once the
    // print dialog is accepted).
    bool printTo(QPrinter &printer) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void openPrintDialog();
    PrintJob printJob() const;

    QList<QJsonObject> m_receipts;
    Clock m_clock;
};

// Takes a fee payment from one student: one combined receipt or one per fee type.
//
// Every receipt carries a client reference made before the first send, so a receipt whose
// answer was lost and is sent again later is recognised by the server. The payment itself is
// taken by the PaymentService, which finishes it even when the page closes; the page shows the
// outcome.
class AddReceiptScreen : public Page {
    Q_OBJECT
public:
    AddReceiptScreen(ApiService &api, ReceiptClient &receipts, SyncManager *syncManager,
                     std::function<void()> onReceiptSaved = {}, Clock clock = {},
                     QWidget *parent = nullptr);

    QCoro::Task<void> loadStudents();
    QCoro::Task<void> loadBanks();
    // The currencies the school accepts and, for each, the rate in force today (as last read
    // when the server cannot be reached).
    QCoro::Task<void> loadCurrencies();
    // The currency the money is handed over in (US dollars, or one the school accepts).
    void chooseCurrency(const CurrencyCode &currency);
    // The rate in force of the currency chosen, else of the first the school accepts.
    RateInForce rateInForce() const;
    void openStudentPicker();
    void pickStudent(const QJsonObject &student);
    QCoro::Task<void> saveReceipts();
    void clearForm();

    const ReceiptForm &form() const { return m_form; }
    bool isSaving() const { return m_saving; }
    const QJsonArray &students() const { return m_students; }
    const QJsonArray &banks() const { return m_banks; }
    StudentPickerSheet *picker() const { return m_picker; }
    // Settles for payments in tests that hold the dialog open.
    ReceiptSummaryDialog *summaryDialog() const { return m_summary; }

protected:
    void beginLoading() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct FeeRow {
        QString code;
        QWidget *box;
        QCheckBox *check;
        QWidget *amountArea;
        QLineEdit *amount;
    };

    void buildStudentSection(QVBoxLayout *layout);
    void buildFeeSection(QVBoxLayout *layout);
    void buildPaymentSection(QVBoxLayout *layout);
    void syncFromWidgets();
    void refresh();
    void refreshBanks();
    void setSaving(bool saving);
    void onMethodChanged();
    void buildTenderSection(QVBoxLayout *layout);
    void refreshTender();
    // The figure the clerk did not type, worked out through the rate.
    void followTender();
    // Asks the server what the chosen student owes now.
    QCoro::Task<void> refreshBalance();

    ApiService &m_api;
    ReceiptClient &m_receipts;
    ExchangeRateClient m_rates;
    AcceptedCurrencies m_accepted;
    QHash<QString, RateInForce> m_ratesInForce; // by currency code
    SyncManager *m_sync;
    std::function<void()> m_onReceiptSaved;
    Clock m_clock;

    ReceiptForm m_form;
    QJsonArray m_students;
    QString m_studentsError; // why the last read of the students failed; empty when it did not
    QJsonArray m_banks;
    // What the chosen student owes as the server last said; nothing when not known.
    std::optional<Money> m_owed;
    QString m_balanceNote;
    bool m_saving = false;
    bool m_updating = false;

    AppBar *m_bar;
    Spinner *m_barSpinner;
    QStackedWidget *m_studentStack;
    QPushButton *m_selectCard;
    QLabel *m_badge;
    QLabel *m_studentName;
    QLabel *m_studentLine;
    QLabel *m_studentBalance;
    QPushButton *m_changeStudent;
    QStackedWidget *m_feeStack;
    QList<FeeRow> m_feeRows;
    QLabel *m_total;
    QWidget *m_currencyArea;
    QComboBox *m_currency;
    QWidget *m_tenderArea;
    QLabel *m_rateNotice;
    QLabel *m_tenderedLabel;
    QLineEdit *m_tendered;
    QLabel *m_tenderFigures;
    QComboBox *m_method;
    QWidget *m_bankArea;
    QComboBox *m_bank;
    QLabel *m_noBanks;
    QLineEdit *m_reference;
    QCheckBox *m_separate;
    QLabel *m_separateCaption;
    QPushButton *m_save;
    Spinner *m_saveSpinner;
    QPushButton *m_clear;
    StudentPickerSheet *m_picker;
    ReceiptSummaryDialog *m_summary = nullptr;
};

} // namespace korvane
