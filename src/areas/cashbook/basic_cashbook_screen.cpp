/*
 * Shows the cashbook entries as a plain list that cannot be selected, with a button that opens the
 * entry page. Loading fetches the entries, keeps them as JSON and passes them to the model as one
 * whole set. A transaction the server accepts triggers the same load again through the callback
 * given to the entry page.
 */
#include "areas/cashbook/basic_cashbook_screen.h"
#include "ui/plain_lists.h"
#include "ui/theme_colors.h"

#include "areas/cashbook/add_transaction_screen.h"
#include "core/json_util.h"
#include "net/api_service.h"
#include "ui/app_bar.h"
#include "ui/list_page.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvane {

BasicCashbookScreen::BasicCashbookScreen(ApiService &api, CashbookClient &client,
                                         SyncManager *queue, QWidget *parent)
    : Page(QStringLiteral("Cashbook"), parent), m_api(api), m_client(client), m_queue(queue)
{
    setObjectName(QStringLiteral("basicCashbookScreen"));
    auto *bar = new AppBar(title(), this);
    m_model = new PlainCashbookModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("entryList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(
        new PlainRowDelegate(QMargins(12, 6, 12, 6), QColor(tone::subtle), m_list));
    // Lets the view measure one row and use that size for all, so the delegate must give every row
    // the same height.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QHBoxLayout *row = nullptr;
    // floatingButton() hands back the layout holding the button through `row`, which stackPage()
    // then places under the list.
    QPushButton *add =
        floatingButton(QStringLiteral("+"), QStringLiteral("addTransactionButton"), this, &row);
    connect(add, &QPushButton::clicked, this, &BasicCashbookScreen::addTransaction);
    stackPage(this, {bar}, m_list, row);
}

void BasicCashbookScreen::beginLoading()
{
    loadEntries();
}

QCoro::Task<void> BasicCashbookScreen::loadEntries()
{
    QPointer self(this);
    const ApiResult<QJsonArray> read = co_await m_api.getPlainCashbook();
    // The page is checked first, as it may have been destroyed during the wait.
    if (!self || !read)
        co_return; // the rows already shown stay
    m_entries = *read;
    rebuild();
}

void BasicCashbookScreen::rebuild()
{
    QList<QJsonObject> rows;
    // A value that is not an object becomes an empty one, so the rows still match m_entries in
    // number and order.
    for (const QJsonValue &v : std::as_const(m_entries))
        rows << v.toObject();
    m_model->setEntries(std::move(rows));
}

void BasicCashbookScreen::addTransaction()
{
    if (!navigator())
        return;
    QPointer self(this);
    // The entry page calls this only after a send that succeeded, so an entry merely queued
    // offline does not reload the list. The guard covers this screen being destroyed first.
    navigator()->push(new AddTransactionScreen(m_client, m_queue, [self] {
        if (self)
            self->loadEntries();
    }));
}

} // namespace korvane
