/*
 * Lists the invoices read from the server and opens the form that adds one. Each load awaits the
 * whole list, keeps it in m_invoices and rebuilds the model from it, so the view changes only
 * after a read that succeeded. The add button pushes the form with a callback that runs the same
 * load again once an invoice was saved.
 */
#include "basic_invoices_screen.h"
#include "ui/plain_lists.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "areas/invoices/add_invoice_screen.h"
#include "core/json_util.h"
#include "net/api_service.h"
#include "ui/app_bar.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

BasicInvoicesScreen::BasicInvoicesScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Invoices"), parent), m_api(api)
{
    setObjectName(QStringLiteral("basicInvoicesScreen"));
    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    m_model = new PlainInvoiceModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("invoiceList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new PlainRowDelegate(QMargins(9, 9, 9, 9), QColor(), m_list));
    // The view may then take one row's size for the rest, which holds only while the delegate
    // gives rows the same height.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *add = new QPushButton(QStringLiteral("+"), this);
    add->setObjectName(QStringLiteral("addInvoiceButton"));
    add->setFixedSize(56, 56);
    // arg() fills the lowest-numbered marker first, so the calls below follow the numbers and not
    // the text: %1 radius, %2 font size, %3 colour.
    add->setStyleSheet(QStringLiteral("QPushButton{background:%3;color:white;"
                                      "border-radius:%1px;font-size:%2px}")
                           .arg(radius::fab)
                           .arg(type::kpi.px)
                           .arg(tone::info.css()));
    connect(add, &QPushButton::clicked, this, &BasicInvoicesScreen::addInvoice);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 8, 16, 16);
    row->addStretch();
    row->addWidget(add);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_list, 1);
    layout->addLayout(row);
}

void BasicInvoicesScreen::beginLoading()
{
    loadInvoices();
}

QCoro::Task<void> BasicInvoicesScreen::loadInvoices()
{
    QPointer self(this);
    const ApiResult<QJsonArray> read = co_await m_api.getPlainInvoices();
    if (!self || !read)
        co_return; // the rows already shown stay
    m_invoices = *read;
    rebuild();
}

// Replaces the model's rows as a whole. An entry that is no object still gives a row, as an empty
// object.
void BasicInvoicesScreen::rebuild()
{
    QList<QJsonObject> rows;
    for (const QJsonValue &v : std::as_const(m_invoices))
        rows << v.toObject();
    m_model->setInvoices(std::move(rows));
}

void BasicInvoicesScreen::addInvoice()
{
    if (!navigator())
        return;
    // The form holds the callback, so the callback checks that this page is still there before it
    // reloads.
    QPointer self(this);
    navigator()->push(new AddInvoiceScreen(m_api, [self] {
        if (self)
            self->loadInvoices();
    }));
}

} // namespace korvane
