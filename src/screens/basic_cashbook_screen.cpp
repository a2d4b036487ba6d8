/*
 * Fetches the cashbook as a JSON array, keeps it in m_entries and draws one two-line row for each
 * element. beginLoading starts the fetch, and a usable answer replaces the array before rebuild
 * draws the list again from it. Adding a transaction pushes the entry page with a callback that
 * fetches again, so a new row comes from the server and is not patched in here.
 */
#include "screens/basic_cashbook_screen.h"
#include "theme_colors.h"

#include "app/navigator.h"
#include "core/json_util.h"
#include "screens/add_transaction_screen.h"
#include "services/api_service.h"
#include "widgets/app_bar.h"
#include "widgets/list_page.h"
#include "widgets/plain_label.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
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
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("entryList"));
    QHBoxLayout *row = nullptr;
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
    // The page can be destroyed while the request is out, so self is tested before a member is
    // touched.
    QPointer self(this);
    const PlainResponse response = co_await m_api.getPlainCashbook();
    if (!self || response.status != 200)
        co_return; // the rows already shown stay
    // Broken JSON gives a null document, which isArray turns away just like an object. An empty
    // array passes and clears the list.
    const QJsonDocument doc = QJsonDocument::fromJson(response.body.toUtf8());
    if (!doc.isArray())
        co_return;
    m_entries = doc.array();
    rebuild();
}

void BasicCashbookScreen::rebuild()
{
    m_list->clear();
    for (const QJsonValue &v : std::as_const(m_entries)) {
        const QJsonObject e = v.toObject();
        auto *item = new QListWidgetItem(m_list);
        auto *w = new QWidget(m_list);
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(12, 6, 12, 6);
        l->addWidget(
            plainLabel(jsonText(e.value(QLatin1String("transaction_type"))) +
                           QStringLiteral(" - ") + jsonText(e.value(QLatin1String("amount"))),
                       w, QStringLiteral("font-weight: bold;"), QStringLiteral("entryTitle")));
        l->addWidget(plainLabel(QStringLiteral("Date: ") +
                                    jsonText(e.value(QLatin1String("date"))) +
                                    QStringLiteral(" | Balance After: ") +
                                    jsonText(e.value(QLatin1String("balance_after"))),
                                w, QStringLiteral("color: %1;").arg(tone::subtle.css()),
                                QStringLiteral("entrySubtitle")));
        // The item has no text of its own, so its height must come from the row widget, read after
        // both labels are in.
        item->setSizeHint(w->sizeHint());
        m_list->setItemWidget(item, w);
    }
}

void BasicCashbookScreen::addTransaction()
{
    if (!navigator())
        return;
    QPointer self(this);
    // The entry page holds this callback and may outlast this page, so it goes through a QPointer.
    navigator()->push(new AddTransactionScreen(m_client, m_queue, [self] {
        if (self)
            self->loadEntries();
    }));
}

} // namespace korvane
