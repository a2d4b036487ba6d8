#pragma once

#include "ui/page.h"

#include <QCoroTask>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace korvane {

class CashbookClient;
class SyncManager;

// One cashbook transaction entered by hand (income, an expense or a bank charge). It goes to
// the server; only when the server cannot be reached is it queued for the next flush, under
// the client reference it was first sent with. A refusal is told and the page stays.
class AddTransactionScreen : public Page {
    Q_OBJECT
public:
    AddTransactionScreen(CashbookClient &client, SyncManager *queue,
                         std::function<void()> onSaved = {}, QWidget *parent = nullptr);

    QCoro::Task<void> saveTransaction();

private:
    CashbookClient &m_client;
    SyncManager *m_queue;
    std::function<void()> m_onSaved;
    QLineEdit *m_description;
    QLineEdit *m_amount;
    QLineEdit *m_balanceAfter;
    QComboBox *m_type;
    QPushButton *m_save;
};

} // namespace korvane
