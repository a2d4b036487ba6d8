#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QJsonArray>

class QListView;

namespace korvane {

class ApiService;
class PlainInvoiceModel;

// The plain invoice list behind the "/invoices" route, with a "+" that opens AddInvoiceScreen.
class BasicInvoicesScreen : public Page {
    Q_OBJECT
public:
    explicit BasicInvoicesScreen(ApiService &api, QWidget *parent = nullptr);

    QCoro::Task<void> loadInvoices();
    void addInvoice();
    const QJsonArray &invoices() const { return m_invoices; }
    PlainInvoiceModel *model() const { return m_model; }

protected:
    void beginLoading() override;

private:
    void rebuild();

    ApiService &m_api;
    QJsonArray m_invoices;
    PlainInvoiceModel *m_model;
    QListView *m_list;
};

} // namespace korvane
