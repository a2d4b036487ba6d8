/*
 * Builds the receipts page and keeps its list in step with the chosen fund, the syncs and newly
 * added receipts. load() shows the spinner, waits for the first page of a listing and hands it to
 * showListing(), which fills the model and gives it a function for fetching further pages.
 * setTab() takes the same route, or narrows m_whole in memory when the whole list is on hand.
 * render() then picks the spinner, the empty text or the list from m_loading and the model's
 * state, so both must be up to date before it is called.
 */
#include "receipts_list_screen.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "areas/receipts/add_receipt_screen.h"
#include "areas/receipts/receipt_card_delegate.h"
#include "areas/receipts/receipt_detail_screen.h"
#include "areas/receipts/receipt_list_model.h"
#include "core/json_util.h"
#include "core/log.h"
#include "core/receipts_list.h"
#include "net/api_service.h"
#include "store/box/local_store_service.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_sources.h"
#include "store/sync_manager.h"
#include "ui/app_bar.h"
#include "ui/glyphs.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/spinner.h"
#include "ui/sync_now_bar.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace korvane {

// Only builds and connects the widgets; the first read waits for beginLoading(). Without
// `background` the page has no sync bar and does not reload after a sync.
ReceiptsListScreen::ReceiptsListScreen(ApiService &api, ReceiptClient *receipts,
                                       SyncManager *syncManager,
                                       OfflineFirstSyncService *background, QWidget *parent)
    : Page(QStringLiteral("Subsidiary Receipts"), parent), m_api(api), m_receiptClient(receipts),
      m_sync(syncManager), m_model(new ReceiptListModel(this)),
      m_delegate(new ReceiptCardDelegate(this))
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
    // The order is shared with funds[] in setTab() and labels[] in render(), which are looked up
    // by tab index. A new tab has to be added in all three, and the clamp in setTab() widened.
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
            // A load already under way is left to finish instead of being started again.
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

    // render() picks these pages by number, so the order they are added in matters: 0 spinner, 1
    // empty text, 2 list.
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
                             QStringLiteral("font-size: %1px; color: %2;")
                                 .arg(type::subheading.px)
                                 .arg(tone::muted.css()));
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    el->addWidget(m_emptyText, 0, Qt::AlignCenter);
    el->addStretch();
    m_body->addWidget(empty);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("receiptList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(4);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; padding: 8px; }"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    m_body->addWidget(m_list);
    outer->addWidget(m_body, 1);

    auto *fab = new QPushButton(QStringLiteral("+"), this);
    fab->setObjectName(QStringLiteral("addReceiptFab"));
    fab->setProperty("primary", true);
    fab->setFixedSize(56, 56);
    fab->setStyleSheet(QStringLiteral("font-size: %1px; border-radius: %2px; padding: 0;")
                           .arg(type::fabGlyph.px)
                           .arg(radius::fab));
    auto *fabRow = new QHBoxLayout;
    fabRow->setContentsMargins(16, 8, 16, 16);
    fabRow->addStretch();
    fabRow->addWidget(fab);
    outer->addLayout(fabRow);

    // Connected only after the tabs and the body exist: QTabBar emits currentChanged when its
    // first tab is added, and setTab() can lead to render(), which needs m_body.
    connect(m_tabs, &QTabBar::currentChanged, this, &ReceiptsListScreen::setTab);
    connect(add, &QToolButton::clicked, this, &ReceiptsListScreen::openAddReceipt);
    connect(fab, &QPushButton::clicked, this, &ReceiptsListScreen::openAddReceipt);
    connect(reload, &QToolButton::clicked, this, [this] { load(); });
    connect(m_list, &QListView::activated, this, [this](const QModelIndex &index) {
        showReceiptDetail(m_model->recordAt(index.row()));
    });
    connect(m_list, &QListView::clicked, m_list, &QListView::activated);
    connect(m_model, &ReceiptListModel::fetchFailed, this, [this](const QString &error) {
        qCWarning(lcReceipts).noquote()
            << QStringLiteral("Receipts: a further page could not be read: ") + error;
        // The rows already read stay in the list; only the note changes, taking the place of
        // whatever it said about the listing.
        m_sourceNote->setText(QStringLiteral("Could not load more receipts: ") + error +
                              QStringLiteral(" — scroll down to try again"));
        m_sourceNote->show();
    });
    connect(m_model, &ReceiptListModel::pageAppended, this, [this] {
        // A page that arrives ends any earlier failure message, so the listing's own note is put
        // back, or the label hidden if there was none.
        m_sourceNote->setText(m_listingNote);
        m_sourceNote->setVisible(!m_listingNote.isEmpty());
    });

    render();
}

void ReceiptsListScreen::beginLoading()
{
    // What was shown under offline tokens came from the machine alone.
    connect(&m_api, &ApiService::sessionUpgraded, this, [this] { load(); });
    // A QCoro task starts at once, so this runs up to its first wait without being awaited here;
    // the rest follows from the event loop.
    load();
}

QCoro::Task<void> ReceiptsListScreen::load()
{
    QPointer<ReceiptsListScreen> self(this);
    // Each load takes a new number, and only the newest may fill the page. If SSF starts load 5
    // and SDC then starts load 6, the answer to 5 finds 6 here and is dropped, leaving the spinner
    // up for 6.
    const quint64 generation = ++m_loadGeneration;
    // Copied before the wait because m_fund can change during it, while the choice to keep m_whole
    // depends on the fund that was asked for.
    const std::optional<Fund> fund = m_fund;
    m_loading = true;
    render();
    ReceiptListing listing = co_await loadReceiptListingPage(m_api, m_sync, fund, pageSize);
    // `self` has to be tested first: once the page is destroyed, reading m_loadGeneration would
    // touch freed memory.
    if (!self || generation != m_loadGeneration)
        co_return;
    m_listingNote = receiptListingNote(listing);
    m_sourceNote->setText(m_listingNote);
    m_sourceNote->setVisible(!m_listingNote.isEmpty());
    // Cleared before showListing(), whose render() would otherwise stay on the spinner.
    m_loading = false;
    // A whole list read for every fund serves the other tabs too.
    if (!listing.paged && !fund)
        m_whole = listing.receipts;
    else
        m_whole.reset();
    showListing(listing.receipts, listing.next);
}

void ReceiptsListScreen::showListing(const QList<QJsonObject> &rows, const QString &next)
{
    // The fetch function captures copies of the fund and the service pointer, not the page, so
    // further pages are asked for the same fund as the first, whatever m_fund has become.
    const std::optional<Fund> fund = m_fund;
    ApiService *api = &m_api;
    m_model->setFund(fund);
    m_model->reset(rows, next, [api, fund](QString cursor) {
        return api->getMasterReceiptBookPage(fund, std::move(cursor), pageSize);
    });
    render();
}

const QList<QJsonObject> &ReceiptsListScreen::receipts() const
{
    return m_model->records();
}

QString ReceiptsListScreen::sourceNote() const
{
    // isVisibleTo() asks whether the note itself is hidden, so the answer is right even while the
    // page is not on screen. A failed further page is reported here too.
    return m_sourceNote->isVisibleTo(this) ? m_sourceNote->text() : QString();
}

void ReceiptsListScreen::setTab(int index)
{
    static const std::optional<Fund> funds[] = {std::nullopt, Fund::SchoolFees, Fund::Sdc,
                                                Fund::Gpf};
    // Out-of-range values fall on the nearest tab: -1 gives All, 7 gives GPF.
    const std::optional<Fund> fund = funds[std::clamp(index, 0, 3)];
    // When called from code, this emits currentChanged and re-enters setTab() before returning.
    // The inner call does the work; the outer one then finds the fund already set and stops at the
    // test below.
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);
    // An equal fund is not enough to stop: the model must also hold that fund, or a load must be
    // running.
    if (fund == m_fund && (m_loading || m_model->fund() == fund))
        return;
    m_fund = fund;
    // The whole list leaves nothing more to read, so the cursor is passed empty.
    if (m_whole)
        showListing(receiptsForTab(*m_whole, m_fund), {});
    else
        load();
}

QList<QJsonObject> ReceiptsListScreen::filteredReceipts() const
{
    // Nothing is filtered here, as the rows were narrowed before they reached the model. The list
    // is returned by value, so a caller's copy stays as it was after a reload.
    return m_model->records();
}

void ReceiptsListScreen::render()
{
    if (m_loading) {
        m_body->setCurrentIndex(0);
        return;
    }
    // No rows is not yet "no receipts": while further pages remain, the list page stays up.
    if (m_model->rowCount() == 0 && m_model->isComplete()) {
        static const char *labels[] = {"", "SSF", "SDC", "GPF"};
        const int tab = m_tabs->currentIndex();
        // Index 0 and QTabBar's -1 for no current tab both get the general text, so labels[] is
        // read only from 1 up.
        m_emptyText->setText(
            tab <= 0 ? QStringLiteral("No receipts yet")
                     : QStringLiteral("No %1 receipts found").arg(QLatin1String(labels[tab])));
        m_body->setCurrentIndex(1);
        return;
    }
    m_body->setCurrentIndex(2);
}

void ReceiptsListScreen::showReceiptDetail(const QJsonObject &receipt)
{
    if (Navigator *nav = navigator())
        nav->push(new ReceiptDetailScreen(m_api, receipt));
}

void ReceiptsListScreen::openAddReceipt()
{
    Navigator *nav = navigator();
    if (!nav || !m_receiptClient)
        return;
    // Both callbacks may run after this page is gone, hence the guarded pointer. If both ask for a
    // reload, the two loads overlap and the generation check keeps the later one.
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
