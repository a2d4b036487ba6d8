/*
 * Shows the server's invoices as rows of number, reference, amount, student and payment state.
 * beginLoading starts loadInvoices, which stores a usable answer in m_invoices, and rebuild then
 * draws the whole list from that array. The "+" pushes the invoice form with a callback that loads
 * again, so the rows shown are those the server returned.
 */
#include "basic_invoices_screen.h"
#include "theme_colors.h"

#include "app/navigator.h"
#include "core/json_util.h"
#include "screens/add_invoice_screen.h"
#include "services/api_service.h"
#include "widgets/app_bar.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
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
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("invoiceList"));
    auto *add = new QPushButton(QStringLiteral("+"), this);
    add->setObjectName(QStringLiteral("addInvoiceButton"));
    // The 56 pixel square and the 28 pixel radius below make a circle together; changing one means
    // changing the other.
    add->setFixedSize(56, 56);
    add->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;"
                                      "border-radius:28px;font-size:26px}")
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
    // Only the list has a stretch factor, so it takes the spare height while the bar and the
    // button row keep theirs.
    layout->addWidget(m_list, 1);
    layout->addLayout(row);
}

void BasicInvoicesScreen::beginLoading()
{
    loadInvoices();
}

QCoro::Task<void> BasicInvoicesScreen::loadInvoices()
{
    // A plain this could dangle after the co_await, as the page may close before the answer comes.
    QPointer self(this);
    const PlainResponse response = co_await m_api.getPlainInvoices();
    if (!self || response.status != 200)
        co_return; // the rows already shown stay
    // Text that does not parse gives a null document and fails the array test, so the old rows
    // stay; an empty array is a valid answer and empties the list.
    const QJsonDocument doc = QJsonDocument::fromJson(response.body.toUtf8());
    if (!doc.isArray())
        co_return;
    m_invoices = doc.array();
    rebuild();
}

void BasicInvoicesScreen::rebuild()
{
    m_list->clear();
    for (const QJsonValue &v : std::as_const(m_invoices)) {
        const QJsonObject inv = v.toObject();
        auto *item = new QListWidgetItem(m_list);
        auto *w = new QWidget(m_list);
        auto *l = new QHBoxLayout(w);
        auto *texts = new QVBoxLayout;
        // The number typed on the form is kept as the reference, beside the server's number.
        const QString ref = jsonText(inv.value(QLatin1String("reference"))).trimmed();
        // Number 12 with reference A7 reads "Invoice 12 · Ref: A7". A reference of spaces is empty
        // after trimming, and the title is then just "Invoice 12".
        auto *title = new QLabel(QStringLiteral("Invoice ") +
                                     jsonText(inv.value(QLatin1String("invoice_number"))) +
                                     (ref.isEmpty() ? QString() : QStringLiteral(" · Ref: ") + ref),
                                 w);
        // QLabel guesses the format by default, so markup typed into a reference could be
        // rendered; plain text shows it as typed.
        title->setTextFormat(Qt::PlainText);
        title->setStyleSheet(QStringLiteral("font-weight:bold"));
        title->setObjectName(QStringLiteral("invoiceTitle"));
        auto *sub = new QLabel(
            QStringLiteral("Amount: ") + jsonText(inv.value(QLatin1String("amount"))) +
                QStringLiteral(" | Student: ") + jsonText(inv.value(QLatin1String("student"))),
            w);
        sub->setTextFormat(Qt::PlainText);
        texts->addWidget(title);
        texts->addWidget(sub);
        l->addLayout(texts, 1);
        // Only a true value reads as paid; anything else is shown unpaid.
        const bool paid = inv.value(QLatin1String("paid")).toBool(false);
        auto *state = new QLabel(paid ? QStringLiteral("Paid") : QStringLiteral("Unpaid"), w);
        state->setObjectName(QStringLiteral("paidState"));
        state->setStyleSheet(paid ? QStringLiteral("color:%1").arg(tone::positive.css())
                                  : QStringLiteral("color:%1").arg(tone::negativeBright.css()));
        l->addWidget(state);
        // Measured only now, with every label in the row; the item itself is empty and would give
        // too small a height.
        item->setSizeHint(w->sizeHint());
        m_list->setItemWidget(item, w);
    }
}

void BasicInvoicesScreen::addInvoice()
{
    if (!navigator())
        return;
    // The form may call back after this page is gone; the QPointer is then null and nothing is
    // loaded.
    QPointer self(this);
    navigator()->push(new AddInvoiceScreen(m_api, [self] {
        if (self)
            self->loadInvoices();
    }));
}

} // namespace korvane
