#pragma once

#include "app/page.h"

#include <QCoroTask>
#include <QJsonArray>

class QListWidget;

namespace korvane {

class ApiService;

// The plain invoice list behind the "/invoices" route, with a "+" that opens AddInvoiceScreen.
class BasicInvoicesScreen : public Page {
    Q_OBJECT
public:
    explicit BasicInvoicesScreen(ApiService &api, QWidget *parent = nullptr);

    QCoro::Task<void> loadInvoices();
    void addInvoice();
    const QJsonArray &invoices() const { return m_invoices; }

protected:
    void beginLoading() override;

private:
    void rebuild();

    ApiService &m_api;
    QJsonArray m_invoices;
    QListWidget *m_list;
};

} // namespace korvane
