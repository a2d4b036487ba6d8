#pragma once

#include "ui/toast.h"

#include <QCoroTask>
#include <QDate>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace korvane {

class ApiService;
class SyncManager;
class Spinner;

// Records a new bank deposit: bank, date, amount, reference and notes. Closes accepted once the
// server has taken the deposit; a refusal keeps what was typed.
class AddDepositDialog : public QDialog {
    Q_OBJECT
public:
    // `queue` keeps the deposit while its first send is on its way; may be null.
    AddDepositDialog(ApiService &api, QWidget *parent, SyncManager *queue = nullptr);

    QCoro::Task<void> loadBanks();
    QCoro::Task<void> saveDeposit();
    // What would be sent now: {bank, deposit_date, amount, reference, notes}.
    QJsonObject payload() const;

    bool isLoadingBanks() const { return m_loadingBanks; }
    bool isSaving() const { return m_saving; }

signals:
    // A message for the page's toast.
    void message(const QString &text, ToastKind kind);

private:
    void setSaving(bool saving);

    ApiService &m_api;
    QPointer<SyncManager> m_queue;
    QJsonArray m_banks;
    bool m_loadingBanks = true;
    bool m_saving = false;
    QJsonObject m_lastSent;
    QString m_clientRef;

    QStackedWidget *m_stack;
    QComboBox *m_bank;
    QLabel *m_bankError;
    QDateEdit *m_date;
    QLineEdit *m_amount;
    QLabel *m_currencyLabel = nullptr;
    QLabel *m_amountError;
    QLineEdit *m_reference;
    QPlainTextEdit *m_notes;
    QPushButton *m_cancel;
    QPushButton *m_save;
    Spinner *m_saveSpinner;
};

} // namespace korvane
