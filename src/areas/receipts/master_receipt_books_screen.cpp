/*
 * Shows the school's receipt books in one tab per fund, with totals, a period filter and a card
 * for each book. Each tab asks the server for its books and adds the payments still waiting on
 * this computer; when that read fails it cuts books from the receipt listing instead. Both ways
 * end in a render that picks one page of a stack: loading, empty, unavailable or the books. The
 * screen loads a tab the first time it is shown, reloads tabs already loaded after a full sync or
 * a session upgrade, and opens a clicked book's details, reading its server receipts first where
 * needed. The reads are coroutines, so each one checks that its widget still exists before
 * touching members again.
 */
#include "master_receipt_books_screen.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "areas/receipts/receipt_book_details_screen.h"
#include "core/log.h"
#include "core/receipts_list.h"
#include "net/api_service.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_sources.h"
#include "store/sync_manager.h"
#include "ui/app_bar.h"
#include "ui/glyphs.h"
#include "ui/list_page.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/spinner.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace korvane {

namespace {

// The wording and colour that set one fund apart. The label and caption make the tab's text, the
// title heads the summary band, the subtitle is repeated on the loading and empty pages, and the
// accent colours the spinner, band, chips and card hover border.
struct FundLook {
    QString label, caption, title, subtitle;
    QColor accent;
};

// Gpf leaves the switch and takes the final return, which also answers for a value outside the
// enum, so the function returns a look on every path. With no default label, a compiler can warn
// when a new fund is added and not handled here.
FundLook lookOf(Fund fund)
{
    switch (fund) {
    case Fund::SchoolFees:
        return {QStringLiteral("SFF"), QStringLiteral("Tuition & Levy"),
                QStringLiteral("SFF (School Fees Fund)"), QStringLiteral("Tuition & Levy Receipts"),
                QColor(tone::positive)};
    case Fund::Sdc:
        return {QStringLiteral("SDC"), QStringLiteral("Development"),
                QStringLiteral("SDC (School Development Committee)"),
                QStringLiteral("Special Levy Receipts"), QColor(tone::cautionBright)};
    case Fund::Gpf:
        break;
    }
    return {QStringLiteral("GPF"), QStringLiteral("General Fund"),
            QStringLiteral("GPF (General Purpose Fund)"),
            QStringLiteral("General Purpose Receipts"), QColor(tone::infoDeep)};
}

// Builds one number with its caption below. The given name goes on the value label, not on the
// wrapper, so the number itself can be found by object name. The text is white because the figures
// sit on the coloured band.
QWidget *figure(const QString &value, const QString &label, QWidget *parent, const QString &name)
{
    auto *w = new QWidget(parent);
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    auto *v = plainLabel(
        value, w,
        QStringLiteral("color: white; font-size: %1px; font-weight: 700;").arg(type::title.px));
    v->setObjectName(name);
    l->addWidget(v, 0, Qt::AlignCenter);
    l->addWidget(plainLabel(label, w, QStringLiteral("color: rgba(255,255,255,200);")), 0,
                 Qt::AlignCenter);
    return w;
}

} // namespace

// Builds the fixed pages and an empty scroll area; nothing is read until loadReceipts() is called.
// The book list is not built here because render() makes it anew from the current books.
ReceiptBookSeriesTab::ReceiptBookSeriesTab(ApiService &api, SyncManager *sync, Fund fund,
                                           Clock clock, QWidget *parent)
    : QWidget(parent), m_api(api), m_bookClient(api), m_sync(sync), m_fund(fund),
      m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("bookTab_") + fundKey(fund));
    const FundLook look = lookOf(fund);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // render() selects pages by number, so the order of the addWidget calls below matters: 0 is
    // loading, 1 empty, 2 unavailable and 3 the books. A page inserted between them would shift
    // the numbers there.
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    auto *loading = new QWidget(m_stack);
    auto *ll = new QVBoxLayout(loading);
    ll->addStretch();
    ll->addWidget(new Spinner(look.accent, 36, loading), 0, Qt::AlignCenter);
    ll->addWidget(
        plainLabel(QStringLiteral("Loading %1 Receipt Books...").arg(fundKey(fund).toUpper()),
                   loading, QStringLiteral("font-size: %1px;").arg(type::button.px)),
        0, Qt::AlignCenter);
    ll->addWidget(plainLabel(look.subtitle, loading, role::mutedText), 0, Qt::AlignCenter);
    ll->addStretch();
    m_stack->addWidget(loading);

    auto *empty = new QWidget(m_stack);
    empty->setObjectName(QStringLiteral("emptyBooks"));
    auto *el = new QVBoxLayout(empty);
    el->addStretch();
    el->addWidget(glyphLabel(Glyph::Receipt, QColor(tone::faint), 64, empty), 0, Qt::AlignCenter);
    el->addWidget(
        plainLabel(QStringLiteral("No %1 Receipts").arg(fundKey(fund).toUpper()), empty,
                   QStringLiteral("font-size: %1px; font-weight: 700;").arg(type::figure.px)),
        0, Qt::AlignCenter);
    el->addWidget(plainLabel(look.subtitle, empty, role::mutedText), 0, Qt::AlignCenter);
    el->addWidget(plainLabel(QStringLiteral("Receipt books will appear as receipts are issued"),
                             empty, QStringLiteral("color: %1;").arg(tone::faint.css())),
                  0, Qt::AlignCenter);
    auto *refresh = new QPushButton(QStringLiteral("Refresh Data"), empty);
    refresh->setObjectName(QStringLiteral("refreshDataButton"));
    refresh->setProperty("primary", true);
    el->addWidget(refresh, 0, Qt::AlignCenter);
    el->addStretch();
    m_stack->addWidget(empty);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle, and loadReceipts() shows its own outcome through render().
    connect(refresh, &QPushButton::clicked, this, [this] { loadReceipts(); });

    // Books cut from the waiting payments alone would show figures no one has.
    const LoadFailedState unavailable =
        loadFailedState(m_stack, QStringLiteral("Not available offline"));
    unavailable.widget->setObjectName(QStringLiteral("booksUnavailable"));
    // The title label is kept because cutFromListing() replaces its text with what the listing
    // says is missing, while the reason set below stays fixed.
    m_unavailableText = unavailable.widget->findChild<QLabel *>(QStringLiteral("loadFailedTitle"));
    unavailable.reason->setText(QStringLiteral("The books are read from the server; only the "
                                               "payments waiting on this computer are known."));
    m_stack->addWidget(unavailable.widget);
    connect(unavailable.retry, &QPushButton::clicked, this, [this] { loadReceipts(); });

    auto *scroll = new QScrollArea(m_stack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget(scroll);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(16, 16, 16, 16);
    m_contentLayout->setSpacing(10);
    scroll->setWidget(m_content);
    m_stack->addWidget(scroll);
}

// Reads the fund's books for the chosen period, showing the loading page meanwhile. Success clears
// whatever an earlier fallback left behind; failure hands over to cutFromListing(), which then
// does the rest, including the render.
QCoro::Task<void> ReceiptBookSeriesTab::loadReceipts()
{
    // The tab can be destroyed while the read is pending. The guarded pointer turns null then, and
    // the coroutine must return before it uses any member.
    QPointer<ReceiptBookSeriesTab> self(this);
    m_loading = true;
    // Set before the first wait and not taken back on failure, so it records that a load was
    // begun, not that one succeeded.
    m_loaded = true;
    render();
    // The server cuts its receipts into books and sums them; only the payments waiting here
    // are added to them on this computer.
    const QDateTime now = m_clock.now();
    // A period without a valid start gives a null date, which is how the client is asked for books
    // with no lower limit. The same moment is used again for the waiting payments, so a read that
    // runs past midnight does not judge the two by different days.
    const QDateTime start = periodStart(m_period, now);
    const QDate since = start.isValid() ? start.date() : QDate();
    const ApiResult<QList<ReceiptBook>> server = co_await m_bookClient.books(m_fund, since);
    if (!self)
        co_return;
    if (!server) {
        co_await cutFromListing();
        co_return;
    }
    QJsonArray waiting;
    for (const QJsonObject &r : waitingReceipts(m_api, m_sync))
        waiting.append(r);
    // The list is replaced before the waiting payments are added, so a reload starts from the
    // server's figures and does not count a waiting payment twice.
    m_books = *server;
    addWaitingToBooks(m_books, receiptsOfFund(waiting, m_fund, m_period, now), m_fund);
    // render() tests this flag before it looks at the books, so leaving it set after an earlier
    // failure would keep the new books hidden.
    m_unavailable = false;
    m_sourceNote.clear();
    m_loading = false;
    render();
}

// The fallback when the server's books cannot be read: the books are cut here from the receipt
// listing. If the listing reports something missing, the tab shows the unavailable page instead of
// partial figures; otherwise the listing's note appears in the summary band.
QCoro::Task<void> ReceiptBookSeriesTab::cutFromListing()
{
    QPointer<ReceiptBookSeriesTab> self(this);
    const ReceiptListing listing = co_await loadReceiptListing(m_api, m_sync);
    if (!self)
        co_return;
    m_unavailable = !listing.missing.isEmpty();
    m_sourceNote = receiptListingNote(listing);
    m_unavailableText->setText(listing.missing);
    QJsonArray records;
    for (const QJsonObject &r : listing.receipts)
        records.append(r);
    m_books = receiptBooksOfFund(records, m_fund, m_period, m_clock.now());
    m_loading = false;
    render();
}

// The period must be stored before the load begins, because loadReceipts() takes its start date
// from it. Clicking the chip that is already checked reads the books again.
void ReceiptBookSeriesTab::setPeriod(BookPeriod period)
{
    m_period = period;
    loadReceipts();
}

// Chooses the page from the current state. The order of the tests counts: loading hides old
// results, and unavailable comes before empty so that books which could not be read are not
// reported as "No Receipts". Only the books page is rebuilt, from nothing each time.
void ReceiptBookSeriesTab::render()
{
    if (m_loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (m_unavailable) {
        m_stack->setCurrentIndex(2);
        return;
    }
    if (m_books.isEmpty()) {
        m_stack->setCurrentIndex(1);
        return;
    }
    // takeAt() hands over the layout item but not its widget, so both need deleting. The widgets
    // go through deleteLater() because a click on one of these chips can lead here while its
    // signal is still being delivered. The stretch at the end has no widget, hence the test.
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const FundLook look = lookOf(m_fund);
    const BooksSummary summary = summariseBooks(m_books);
    auto *band = new QFrame(m_content);
    band->setObjectName(QStringLiteral("summaryBand"));
    // The place markers are filled by number, not by position: the first arg() is the radius for
    // %1 and the second the colour for %2, although %2 stands first in the text.
    band->setStyleSheet(QStringLiteral("QFrame#summaryBand { background: %2; border-radius: %1px; }"
                                       " QLabel { color: white; }")
                            .arg(radius::band)
                            .arg(look.accent.name()));
    auto *bl = new QVBoxLayout(band);
    bl->setContentsMargins(18, 14, 18, 14);
    QString subtitle = look.subtitle;
    if (m_period != BookPeriod::All)
        subtitle += QStringLiteral(" • ") + bookPeriodLabel(m_period);
    bl->addWidget(
        plainLabel(look.title, band,
                   QStringLiteral("font-size: %1px; font-weight: 700;").arg(type::heading.px)));
    bl->addWidget(plainLabel(subtitle, band));
    if (!m_sourceNote.isEmpty()) {
        auto *note = plainLabel(m_sourceNote, band, QStringLiteral("font-weight: 600;"));
        note->setObjectName(QStringLiteral("offlineCopyNote"));
        note->setWordWrap(true);
        bl->addWidget(note);
    }
    auto *figs = new QHBoxLayout;
    figs->addWidget(figure(QString::number(summary.books), QStringLiteral("Books"), band,
                           QStringLiteral("bookCount")));
    figs->addWidget(figure(QString::number(summary.receipts), QStringLiteral("Receipts"), band,
                           QStringLiteral("receiptCount")));
    figs->addWidget(figure(summary.total.display(), QStringLiteral("Total"), band,
                           QStringLiteral("booksTotal")));
    bl->addLayout(figs);
    m_contentLayout->addWidget(band);

    m_contentLayout->addWidget(plainLabel(QStringLiteral("Filter by Date Period"), m_content,
                                          QStringLiteral("font-weight: 600;")));
    auto *chips = new QWidget(m_content);
    auto *cl = new QHBoxLayout(chips);
    cl->setContentsMargins(0, 0, 0, 0);
    // A button group is exclusive by default, so checking one chip unchecks the others. The chips
    // are rebuilt with the page, which is why each takes its checked state from the stored period.
    auto *group = new QButtonGroup(chips);
    for (BookPeriod p : {BookPeriod::All, BookPeriod::Today, BookPeriod::Week, BookPeriod::Month,
                         BookPeriod::Year}) {
        auto *chip = new QPushButton(
            p == BookPeriod::All ? QStringLiteral("All Time") : bookPeriodLabel(p), chips);
        chip->setObjectName(QStringLiteral("period_") + bookPeriodKey(p));
        chip->setCheckable(true);
        chip->setChecked(p == m_period);
        // The theme's chip in the fund's colour.
        role::setRole(chip, role::chip);
        chip->setStyleSheet(QStringLiteral("QPushButton { border-color: %1; }"
                                           " QPushButton:checked { background: %1; }")
                                .arg(look.accent.name()));
        group->addButton(chip);
        cl->addWidget(chip);
        connect(chip, &QPushButton::clicked, this, [this, p] { setPeriod(p); });
    }
    cl->addStretch();
    m_contentLayout->addWidget(chips);
    for (const ReceiptBook &b : std::as_const(m_books))
        m_contentLayout->addWidget(bookCard(b, m_content));
    m_contentLayout->addStretch();
    m_stack->setCurrentIndex(3);
}

// Makes the whole card one button, so a click on it opens the book.
QWidget *ReceiptBookSeriesTab::bookCard(const ReceiptBook &book, QWidget *parent)
{
    auto *card = new QPushButton(parent);
    card->setObjectName(QStringLiteral("bookCard"));
    role::setRole(card, role::card);
    card->setStyleSheet(QStringLiteral("QPushButton#bookCard { text-align: left; }"
                                       " QPushButton#bookCard:hover { border-color: %1; }")
                            .arg(lookOf(m_fund).accent.name()));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(14, 10, 14, 10);
    auto *top = new QHBoxLayout;
    top->addWidget(plainLabel(QStringLiteral("📘"), card,
                              QStringLiteral("font-size: %1px;").arg(type::total.px)));
    auto *names = new QVBoxLayout;
    names->addWidget(
        plainLabel(QStringLiteral("Receipt Book #%1").arg(book.number), card,
                   QStringLiteral("font-weight: 700; font-size: %1px;").arg(type::button.px)));
    names->addWidget(
        plainLabel(book.firstReceiptNumber + QStringLiteral(" → ") + book.lastReceiptNumber, card,
                   role::subtleText));
    top->addLayout(names, 1);
    auto *right = new QVBoxLayout;
    auto *total =
        plainLabel(book.total.display(), card,
                   QStringLiteral("font-weight: 700; font-size: %1px;").arg(type::button.px));
    total->setObjectName(QStringLiteral("bookTotal"));
    right->addWidget(total, 0, Qt::AlignRight);
    right->addWidget(
        plainLabel(QStringLiteral("%1% used").arg(usedPercent(book)), card, role::mutedText), 0,
        Qt::AlignRight);
    top->addLayout(right);
    v->addLayout(top);
    auto *rule = new QFrame(card);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(tone::line.css()));
    v->addWidget(rule);
    auto *counts = new QHBoxLayout;
    counts->addWidget(plainLabel(QStringLiteral("%1  ✓ Used").arg(book.usedCount), card,
                                 QStringLiteral("color: %1;").arg(tone::positiveDeep.css())));
    counts->addWidget(plainLabel(QStringLiteral("%1  ✗ Voided").arg(book.voidedCount), card,
                                 QStringLiteral("color: %1;").arg(tone::caution.css())));
    counts->addWidget(plainLabel(QStringLiteral("%1  ⊗ Cancelled").arg(book.cancelledCount), card,
                                 QStringLiteral("color: %1;").arg(tone::negativeStrong.css())));
    v->addLayout(counts);
    // The label is created empty so that its own font can measure the text. A list of issuers
    // wider than 600 pixels is cut and ends in an ellipsis.
    auto *issuers = plainLabel(QString(), card, role::mutedText);
    issuers->setText(issuers->fontMetrics().elidedText(QStringLiteral("Issued by: ") + book.issuers,
                                                       Qt::ElideRight, 600));
    v->addWidget(issuers);
    // A push button takes its size from its own text and icon, not from a layout placed inside it.
    // Without this minimum the card would be squeezed to the height of an empty button.
    card->setMinimumHeight(v->sizeHint().height());
    // The handler holds its own copy of the book, since the tab's list is replaced on each load.
    connect(card, &QPushButton::clicked, this, [this, book] { emit bookOpened(book); });
    return card;
}

MasterReceiptBooksScreen::MasterReceiptBooksScreen(ApiService &api, SyncManager *sync, Clock clock,
                                                   OfflineFirstSyncService *background,
                                                   QWidget *parent)
    : Page(QStringLiteral("Master Receipt Books"), parent), m_api(api), m_bookClient(api),
      m_background(background)
{
    setObjectName(QStringLiteral("masterReceiptBooksScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new AppBar(title(), this));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("fundTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(true);
    for (Fund f : allFunds) {
        auto *tab = new ReceiptBookSeriesTab(api, sync, f, clock, m_tabs);
        const FundLook look = lookOf(f);
        // For example "SFF · Tuition & Levy" is passed as "SFF · Tuition && Levy" and is drawn
        // with a single "&".
        m_tabs->addTab(tab, glyphIcon(Glyph::Book, QColor(tone::brand)),
                       // "&" would be taken as a shortcut marker.
                       QString(look.label + QStringLiteral(" · ") + look.caption)
                           .replace(QLatin1Char('&'), QStringLiteral("&&")));
        // Kept in the same order as the tab widget's pages, so loadTab() can use a page index
        // directly as a position in this list.
        m_fundTabs << tab;
        connect(tab, &ReceiptBookSeriesTab::bookOpened, this,
                &MasterReceiptBooksScreen::openBookDetails);
    }
    // The tab change is connected only after the tabs are added, because adding the first one
    // already makes it current and emits the signal. Connected earlier, it would start a read
    // during construction instead of in beginLoading().
    outer->addWidget(m_tabs, 1);
    // Each tab loads when first shown and keeps its state afterwards.
    connect(m_tabs, &QTabWidget::currentChanged, this, &MasterReceiptBooksScreen::loadTab);
}

// Connects the events that make the shown figures stale, then loads the current tab, whose
// selection was not reported through the tab change signal. The background service is optional;
// without it only a session upgrade reloads the tabs.
void MasterReceiptBooksScreen::beginLoading()
{
    if (m_background)
        connect(m_background, &OfflineFirstSyncService::fullSyncFinished, this,
                &MasterReceiptBooksScreen::reloadLoadedTabs);
    connect(&m_api, &ApiService::sessionUpgraded, this,
            &MasterReceiptBooksScreen::reloadLoadedTabs);
    loadTab(m_tabs->currentIndex());
}

// Skips tabs never shown, which will read fresh data when first opened, and tabs with a read still
// running, so no second read is started beside it.
void MasterReceiptBooksScreen::reloadLoadedTabs()
{
    for (ReceiptBookSeriesTab *tab : std::as_const(m_fundTabs)) {
        if (tab->hasLoaded() && !tab->isLoading())
            tab->loadReceipts();
    }
}

// An index outside the list, such as the -1 Qt reports when no tab is current, yields a null
// pointer and does nothing.
void MasterReceiptBooksScreen::loadTab(int index)
{
    if (auto *tab = m_fundTabs.value(index); tab && !tab->hasLoaded())
        tab->loadReceipts();
}

// Uses the enum's number as the position, so the values of Fund must count from zero in the order
// of allFunds. A value outside the list gives null.
ReceiptBookSeriesTab *MasterReceiptBooksScreen::tab(Fund fund) const
{
    return m_fundTabs.value(int(fund));
}

// Opens the details page for a book, first fetching the receipts the server holds for it. The book
// is taken by value so the coroutine keeps its own copy across the wait; with onServer at zero the
// receipts it already carries are used as they are.
QCoro::Task<void> MasterReceiptBooksScreen::openBookDetails(ReceiptBook book)
{
    QPointer self(this);
    // A second click while a read is pending is ignored, so two quick clicks do not push two
    // pages.
    if (m_opening)
        co_return;
    if (book.onServer > 0) {
        m_opening = true;
        const ApiResult<QList<QJsonObject>> read = co_await m_bookClient.bookReceipts(book);
        if (!self)
            co_return;
        // Cleared before the result is tested, so after a failed read the user can try the book
        // again.
        m_opening = false;
        if (!read) {
            showToast(QStringLiteral("Could not load the book's receipts: ") + read.error,
                      ToastKind::Error);
            co_return;
        }
        // The server's receipts in number order, then the waiting ones the book ends with.
        book.receipts = *read + book.receipts;
        // The fetched receipts are now in the book itself. With three read and two waiting, the
        // page gets five receipts and a count of zero left on the server.
        book.onServer = 0;
    }
    if (Navigator *nav = navigator())
        nav->push(new ReceiptBookDetailsScreen(m_api, book));
}

} // namespace korvane
