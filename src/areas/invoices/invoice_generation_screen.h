#pragma once

#include "core/local_ids.h"

#include "core/invoice_generation_rules.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

#include <chrono>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace korvane {

class ApiService;

// Bills one student, one grade or every student: the lines, the due date and the notes go to
// the server as one generation request, and the server makes the invoices.
class InvoiceGenerationScreen : public Page {
    Q_OBJECT
public:
    explicit InvoiceGenerationScreen(ApiService &api, QWidget *parent = nullptr);

    QCoro::Task<void> loadCategories();
    QCoro::Task<void> loadFeeTypes();
    QCoro::Task<void> loadStudents();
    // Categories first, so that the fee types find their category names.
    QCoro::Task<void> reloadFeeSetup();

    void setMode(GenerationMode mode);
    void selectStudent(const QString &id);
    void selectGrade(const QString &grade);
    void setDueDate(const QDate &date);
    void setSeparateInvoices(bool separate);
    void addLineItem();
    void updateLineItem(int index, const InvoiceLine &line);
    void removeLineItem(int index);
    Money subtotal() const;

    void previewInvoice();
    // Checks the form, sends one request and reports the outcome; a failure offers "Retry".
    QCoro::Task<void> generateInvoices();

    const InvoiceGenerationForm &form() const { return m_form; }
    const QList<QJsonObject> &feeTypes() const { return m_feeTypes; }
    const QJsonArray &students() const { return m_students; }
    const QStringList &grades() const { return m_grades; }
    bool isLoadingFeeTypes() const { return m_loadingFeeTypes; }
    bool isLoadingStudents() const { return m_loadingStudents; }
    bool isGenerating() const { return m_generating; }
    // The reference of the generation being sent; the same for every retry of one request.
    QString clientRef() const { return m_clientRef; }

    // The page's own limit on waiting for the server in the single and grade modes.
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

protected:
    void beginLoading() override;

private:
    // Lists who already has such an invoice; yields whether to bill only the others.
    QCoro::Task<bool> askToBillTheOthers(QString why, QList<AlreadyBilledStudent> billed);
    QWidget *buildGenerationModeSelector();
    QPushButton *buildModeButton(GenerationMode mode, const QString &label, const QIcon &icon);
    void buildTargetSelector();
    QWidget *buildDueDateSelector();
    QWidget *buildLineItemsSection();
    void buildLineItems();
    QWidget *buildLineItemRow(int index);
    QWidget *buildTotalsSection();
    QWidget *buildTotalRow(const QString &label, const QString &name, bool large);
    QWidget *buildNotesSection();
    QWidget *buildActionButtons();
    void refreshModeButtons();
    void refreshTotals();
    void refreshGenerateButton();
    void chooseDueDate();
    void toast(const QString &text, ToastKind kind, int durationMs = 4000);

    ApiService &m_api;
    InvoiceGenerationForm m_form;
    QJsonArray m_categories;
    QList<QJsonObject> m_feeTypes;
    QJsonArray m_students;
    QStringList m_grades;
    bool m_loadingFeeTypes = false;
    bool m_loadingStudents = false;
    bool m_generating = false;
    bool m_studentsMessageShown = false;
    QString m_clientRef;
    RequestReference m_reference;
    std::chrono::milliseconds m_timeLimit{300000};

    QList<QPushButton *> m_modeButtons;
    QWidget *m_targetCard;
    QVBoxLayout *m_targetLayout;
    QLabel *m_dueDateLabel;
    QWidget *m_separateBox;
    QCheckBox *m_separateCheck;
    QLabel *m_separateSubtitle;
    QWidget *m_linesBox;
    QVBoxLayout *m_linesLayout;
    QLabel *m_subtotalLabel;
    QLabel *m_totalLabel;
    QPlainTextEdit *m_notes;
    QPushButton *m_generateButton;
    QWidget *m_generateSpinner;
};

} // namespace korvane
