/*
 * Lists receipts under fund tabs and leads on to one receipt's details or to the form for a new
 * one. load fetches the listing into m_receipts, and render turns the loading flag, the receipts
 * and the chosen fund into one of three pages: spinner, empty text or cards. Changing tab filters
 * what is already held and fetches nothing. Reloading, a session upgrade, a finished full sync and
 * a changed receipt all lead back to load. Rows carry no receipt of their own: a click is matched
 * by row number against filteredReceipts.
 */
#include "receipts_list_screen.h"
#include "theme_colors.h"
#include "theme_roles.h"

#include "app/navigator.h"
#include "core/json_util.h"
#include "core/log.h"
#include "core/receipts_list.h"
#include "screens/add_receipt_screen.h"
#include "screens/receipt_detail_screen.h"
#include "services/api_service.h"
#include "services/local_store_service.h"
#include "services/offline_first_sync_service.h"
#include "services/receipt_sources.h"
#include "services/sync_manager.h"
#include "theme.h"
#include "widgets/app_bar.h"
#include "widgets/glyphs.h"
#include "widgets/plain_label.h"
#include "widgets/spinner.h"
#include "widgets/sync_now_bar.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace korvane {

namespace {

// Shades this page alone uses.
constexpr tone::Tone refusedLine{0xFFF87171};

// Builds the text from the method, the bank and the reference. A BANK_TRANSFER with bank name
// "Main" and reference "778" reads, after its icon, "BANK (Main) | Ref: 778".
QString paymentLine(const QJsonObject &r)
{
    QString method = jsonText(r.value(QLatin1String("payment_method"))).toUpper();
    // A receipt without a method is shown as cash, and so skips the bank and reference below.
    if (method.isEmpty())
        method = QStringLiteral("CASH");
    // Whatever is neither cash nor bank gets the phone icon.
    const QString icon =
        method == QLatin1String("CASH") ? QStringLiteral("💵")
        : (method == QLatin1String("BANK_TRANSFER") || method == QLatin1String("BANK"))
            ? QStringLiteral("🏦")
            : QStringLiteral("📱");
    QString text = icon + QLatin1Char(' ') +
                   (method == QLatin1String("BANK_TRANSFER") ? QStringLiteral("BANK") : method);
    if (method != QLatin1String("CASH")) {
        // The name when the server sends it; `bank` alone is the bank's id.
        QString bank = jsonText(r.value(QLatin1String("bank_name")));
        if (bank.isEmpty())
            bank = jsonText(r.value(QLatin1String("bank")));
        // The reference may stand under either of two keys; bank_reference is tried first.
        QString ref = jsonText(r.value(QLatin1String("bank_reference")));
        if (ref.isEmpty())
            ref = jsonText(r.value(QLatin1String("reference")));
        if (!bank.isEmpty())
            text += QStringLiteral(" (") + bank + QLatin1Char(')');
        if (!ref.isEmpty())
            text += QStringLiteral(" | Ref: ") + ref;
    }
    return text;
}

} // namespace

// The service is held by reference and has to outlive the page. The client and the background sync
// may be null: without the client no receipt can be added, and without the sync there is no sync
// bar and no reload after a sync.
ReceiptsListScreen::ReceiptsListScreen(ApiService &api, ReceiptClient *receipts,
                                       SyncManager *syncManager,
                                       OfflineFirstSyncService *background, QWidget *parent)
    : Page(QStringLiteral("Subsidiary Receipts"), parent), m_api(api), m_receiptClient(receipts),
      m_sync(syncManager)
{
    setObjectName(QStringLiteral("receiptsListScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    auto *add = new QToolButton(bar);
    add->setObjectName(QStringLiteral("addReceiptAction"));
    add->setText(QStringLiteral("+"));
    add->setToolTip(QStringLiteral("Add Receipt"));
    add->setAccessibleName(QStringLiteral("Add Receipt"));
    // The button shows a bare plus sign, so the command it returns is given words of its own. The
    // ampersand marks N as the access key.
    addCommand(PageCommand::New, add)->setText(QStringLiteral("&New Receipt"));
    bar->addAction(add);
    auto *reload = new QToolButton(bar);
    reload->setObjectName(QStringLiteral("reloadAction"));
    reload->setText(QStringLiteral("⟳"));
    reload->setToolTip(QStringLiteral("Reload"));
    reload->setAccessibleName(QStringLiteral("Reload"));
    addCommand(PageCommand::Refresh, reload);
    bar->addAction(reload);
    outer->addWidget(bar);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("fundTabs"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    // The order matters: setTab and render both turn a tab's index into a fund or a label through
    // arrays of their own, so a new or moved tab must be changed in all three places.
    for (const char *t : {"All", "SSF", "SDC", "GPF"})
        m_tabs->addTab(QString::fromLatin1(t));
    m_tabs->setStyleSheet(
        QStringLiteral("QTabBar { background: %1; } QTabBar::tab { color: rgba(255,255,255,170);"
                       " padding: 10px; font-weight: 600; border: none; }"
                       " QTabBar::tab:selected { color: white; border-bottom: 3px solid white; }")
            .arg(tone::brand.css()));
    outer->addWidget(m_tabs);
    if (background) {
        outer->addWidget(new SyncNowBar(*background, this));
        // Any sync, this bar's or the background's, may have numbered a waiting payment.
        connect(background, &OfflineFirstSyncService::fullSyncFinished, this, [this] {
            // Skipped while a load is running, so a finished sync does not start a second one
            // beside it.
            if (!m_loading)
                load();
        });
    }

    m_sourceNote = plainLabel(QString(), this,
                              QStringLiteral("background: %1; color: %2; padding: 8px 12px;"
                                             " font-weight: 600;")
                                  .arg(tone::cautionWash.css(), tone::caution.css()));
    m_sourceNote->setObjectName(QStringLiteral("offlineCopyNote"));
    m_sourceNote->setWordWrap(true);
    m_sourceNote->hide();
    outer->addWidget(m_sourceNote);

    // render picks a page by number, so the order of adding is fixed: 0 is the spinner, 1 the
    // empty text, 2 the list.
    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    auto *ll = new QVBoxLayout(loading);
    ll->addWidget(new Spinner(AppThemes::lightTheme().primary, 36, loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    auto *empty = new QWidget(m_body);
    auto *el = new QVBoxLayout(empty);
    el->addStretch();
    el->addWidget(glyphLabel(Glyph::Receipt, QColor(tone::faint), 56, empty), 0, Qt::AlignCenter);
    m_emptyText = plainLabel(QString(), empty,
                             QStringLiteral("font-size: 16px; color: %1;").arg(tone::muted.css()));
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    el->addWidget(m_emptyText, 0, Qt::AlignCenter);
    el->addStretch();
    m_body->addWidget(empty);
    m_list = new QListWidget(m_body);
    m_list->setObjectName(QStringLiteral("receiptList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(4);
    m_list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; padding: 8px; }"));
    m_body->addWidget(m_list);
    outer->addWidget(m_body, 1);

    auto *fab = new QPushButton(QStringLiteral("+"), this);
    fab->setObjectName(QStringLiteral("addReceiptFab"));
    fab->setProperty("primary", true);
    fab->setFixedSize(56, 56);
    fab->setStyleSheet(QStringLiteral("font-size: 26px; border-radius: 28px; padding: 0;"));
    auto *fabRow = new QHBoxLayout;
    fabRow->setContentsMargins(16, 8, 16, 16);
    fabRow->addStretch();
    fabRow->addWidget(fab);
    outer->addLayout(fabRow);

    // Connected after the tabs have been added. Adding the first tab makes it current and emits
    // currentChanged, which would otherwise call setTab and render before m_body exists.
    connect(m_tabs, &QTabBar::currentChanged, this, &ReceiptsListScreen::setTab);
    connect(add, &QToolButton::clicked, this, &ReceiptsListScreen::openAddReceipt);
    connect(fab, &QPushButton::clicked, this, &ReceiptsListScreen::openAddReceipt);
    connect(reload, &QToolButton::clicked, this, [this] { load(); });
    // render adds one item per filtered receipt in the same order, so the row number finds the
    // receipt again. The range check covers a list that no longer matches the receipts held.
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        const QList<QJsonObject> shown = filteredReceipts();
        const int row = m_list->row(item);
        if (row >= 0 && row < shown.size())
            showReceiptDetail(shown.at(row));
    });
    // Passes a single click on as an activation, so mouse and keyboard end in the same handler
    // above.
    connect(m_list, &QListWidget::itemClicked, m_list, &QListWidget::itemActivated);

    render();
}

// To be called once per page: connect adds a new connection each time, and a second one would make
// every session upgrade load twice.
void ReceiptsListScreen::beginLoading()
{
    // What was shown under offline tokens came from the machine alone.
    connect(&m_api, &ApiService::sessionUpgraded, this, [this] { load(); });
    load();
}

QCoro::Task<void> ReceiptsListScreen::load()
{
    // The page can be closed while the listing is on its way, so members are off limits after the
    // co_await until this pointer has been checked.
    QPointer<ReceiptsListScreen> self(this);
    // Set before render, which then shows the spinner while the request runs. The old receipts
    // stay in m_receipts until the new ones replace them.
    m_loading = true;
    render();
    ReceiptListing listing = co_await loadReceiptListing(m_api, m_sync);
    if (!self)
        co_return;
    m_receipts = std::move(listing.receipts);
    m_sourceNote->setText(receiptListingNote(listing));
    m_sourceNote->setVisible(!m_sourceNote->text().isEmpty());
    // Must be cleared before the last render, which would otherwise stop at the spinner.
    m_loading = false;
    render();
}

// Asks whether the note would show if the page did. isVisible would answer false whenever the page
// itself is not on screen, even with a note set.
QString ReceiptsListScreen::sourceNote() const
{
    return m_sourceNote->isVisibleTo(this) ? m_sourceNote->text() : QString();
}

void ReceiptsListScreen::setTab(int index)
{
    // In the order of the tabs, with nullopt standing for All.
    static const std::optional<Fund> funds[] = {std::nullopt, Fund::SchoolFees, Fund::Sdc,
                                                Fund::Gpf};
    // QTabBar reports -1 when it has no current tab. Clamping turns that into 0, the All tab, and
    // keeps the index inside the array.
    m_fund = funds[std::clamp(index, 0, 3)];
    // Needed when the call comes from code and not from the tab bar. Moving the bar emits
    // currentChanged and so enters setTab again, but that inner call finds the indexes equal and
    // goes no deeper.
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
    render();
}

QList<QJsonObject> ReceiptsListScreen::filteredReceipts() const
{
    return receiptsForTab(m_receipts, m_fund);
}

void ReceiptsListScreen::render()
{
    // Returns before the list is touched. Cards from an earlier render stay in m_list, out of
    // sight, until a render that has receipts to show clears them.
    if (m_loading) {
        m_body->setCurrentIndex(0);
        return;
    }
    const QList<QJsonObject> shown = filteredReceipts();
    if (shown.isEmpty()) {
        // Slot 0 is a filler, because All has a sentence of its own; tab 2 gives "No SDC receipts
        // found". The label comes from the tab bar, so setTab has to move the bar before it
        // renders.
        static const char *labels[] = {"", "SSF", "SDC", "GPF"};
        const int tab = m_tabs->currentIndex();
        m_emptyText->setText(
            tab <= 0 ? QStringLiteral("No receipts yet")
                     : QStringLiteral("No %1 receipts found").arg(QLatin1String(labels[tab])));
        m_body->setCurrentIndex(1);
        return;
    }
    m_list->clear();
    for (const QJsonObject &r : shown) {
        // Giving the list as parent appends the item to it, which keeps the rows in the order of
        // shown.
        auto *item = new QListWidgetItem(m_list);
        auto *card = new QFrame(m_list);
        card->setObjectName(QStringLiteral("receiptCard"));
        // The key's presence is what counts, so even an empty sync_error marks the receipt as
        // refused.
        const bool refused = r.contains(QLatin1String("sync_error"));
        role::setRole(card, role::card);
        if (refused)
            card->setStyleSheet(
                QStringLiteral("QFrame#receiptCard { border-color: %1; }").arg(refusedLine.css()));
        auto *h = new QHBoxLayout(card);
        h->setContentsMargins(12, 8, 12, 8);
        h->addWidget(plainLabel(QStringLiteral("🧾"), card, QStringLiteral("font-size: 22px;")));
        auto *v = new QVBoxLayout;
        v->setSpacing(1);
        auto *name =
            plainLabel(receiptCardStudentName(r), card, QStringLiteral("font-weight: 700;"));
        name->setObjectName(QStringLiteral("cardName"));
        v->addWidget(name);
        // Grade and address can be read only when the student is an object; for any other kind of
        // value both rows are left out.
        const QJsonValue s = r.value(QLatin1String("student"));
        if (s.isObject()) {
            const QString grade = jsonText(s.toObject().value(QLatin1String("grade")));
            const QString address = jsonText(s.toObject().value(QLatin1String("address")));
            if (!grade.isEmpty())
                v->addWidget(plainLabel(QStringLiteral("Grade: ") + grade, card,
                                        QStringLiteral("color: %1;").arg(tone::subtle.css())));
            if (!address.isEmpty()) {
                // Created empty because the text is cut to 420 pixels using the label's own font
                // metrics, so the label must exist first. The cut is made once and does not follow
                // the window's width.
                auto *a = plainLabel(QString(), card,
                                     QStringLiteral("color: %1;").arg(tone::subtle.css()));
                a->setText(a->fontMetrics().elidedText(QStringLiteral("Address: ") + address,
                                                       Qt::ElideRight, 420));
                v->addWidget(a);
            }
        }
        auto *pay =
            plainLabel(paymentLine(r), card, QStringLiteral("color: %1;").arg(tone::body.css()));
        pay->setObjectName(QStringLiteral("cardPayment"));
        v->addWidget(pay);
        // A receipt that is not pending gets no line here. A pending one says it is waiting, or,
        // with a sync_error, shows the server's reason in the stronger colour.
        if (r.value(QLatin1String("pending")).toBool()) {
            auto *p = plainLabel(
                refused ? QStringLiteral("Refused by the server: ") +
                              jsonText(r.value(QLatin1String("sync_error")))
                        : QStringLiteral("PENDING — waiting to sync"),
                card,
                refused
                    ? QStringLiteral("color: %1; font-weight: 600;").arg(tone::negativeStrong.css())
                    : QStringLiteral("color: %1; font-weight: 600;").arg(tone::caution.css()));
            p->setObjectName(QStringLiteral("cardPending"));
            v->addWidget(p);
        }
        h->addLayout(v, 1);
        // The chosen fund goes into the amount as well as into the filter, so cards have to be
        // rebuilt when the tab changes.
        auto *amount = plainLabel(receiptShownAmount(r, m_fund).display(), card,
                                  QStringLiteral("font-weight: 700; font-size: 16px; color: %1;")
                                      .arg(tone::positiveDeep.css()));
        amount->setObjectName(QStringLiteral("cardAmount"));
        h->addWidget(amount);
        // The list sizes a row by its item and does not ask the card, so the hint is copied over
        // once the card is complete. Earlier it would miss the rows not yet added.
        item->setSizeHint(card->sizeHint());
        m_list->setItemWidget(item, card);
    }
    m_body->setCurrentIndex(2);
}

// Does nothing when the page has no navigator. The detail page holds its own receipt object, so a
// later load does not change what it shows.
void ReceiptsListScreen::showReceiptDetail(const QJsonObject &receipt)
{
    if (Navigator *nav = navigator())
        nav->push(new ReceiptDetailScreen(receipt));
}

// Needs both a navigator and a receipt client, which is dereferenced below; without either the
// button has no effect.
void ReceiptsListScreen::openAddReceipt()
{
    Navigator *nav = navigator();
    if (!nav || !m_receiptClient)
        return;
    // Two callbacks lead back to load: one held by the form, and one given to push, which loads
    // only when told that something changed. Both check this pointer, as the list may be gone by
    // the time they run.
    QPointer<ReceiptsListScreen> self(this);
    nav->push(new AddReceiptScreen(m_api, *m_receiptClient, m_sync,
                                   [self] {
                                       if (self)
                                           self->load();
                                   }),
              [self](bool changed) {
                  if (self && changed)
                      self->load();
              });
}

} // namespace korvane
