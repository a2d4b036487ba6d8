#pragma once

#include "ui/page.h"

#include <QCoroTask>

#include <functional>

class QCheckBox;
class QLineEdit;

namespace korvane {

class ApiService;

// A form of six values that creates one invoice directly on the server.
class AddInvoiceScreen : public Page {
    Q_OBJECT
public:
    AddInvoiceScreen(ApiService &api, std::function<void()> onSaved, QWidget *parent = nullptr);

    QCoro::Task<void> saveInvoice();

private:
    ApiService &m_api;
    std::function<void()> m_onSaved;
    QLineEdit *m_number;
    QLineEdit *m_amount;
    QLineEdit *m_student;
    QLineEdit *m_issued;
    QLineEdit *m_due;
    bool m_saving = false;
};

} // namespace korvane
