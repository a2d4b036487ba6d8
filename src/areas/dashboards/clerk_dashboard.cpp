/*
 * Builds the clerk's landing page and keeps its figures current. The constructor lays out the
 * widgets once; after that three separate reads (recent receipts, outstanding balances, today's
 * receipts) store their results in members and call the matching render method. A fourth request
 * fills nothing and merely decides how long the spinner covers the column. Reads overlap freely,
 * so a finished one first checks that no newer read of its kind has replaced it. Change signals go
 * through refreshSoon(), which merges bursts and puts the reload off while another page covers
 * this one. Other pages open through the navigator, from factories handed in beforehand, and only
 * while this page is on top.
 */
#include "clerk_dashboard.h"

#include "ui/field_icons.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "core/funds.h"
#include "core/receipt_voids.h"
#include "core/roles.h"
#include "net/api_service.h"
#include "store/offline_first_sync_service.h"
#include "store/receipt_client.h"
#include "ui/activator.h"
#include "ui/damaged_files_notice.h"
#include "ui/dashboard_header.h"
#include "ui/glyphs.h"
#include "ui/navigator.h"
#include "ui/offline_banner.h"
#include "ui/plain_label.h"
#include "ui/sign_out.h"
#include "ui/spinner.h"
#include "ui/sync_now_bar.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Stands in for an amount until a read has succeeded, so that an unread figure can't be mistaken
// for a real zero. The offline banner's text spells out the same dash, so change both together.
const QString unknownFigure = QStringLiteral("—");

// The colour of a collection tile, by its fee type code.
tone::Tone tileColour(const QString &code)
{
    if (code == feecodes::levy)
        return tone::positiveBright;
    if (code == feecodes::gpf)
        return tone::cautionLight;
    if (code == feecodes::specialLevy)
        return tone::accent;
    // Any code not named above ends here, so a tile added to collectionTiles() still gets a colour
    // without a change to this function.
    return tone::action;
}

// The 10 px margin adds to the content column's spacing of 12, so a heading stands further from
// the section above it than from its own.
QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    QLabel *l =
        plainLabel(text, parent, QStringLiteral("margin-top: 10px; background: transparent;"));
    role::setRole(l, role::sectionTitle);
    return l;
}

// Draws the three-bar glyph by hand: bars 18 wide and 2.5 high at y 5, 11 and 17 on a 24 by 24
// pixmap, which leaves 3 free at either side.
QIcon menuIcon()
{
    QPixmap pm(24, 24);
    // A new pixmap's contents are undefined, so it has to be cleared before the bars are painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    constexpr qreal barEnd = 1.2; // the bars' round ends, part of the glyph's drawing
    for (int y : {5, 11, 17})
        p.drawRoundedRect(QRectF(3, y, 18, 2.5), barEnd, barEnd);
    return QIcon(pm);
}

} // namespace

// receipts and background may both be null: receiptClient() then makes a client of its own, and
// the sync bar and the background's finish signal are left out. The order below matters, because
// the commands and render calls at the end use widgets that buildContent() and buildDrawer()
// create.
ClerkDashboard::ClerkDashboard(ApiService &api, ReceiptClient *receipts, SyncManager *syncManager,
                               OfflineFirstSyncService *background, QWidget *parent)
    : Page(QStringLiteral("Clerk Dashboard"), parent), m_api(api), m_receipts(receipts),
      m_sync(syncManager), m_background(background)
{
    setObjectName(QStringLiteral("clerkDashboard"));
    // arg() fills the lowest-numbered marker left, whatever its place in the text. The nine single
    // calls fill %1 to %9 with sizes, and the last call fills %10 to %17 with colours in its
    // argument order, so a new size in between means renumbering the colours. The big buttons
    // carry a transparent 3 px border at rest so that the focus border doesn't change their size.
    setStyleSheet(
        QStringLiteral(
            "QWidget#clerkMain, QWidget#clerkContent, QWidget#clerkColumn { background: %10; }"
            "QFrame[role=\"dashboardCard\"]:focus { border: 2px solid %11; }"
            "QLineEdit#clerkSearch { background: white; border: 1px solid %13; border-radius: %1px;"
            " padding: 10px 12px; font-size: %2px; }"
            "QPushButton[bigAction=\"true\"] { color: white; border: 3px solid transparent; "
            "border-radius: %3px;"
            " padding: 22px 16px; font-size: %4px; font-weight: 700; }"
            "QPushButton[bigAction=\"true\"]:focus { border: 3px solid %14; }"
            "QPushButton[moreAction=\"true\"] { background: white; color: %15; border: 1px solid "
            "%12;"
            " border-radius: %5px; padding: 16px 10px; font-size: %6px; font-weight: 600; }"
            "QPushButton[moreAction=\"true\"]:hover { background: %16; }"
            "QPushButton[moreAction=\"true\"]:focus { border: 2px solid %11; }"
            "QPushButton#newReceiptFab { background: %11; color: white; border: none;"
            " border-radius: %7px; padding: 0 22px; font-size: %8px; font-weight: 700; }"
            "QPushButton#newReceiptFab:focus { border: 3px solid %14; }"
            "QFrame#recentRow:focus { background: %17; }"
            "QWidget#clerkDrawer { background: white; }"
            "QPushButton[drawerItem=\"true\"] { background: transparent; border: none; text-align: "
            "left;"
            " padding: 10px 18px; font-size: %9px; color: %15; }"
            "QPushButton[drawerItem=\"true\"]:hover, QPushButton[drawerItem=\"true\"]:focus {"
            " background: %17; }"
            "QWidget#drawerBackdrop { background: rgba(0, 0, 0, 90); }")
            .arg(radius::band)
            .arg(type::body.px)
            .arg(radius::sheet)
            .arg(type::figure.px)
            .arg(radius::panel)
            .arg(type::body.px)
            .arg(radius::tallPill)
            .arg(type::button.px)
            .arg(type::body.px)
            .arg(tone::dashboardWash.css(), tone::action.css(), tone::dashboardLine.css(),
                 tone::searchLine.css(), tone::focusRing.css(), tone::systemInk.css(),
                 tone::tileHover.css(), tone::rowFocus.css()));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(new DamagedFilesNotice(this));
    // Merges bursts: starting a running timer restarts it, so several refreshSoon() calls within
    // one turn of the event loop end in a single reload.
    m_refreshSoon = new QTimer(this);
    m_refreshSoon->setSingleShot(true);
    m_refreshSoon->setInterval(0);
    // A covered page reads nothing now; it notes that its figures are out of date, and
    // returnedTo() makes up for it.
    connect(m_refreshSoon, &QTimer::timeout, this, [this] {
        if (isShown())
            reloadFigures();
        else
            m_staleWhileHidden = true;
    });
    // Without a background service there is nothing to sync by hand, so the bar is not built.
    if (background) {
        auto *syncBar = new SyncNowBar(*background, this);
        connect(syncBar, &SyncNowBar::synced, this, &ClerkDashboard::refreshSoon);
        root->addWidget(syncBar);
    }

    m_main = new QStackedWidget(this);
    m_main->setObjectName(QStringLiteral("clerkMain"));
    auto *spinnerPage = new QWidget(m_main);
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    auto *spinner = new Spinner(QColor(tone::action), 40, spinnerPage);
    spinner->setObjectName(QStringLiteral("clerkSpinner"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    // The order fixes the indexes loadSummary() switches between: 0 is the spinner, 1 the content.
    m_main->addWidget(spinnerPage);
    m_main->addWidget(buildContent(m_main));
    root->addWidget(m_main, 1);

    // Belongs to the page and to no layout, so that it can float over the scrolling content;
    // placeOverlays() positions it.
    m_fab =
        new QPushButton(glyphIcon(Glyph::Plus, Qt::white, 20), QStringLiteral("New Receipt"), this);
    m_fab->setObjectName(QStringLiteral("newReceiptFab"));
    m_fab->setIconSize(QSize(20, 20));
    m_fab->setFixedHeight(48);
    m_fab->setCursor(Qt::PointingHandCursor);
    m_fab->setToolTip(QStringLiteral("New Receipt (Ctrl+N)"));
    connect(m_fab, &QPushButton::clicked, this, &ClerkDashboard::openNewReceipt);
    activateOnEnter(m_fab);

    // Covers the whole page while the drawer is open, so a click beside the drawer closes it
    // instead of reaching what lies underneath.
    m_backdrop = new QWidget(this);
    m_backdrop->setObjectName(QStringLiteral("drawerBackdrop"));
    m_backdrop->setAttribute(Qt::WA_StyledBackground);
    new Activator(m_backdrop, [this] { setDrawerOpen(false); });
    // Set after the Activator is attached so that this setting stands: the backdrop takes clicks
    // but is no Tab stop. From the keyboard, Escape closes the drawer.
    m_backdrop->setFocusPolicy(Qt::NoFocus);
    m_backdrop->hide();
    m_drawer = buildDrawer();
    // Hidden explicitly, since a child would otherwise appear together with the page.
    // isDrawerOpen() reads this same flag.
    m_drawer->hide();

    // A busy counter works from the keyboard.
    addCommand(PageCommand::New, [this] {
        openNewReceipt();
    })->setText(QStringLiteral("&New Receipt"));
    addCommand(PageCommand::Refresh, [this] { refresh(); });
    addFindCommand(m_search);
    addCommand(PageCommand::SignOut, [this] { logout(); });
    // The window's Go menu: the drawer's places ("Dashboard" is this page itself).
    addDestination(QStringLiteral("Dashboard"), [] {});
    addDestination(QStringLiteral("New Receipt"), [this] { openNewReceipt(); });
    addDestination(QStringLiteral("All Receipts"), [this] { openReceiptsList(); });
    addDestination(QStringLiteral("Master Receipt Books"), [this] { openReceiptBooks(); });
    addDestination(QStringLiteral("Outstanding Fees"), [this] { openOutstanding(); });
    addDestination(QStringLiteral("Search Students"), [this] { openStudents(); });
    addDestination(QStringLiteral("Upload Bank Slip"), [this] { openUploadSlip(); });
    addDestination(QStringLiteral("Close my day"), [this] { openCloseDay(); });
    // With the drawer already closed this changes nothing, so it needs no check of its own.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { setDrawerOpen(false); });

    // Paints the state before any read, so that labels created with empty text don't stay blank
    // until the first answer arrives.
    renderCollections();
    renderOutstanding();
    renderRecent();
    renderOfflineBanner();
    // The tiles were created without being put into their grids; this first call places them.
    layoutTiles();
}

// Defaulted here rather than in the class because deleting the owned ReceiptClient needs its
// complete type.
ClerkDashboard::~ClerkDashboard() = default;

// Prefers the client given at construction. Without one it makes its own on first use and keeps
// it, so later calls return the same object, which lives as long as the page.
ReceiptClient &ClerkDashboard::receiptClient()
{
    if (m_receipts)
        return *m_receipts;
    if (!m_ownReceipts)
        m_ownReceipts = std::make_unique<ReceiptClient>(m_api);
    return *m_ownReceipts;
}

QWidget *ClerkDashboard::buildHeader()
{
    auto *header =
        new DashboardHeader(DashboardHeader::Look::Band, QStringLiteral("Clerk Dashboard"), this);
    header->setObjectName(QStringLiteral("clerkHeader"));
    header->title()->setObjectName(QStringLiteral("clerkTitle"));
    header->addMenuButton(menuIcon(), QStringLiteral("Menu"))
        ->setObjectName(QStringLiteral("clerkMenuButton"));
    connect(header, &DashboardHeader::menuRequested, this, [this] { setDrawerOpen(true); });
    // Uses the API's clock, the same one that picks the day in calculateTodayCollections(). Day
    // and month carry no leading zero: the fifth of March starts with 5/3.
    header->addSubtitle(m_api.clock().now().date().toString(QStringLiteral("d/M/yyyy")))
        ->setObjectName(QStringLiteral("clerkDate"));
    header->addRefreshButton(QStringLiteral("Refresh (F5)"))
        ->setObjectName(QStringLiteral("clerkRefresh"));
    connect(header, &DashboardHeader::refreshRequested, this, [this] { refresh(); });
    return header;
}

// Builds the sliding menu as a child of the page outside its layout; placeOverlays() gives it the
// page's full height and the width of 280 fixed here.
QWidget *ClerkDashboard::buildDrawer()
{
    auto *drawer = new QWidget(this);
    drawer->setObjectName(QStringLiteral("clerkDrawer"));
    drawer->setAttribute(Qt::WA_StyledBackground);
    drawer->setFixedWidth(280);
    auto *column = new QVBoxLayout(drawer);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);

    auto *head = new QFrame(drawer);
    head->setObjectName(QStringLiteral("drawerHead"));
    head->setStyleSheet(QStringLiteral("QFrame#drawerHead { background: qlineargradient(x1:0, y1:0,"
                                       " x2:1, y2:1, stop:0 %1, stop:1 %2); }"
                                       "QLabel { color: white; background: transparent; }")
                            .arg(tone::action.css(), tone::actionGlow.css()));
    auto *headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(20, 24, 20, 18);
    headColumn->addWidget(glyphLabel(Glyph::People, Qt::white, 40, head));
    headColumn->addWidget(
        plainLabel(QStringLiteral("Clerk"), head,
                   QStringLiteral("font-size: %1px; font-weight: 700;").arg(type::figure.px)));
    headColumn->addWidget(plainLabel(QStringLiteral("Welcome back"), head,
                                     QStringLiteral("font-size: %1px;").arg(type::detail.px)));
    column->addWidget(head);

    // Adds one menu entry. The captured pointers are copies, and the click handler keeps its own
    // copy of the action, because both the locals and this lambda are gone by the time a click
    // arrives.
    auto item = [this, drawer, column](const QString &text, Glyph glyph,
                                       std::function<void()> action,
                                       const QColor &colour = QColor(tone::tileInk)) {
        auto *b = new QPushButton(glyphIcon(glyph, colour, 20), text, drawer);
        // setDrawerOpen() looks up "drawer:Dashboard" by this name, so renaming that entry would
        // lose the focus on opening.
        b->setObjectName(QStringLiteral("drawer:") + text);
        b->setProperty("drawerItem", true);
        activateOnEnter(b);
        b->setIconSize(QSize(20, 20));
        b->setCursor(Qt::PointingHandCursor);
        // The page's style sheet already colours ordinary entries; a sheet of its own is set only
        // for a different colour, as for "Logout".
        if (colour != QColor(tone::tileInk))
            b->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
        // The drawer closes before the action runs, so it isn't still open when the clerk comes
        // back from the page just opened.
        connect(b, &QPushButton::clicked, this, [this, action] {
            setDrawerOpen(false);
            action();
        });
        column->addWidget(b);
    };
    auto divider = [drawer, column] {
        auto *line = new QFrame(drawer);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(tone::line.css()));
        column->addSpacing(6);
        column->addWidget(line);
        column->addSpacing(6);
    };
    auto heading = [drawer, column](const QString &text) {
        // Markers go by number, not by position: the first arg() is the font size for %1, although
        // %2, the colour, comes earlier in the text. Many of the styles below are written this
        // way.
        column->addWidget(plainLabel(text, drawer,
                                     QStringLiteral("color: %2; font-size: %1px;"
                                                    " font-weight: 700; padding: 6px 18px;")
                                         .arg(type::caption.px)
                                         .arg(tone::systemGrey.css())));
    };

    column->addSpacing(8);
    // This page is already the one on show, so the entry reloads it; the same label in the Go menu
    // does nothing.
    item(QStringLiteral("Dashboard"), Glyph::Dashboard, [this] { refresh(); });
    divider();
    heading(QStringLiteral("MAIN ACTIONS"));
    item(QStringLiteral("All Receipts"), Glyph::Receipt, [this] { openReceiptsList(); });
    item(QStringLiteral("Master Receipt Books"), Glyph::Book, [this] { openReceiptBooks(); });
    item(QStringLiteral("Outstanding Fees"), Glyph::Warning, [this] { openOutstanding(); });
    divider();
    heading(QStringLiteral("TOOLS"));
    item(QStringLiteral("Search Students"), Glyph::Search, [this] { openStudents(); });
    item(QStringLiteral("Upload Bank Slip"), Glyph::Upload, [this] { openUploadSlip(); });
    item(QStringLiteral("Close my day"), Glyph::Wallet, [this] { openCloseDay(); });
    // Takes up the spare height, which pushes "Logout" to the foot of the drawer, away from the
    // everyday entries.
    column->addStretch(1);
    divider();
    item(
        QStringLiteral("Logout"), Glyph::Logout, [this] { logout(); }, QColor(tone::negativeAlert));
    return drawer;
}

// Builds the scrolling column from top to bottom and stores the labels, grids and stacks that the
// render methods fill later. It has to run before addFindCommand() and the render calls in the
// constructor, which use those members.
QWidget *ClerkDashboard::buildContent(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("clerkScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content takes the width of the viewport, so the column narrows with the window and the
    // page scrolls down when it is too tall.
    scroll->setWidgetResizable(true);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("clerkContent"));
    auto *centre = new QHBoxLayout(content);
    // The 88 at the foot is the button's height of 48, its 24 from the page's edge, and 16 left
    // clear.
    centre->setContentsMargins(20, 16, 20, 88); // room below for the floating button
    auto *columnWidget = new QWidget(content);
    columnWidget->setObjectName(QStringLiteral("clerkColumn"));
    // Past 1400 the column stops growing and the stretches on both sides share the rest, which
    // keeps it centred on a wide window.
    columnWidget->setMaximumWidth(1400);
    centre->addStretch(0);
    centre->addWidget(columnWidget, 1);
    centre->addStretch(0);
    auto *column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    scroll->setWidget(content);

    // Offline notice: figures the server did not give are marked, never shown as $0.00.
    const OfflineBanner banner = makeOfflineBanner(
        columnWidget, QStringLiteral("clerkOfflineBanner"), QStringLiteral("clerkOfflineText"));
    m_offlineBanner = banner.frame;
    m_offlineText = banner.text;
    column->addWidget(m_offlineBanner);

    // 1. Quick search.
    m_search = new QLineEdit(columnWidget);
    m_search->setObjectName(QStringLiteral("clerkSearch"));
    m_search->setPlaceholderText(QStringLiteral("Quick search students..."));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(glyphIcon(Glyph::Search, QColor(tone::systemGrey), 18),
                        QLineEdit::LeadingPosition);
    m_search->setAccessibleName(QStringLiteral("Quick search students"));
    nameFieldIcons(m_search, QStringLiteral("Search"));
    // Return hands the trimmed text to the student register: " ana " searches for "ana", and a
    // field of blanks opens nothing.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        const QString text = m_search->text().trimmed();
        if (!text.isEmpty())
            openStudents(text);
    });
    column->addWidget(m_search);

    // 2. The two large actions.
    auto *actions = new QHBoxLayout;
    actions->setSpacing(14);
    // The bigAction property picks the shared style from the page's sheet; the button's own sheet
    // adds just the background colour that differs between the two.
    auto bigAction = [columnWidget](const QString &text, Glyph glyph, tone::Tone colour,
                                    const QString &name) {
        auto *b = new QPushButton(glyphIcon(glyph, Qt::white, 30), text, columnWidget);
        b->setObjectName(name);
        b->setProperty("bigAction", true);
        b->setIconSize(QSize(30, 30));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("background: %1;").arg(colour.css()));
        activateOnEnter(b);
        return b;
    };
    // loadSummary() finds this button by its object name to give it the focus on the first load.
    QPushButton *newReceipt = bigAction(QStringLiteral("New Receipt"), Glyph::Plus, tone::action,
                                        QStringLiteral("newReceiptTile"));
    newReceipt->setToolTip(QStringLiteral("Ctrl+N"));
    connect(newReceipt, &QPushButton::clicked, this, &ClerkDashboard::openNewReceipt);
    QPushButton *viewAll = bigAction(QStringLiteral("View All Receipts"), Glyph::Receipt,
                                     tone::positiveBright, QStringLiteral("viewAllReceiptsTile"));
    connect(viewAll, &QPushButton::clicked, this, &ClerkDashboard::openReceiptsList);
    actions->addWidget(newReceipt, 1);
    actions->addWidget(viewAll, 1);
    column->addLayout(actions);

    // 3. Today's collections.
    column->addWidget(sectionTitle(QStringLiteral("Today's Collections"), columnWidget));
    m_collectionGrid = new QGridLayout;
    m_collectionGrid->setSpacing(12);
    // The tiles and their figures come from the same collectionTiles() list that
    // renderCollections() walks, so the two can't drift apart. A tile is only collected here;
    // layoutTiles() puts it into the grid.
    for (const CollectionTile &t : collectionTiles()) {
        auto *tile = new QFrame(columnWidget);
        role::setRole(tile, role::dashboardCard);
        tile->setObjectName(QStringLiteral("collectionTile:") + t.code);
        tile->setMinimumHeight(104);
        auto *tc = new QVBoxLayout(tile);
        tc->setContentsMargins(16, 12, 16, 12);
        auto *top = new QHBoxLayout;
        top->addWidget(plainLabel(t.label, tile,
                                  QStringLiteral("color: %1; font-weight: 600; border: none;")
                                      .arg(tone::tileInk.css())),
                       1);
        const tone::Tone ink = tileColour(t.code);
        const QColor colour(ink);
        // The pill's background is the tile's own colour at an alpha of 30 out of 255, about 12
        // percent, so it follows tileColour() without a second table of washes.
        top->addWidget(
            plainLabel(QStringLiteral("Today"), tile,
                       QStringLiteral("color: %3; background: rgba(%4, %5, %6, 30); border: none;"
                                      " border-radius: %1px; padding: 2px 8px; font-size: %2px;"
                                      " font-weight: 700;")
                           .arg(radius::tile)
                           .arg(type::small.px)
                           .arg(colour.name())
                           .arg(colour.red())
                           .arg(colour.green())
                           .arg(colour.blue())));
        tc->addLayout(top);
        tc->addStretch(1);
        // Starts empty and is found again by its object name, "collection:" plus the code;
        // renderCollections() depends on that exact form.
        tc->addWidget(
            plainLabel(QString(), tile,
                       QStringLiteral("color: %2; font-size: %1px; font-weight: 800; border: none;")
                           .arg(type::stat.px)
                           .arg(ink.css()),
                       QStringLiteral("collection:") + t.code));
        m_collectionTiles.append(tile);
    }
    column->addLayout(m_collectionGrid);
    m_uncountedNote = plainLabel(QString(), columnWidget,
                                 QStringLiteral("color: %1;").arg(tone::cautionDeep.css()),
                                 QStringLiteral("uncountedNote"));
    m_uncountedNote->setWordWrap(true);
    column->addWidget(m_uncountedNote);
    m_foreignCollections =
        plainLabel(QString(), columnWidget,
                   QStringLiteral("color: %1; font-weight: 600;").arg(tone::ink.css()),
                   QStringLiteral("foreignCollections"));
    m_foreignCollections->setWordWrap(true);
    m_foreignCollections->hide();
    column->addWidget(m_foreignCollections);

    // 4. Financial overview.
    column->addWidget(sectionTitle(QStringLiteral("Financial Overview"), columnWidget));
    auto *card = new QFrame(columnWidget);
    card->setObjectName(QStringLiteral("outstandingCard"));
    role::setRole(card, role::dashboardCard);
    // Makes the whole card the target, not just its chevron.
    new Activator(card, [this] { openOutstanding(); });
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(18, 14, 18, 14);
    cardRow->setSpacing(14);
    auto *warnBox = glyphLabel(Glyph::Warning, QColor(tone::cautionLight), 30, card);
    warnBox->setStyleSheet(QStringLiteral("border: none;"));
    cardRow->addWidget(warnBox);
    auto *cardText = new QVBoxLayout;
    cardText->setSpacing(2);
    cardText->addWidget(plainLabel(
        QStringLiteral("Outstanding Balances"), card,
        QStringLiteral("color: %1; font-weight: 600; border: none;").arg(tone::tileInk.css())));
    m_outstandingValue =
        plainLabel(QString(), card,
                   QStringLiteral("color: %2; font-size: %1px; font-weight: 800; border: none;")
                       .arg(type::total.px)
                       .arg(tone::caution.css()),
                   QStringLiteral("outstandingValue"));
    cardText->addWidget(m_outstandingValue);
    m_outstandingNote = plainLabel(QString(), card,
                                   QStringLiteral("color: %2; font-size: %1px; border: none;")
                                       .arg(type::caption.px)
                                       .arg(tone::cautionDeep.css()),
                                   QStringLiteral("outstandingNote"));
    m_outstandingNote->setWordWrap(true);
    cardText->addWidget(m_outstandingNote);
    cardRow->addLayout(cardText, 1);
    auto *chevron = glyphLabel(Glyph::ChevronRight, QColor(tone::faint), 20, card);
    chevron->setStyleSheet(QStringLiteral("border: none;"));
    cardRow->addWidget(chevron);
    column->addWidget(card);

    // 5. Recent receipts.
    column->addWidget(sectionTitle(QStringLiteral("Recent Receipts"), columnWidget));
    auto *recentCard = new QFrame(columnWidget);
    recentCard->setObjectName(QStringLiteral("recentCard"));
    role::setRole(recentCard, role::dashboardCard);
    auto *recentColumn = new QVBoxLayout(recentCard);
    recentColumn->setContentsMargins(0, 6, 0, 6);
    m_recentStack = new QStackedWidget(recentCard);
    m_recentStack->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto *loadingPage = new QWidget(m_recentStack);
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(new Spinner(QColor(tone::action), 28, loadingPage), 0,
                             Qt::AlignCenter);
    m_recentEmpty =
        plainLabel(QString(), m_recentStack,
                   QStringLiteral("color: %1; padding: 24px;").arg(tone::systemGrey.css()),
                   QStringLiteral("recentEmpty"));
    m_recentEmpty->setAlignment(Qt::AlignCenter);
    m_recentEmpty->setWordWrap(true);
    auto *tablePage = new QWidget(m_recentStack);
    tablePage->setObjectName(QStringLiteral("recentTable"));
    m_recentRows = new QVBoxLayout(tablePage);
    m_recentRows->setContentsMargins(0, 0, 0, 0);
    m_recentRows->setSpacing(0);
    // The order gives renderRecent() its indexes: 0 loading, 1 the message for an empty list, 2
    // the table.
    m_recentStack->addWidget(loadingPage);
    m_recentStack->addWidget(m_recentEmpty);
    m_recentStack->addWidget(tablePage);
    recentColumn->addWidget(m_recentStack);
    column->addWidget(recentCard);

    // 6. More actions.
    column->addWidget(sectionTitle(QStringLiteral("More Actions"), columnWidget));
    m_moreGrid = new QGridLayout;
    m_moreGrid->setSpacing(12);
    // The member pointer type takes functions without arguments that return void. It therefore
    // selects the plain openStudents() from the two overloads, and refresh(), which returns a
    // task, can't be listed: a null action stands for it.
    const struct {
        const char *text;
        Glyph glyph;
        tone::Tone colour;
        void (ClerkDashboard::*action)();
    } more[] = {
        {"Receipt Books", Glyph::Book, tone::action, &ClerkDashboard::openReceiptBooks},
        {"Upload Slip", Glyph::Upload, tone::positiveBright, &ClerkDashboard::openUploadSlip},
        {"Find Student", Glyph::Search, tone::cautionLight, &ClerkDashboard::openStudents},
        {"Close my day", Glyph::Wallet, tone::brand, &ClerkDashboard::openCloseDay},
        {"Refresh Data", Glyph::Refresh, tone::accent, nullptr},
    };
    for (const auto &m : more) {
        auto *b = new QPushButton(glyphIcon(m.glyph, QColor(m.colour), 22), QLatin1String(m.text),
                                  columnWidget);
        b->setObjectName(QStringLiteral("more:") + QLatin1String(m.text));
        b->setProperty("moreAction", true);
        activateOnEnter(b);
        b->setIconSize(QSize(22, 22));
        b->setCursor(Qt::PointingHandCursor);
        // Copied because the table is a local array that no longer exists when the button is
        // clicked.
        const auto action = m.action;
        connect(b, &QPushButton::clicked, this, [this, action] {
            if (action)
                (this->*action)();
            else
                refresh();
        });
        m_moreTiles.append(b);
    }
    column->addLayout(m_moreGrid);
    column->addStretch(1);
    return scroll;
}

// Connects the signals that make the figures out of date; the first load itself is left to
// showEvent(). Both signals go through refreshSoon(), so a finished sync and a session upgrade in
// the same turn cause one reload.
void ClerkDashboard::beginLoading()
{
    // Payments sent by the background sync change today's figures and the recent list.
    if (m_background)
        connect(m_background, &OfflineFirstSyncService::fullSyncFinished, this,
                &ClerkDashboard::refreshSoon);
    // Figures read meanwhile under a local sign-in were the offline ones.
    connect(&m_api, &ApiService::sessionUpgraded, this, &ClerkDashboard::refreshSoon);
}

void ClerkDashboard::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    placeOverlays();
    // The first showing starts the first load. refresh() sets the same flag, so a refresh asked
    // for before the page appears isn't repeated here, and later showings don't reload by
    // themselves.
    if (!m_started) {
        m_started = true;
        // The task is not awaited: a QCoro task runs at once up to its first wait and then
        // continues on its own.
        refresh();
    }
}

void ClerkDashboard::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    layoutTiles();
    placeOverlays();
}

// Positions the three widgets that no layout manages, so it has to run on each change of size and
// when the drawer opens.
void ClerkDashboard::placeOverlays()
{
    m_fab->adjustSize();
    // Keeps the button 24 from the right and bottom edges. On a page 1000 by 700 with a button 160
    // wide, that is x 816 and y 628.
    m_fab->move(width() - m_fab->width() - 24, height() - m_fab->height() - 24);
    m_fab->raise();
    m_backdrop->setGeometry(rect());
    m_drawer->setGeometry(0, 0, m_drawer->width(), height());
    // The order of raising is the stacking order: the button, then the backdrop over it, then the
    // drawer on top. Raising the button last would leave it clickable while the drawer is open.
    if (isDrawerOpen()) {
        m_backdrop->raise();
        m_drawer->raise();
    }
}

void ClerkDashboard::layoutTiles()
{
    // Four in a row on a wide window, two on a narrow one.
    const int columns = width() > 900 ? 4 : 2;
    // Resizing calls this constantly, but tiles move only when the column count changes: at a
    // width of 900 there are two columns, from 901 four.
    if (columns == m_tileColumns)
        return;
    m_tileColumns = columns;
    for (QGridLayout *grid : {m_collectionGrid, m_moreGrid}) {
        const QList<QWidget *> &tiles = grid == m_collectionGrid ? m_collectionTiles : m_moreTiles;
        // Takes the tile out of its old cell only; the widget lives on and is placed again below.
        for (QWidget *tile : tiles)
            grid->removeWidget(tile);
        // Runs over all four columns even when two are wanted. Otherwise columns 2 and 3 would
        // keep their stretch after the window narrows and hold half the width empty.
        for (int c = 0; c < 4; ++c)
            grid->setColumnStretch(c, c < columns ? 1 : 0);
        // Fills row by row. The fifth tile, index 4, lands in row 1, column 0 with four columns,
        // and in row 2, column 0 with two.
        for (qsizetype i = 0; i < tiles.size(); ++i)
            grid->addWidget(tiles.at(i), int(i / columns), int(i % columns));
    }
}

// Backdrop and drawer always change together. They are made visible before placeOverlays() is
// called, because that raises them only if isDrawerOpen() already says yes.
void ClerkDashboard::setDrawerOpen(bool open)
{
    m_backdrop->setVisible(open);
    m_drawer->setVisible(open);
    if (open) {
        placeOverlays();
        // Moves the keyboard into the drawer, so that Tab and Enter work on its entries and not on
        // the covered page.
        if (auto *first = m_drawer->findChild<QPushButton *>(QStringLiteral("drawer:Dashboard")))
            first->setFocus(Qt::OtherFocusReason);
    }
}

bool ClerkDashboard::isDrawerOpen() const
{
    // Asks whether the drawer was hidden explicitly, not whether it can be seen: an open drawer
    // still counts as open while the page itself is out of view.
    return m_drawer && !m_drawer->isHidden();
}

// ---- Loading -------------------------------------------------------------------------------

void ClerkDashboard::refreshSoon()
{
    m_refreshSoon->start();
}

// Tells whether this page is on top of the navigator. Without a navigator nothing can cover it, so
// it counts as shown.
bool ClerkDashboard::isShown()
{
    const Navigator *nav = navigator();
    return !nav || nav->current() == hostPage();
}

// Reloads only if a change arrived while the page was covered. The result doesn't matter here; the
// pages whose result does matter pass their own callback to push().
void ClerkDashboard::returnedTo(bool)
{
    if (m_staleWhileHidden)
        reloadFigures();
}

// Starts the three reads side by side without waiting for any of them; each paints its own section
// when it finishes, so a slow one holds up none of the others. Unlike refresh(), this leaves the
// column in view, which suits updates the clerk didn't ask for.
void ClerkDashboard::reloadFigures()
{
    // Cleared before the reads start, so a change that arrives while they are under way can set it
    // again.
    m_staleWhileHidden = false;
    loadRecentReceipts();
    loadActualOutstanding();
    calculateTodayCollections();
}

// The full reload behind F5, the header button and the first showing. Its task ends with the
// summary request, so the figures may still be on their way when an awaiting caller continues.
QCoro::Task<void> ClerkDashboard::refresh()
{
    m_started = true;
    reloadFigures();
    co_await loadSummary();
}

QCoro::Task<void> ClerkDashboard::loadSummary()
{
    // Has to be asked before start() is called, as it is meant to tell whether an earlier load was
    // ever begun.
    const bool firstLoad = !m_summaryRead.started();
    const PageRead::Ticket ticket = m_summaryRead.start();
    m_summaryPending = true;
    // The spinner hides the column and the focus with it; it comes back where it was. A
    // counter's first key press takes a payment: at first Enter opens "New Receipt".
    QWidget *column = m_main->widget(1);
    QWidget *focused = QApplication::focusWidget();
    // Four cases: focus inside the column is noted; on a first load without it, the "New Receipt"
    // tile is; focus elsewhere clears the note; and a load still running leaves it alone. With F5
    // pressed twice from the search field, the first press notes the field and the second finds
    // the stack at index 0 and keeps that note.
    if (focused && column->isAncestorOf(focused))
        m_focusInColumn = focused;
    else if (firstLoad)
        m_focusInColumn = findChild<QPushButton *>(QStringLiteral("newReceiptTile"));
    else if (m_main->currentIndex() != 0) // a load still running keeps what it noted
        m_focusInColumn = nullptr;
    // Switching pages hides the focused widget, so the focus has to be noted before this line.
    m_main->setCurrentIndex(0);
    // Requested and waited for; the page shows none of it. Nothing comes back on failure, and
    // the page is shown all the same with the figures marked as its own reads found them.
    co_await m_api.getClerkDashboard();
    // A newer load has taken over; it will bring the column back itself, so this one must not take
    // the spinner away early.
    if (!ticket.current())
        co_return;
    m_summaryPending = false;
    // The column is shown before the focus is set, because a widget on a hidden page can't take
    // the focus straight away.
    m_main->setCurrentIndex(1);
    if (m_focusInColumn)
        m_focusInColumn->setFocus(Qt::OtherFocusReason);
}

// Keeps one time for all figures: the latest successful read of any of the three. The offline
// banner quotes it; the summary request doesn't count.
void ClerkDashboard::noteServerRead()
{
    m_lastServerRead = m_api.clock().now();
}

QCoro::Task<void> ClerkDashboard::loadRecentReceipts()
{
    const PageRead::Ticket ticket = m_recentRead.start();
    // Shows the section's spinner before the wait. Earlier rows stay in m_recent behind it, ready
    // to be shown again if the read fails.
    m_recentLoading = true;
    renderRecent();
    // One page of the newest: a server without paging answers the whole book instead.
    const ApiResult<ListPage> list = co_await m_api.getMasterReceiptBookPage(std::nullopt, {}, 10);
    // An overtaken read returns with m_recentLoading still set, which leaves the spinner for the
    // newer read to clear.
    if (!ticket.current())
        co_return;
    m_recentLoading = false;
    m_recentFailed = !list;
    // On failure m_recent and m_recentKnown keep their values: a list read earlier stays on show,
    // and only a list never read is reported as unavailable.
    if (list) {
        // The limit is applied again because the answer may hold more than the ten rows asked for.
        m_recent = recentReceipts(list->rows, 10);
        m_recentKnown = true;
        noteServerRead();
    }
    renderRecent();
    renderOfflineBanner();
}

QCoro::Task<void> ClerkDashboard::loadActualOutstanding()
{
    // The read keeps its own state in m_outstanding. False means this call has nothing to show, so
    // neither the card nor the banner is touched.
    const bool shown = co_await m_outstanding.load(m_api);
    if (!shown)
        co_return;
    // A failed read is drawn as well, because the banner may have to appear, but it must not move
    // the time of the last server read.
    if (!m_outstanding.failed)
        noteServerRead();
    renderOutstanding();
    renderOfflineBanner();
}

// Sums the day on this side from the receipts themselves. It shows no loading state, so the tiles
// keep their earlier figures until the new ones are ready.
QCoro::Task<void> ClerkDashboard::calculateTodayCollections()
{
    const PageRead::Ticket ticket = m_collectionsRead.start();
    // Read once before the wait and used as both ends of the range, so a request sent just before
    // midnight still asks for a single day.
    const QDate today = m_api.clock().now().date();
    const ApiResult<QJsonArray> list = co_await m_api.getMasterReceiptBook(today, today);
    if (!ticket.current())
        co_return;
    // A failure changes only this flag; the collections read earlier stay in the tiles.
    m_collectionsFailed = !list;
    if (list) {
        m_collections = todayCollections(*list);
        m_collectionsKnown = true;
        noteServerRead();
    }
    renderCollections();
    renderOfflineBanner();
}

// ---- Rendering -----------------------------------------------------------------------------

void ClerkDashboard::renderOfflineBanner()
{
    if (!isOffline()) {
        m_offlineBanner->hide();
        return;
    }
    // After a successful read at 14:05 the text ends "Figures read before are kept from 14:05.";
    // if none has succeeded, it says so instead of giving a time.
    const QString when = m_lastServerRead.isValid()
                             ? QStringLiteral("Figures read before are kept from %1.")
                                   .arg(m_lastServerRead.toString(QStringLiteral("HH:mm")))
                             : QStringLiteral("Nothing has been read from the server yet.");
    m_offlineText->setText(QStringLiteral("Offline: the server could not be reached. Figures it "
                                          "has not given are shown as —, not as $0.00. ") +
                           when);
    m_offlineBanner->show();
}

void ClerkDashboard::renderCollections()
{
    for (const CollectionTile &t : collectionTiles()) {
        // Finds the figure by the name buildContent() gave it; a code without a label is skipped.
        auto *value = findChild<QLabel *>(QStringLiteral("collection:") + t.code);
        if (!value)
            continue;
        // Once the day is known, a fee type without an entry gets a default-constructed amount,
        // not the dash: the dash is kept for a day that was never read.
        value->setText(m_collectionsKnown
                           ? QStringLiteral("$") +
                                 formatMoney(m_collections.byCode.value(t.code).toJson())
                           : unknownFigure);
    }
    // Dollars in the tiles as ever; money taken in another currency on a line of its own.
    const QString foreign =
        m_collectionsKnown ? foreignCollectionsText(m_collections.byCurrency) : QString();
    // Visibility depends on the text before the prefix is added, so the bare words "Of which taken
    // in" are never seen.
    m_foreignCollections->setVisible(!foreign.isEmpty());
    m_foreignCollections->setText(QStringLiteral("Of which taken in ") + foreign);
    // Explains why the tiles can add up to less than the day's takings. Three such receipts make
    // the note begin "3 receipt(s) today", followed by their sum.
    const bool noted = m_collectionsKnown && m_collections.uncountedReceipts > 0;
    m_uncountedNote->setVisible(noted);
    if (noted)
        m_uncountedNote->setText(
            QStringLiteral(
                "%1 receipt(s) today, $%2 in all, name no single fee type and have no split;"
                " they are not counted in these tiles.")
                .arg(m_collections.uncountedReceipts)
                .arg(m_collections.uncounted.toPlainText()));
}

void ClerkDashboard::renderOutstanding()
{
    const OutstandingBalances &owed = m_outstanding.balances;
    m_outstandingValue->setText(m_outstanding.known ? QStringLiteral("$") + owed.total.toPlainText()
                                                    : unknownFigure);
    // A total that leaves balances out has to say so. With two unreadable balances the note starts
    // "2 balance(s)"; while the total is unknown there is nothing to qualify, and the note is
    // hidden.
    const bool noted = m_outstanding.known && owed.unreadable > 0;
    m_outstandingNote->setVisible(noted);
    if (noted)
        m_outstandingNote->setText(
            QStringLiteral(
                "%1 balance(s) could not be read as an amount and are not in this total.")
                .arg(owed.unreadable));
}

// Rebuilds the whole list rather than updating rows. It is called when a read starts, to show the
// spinner, and again when it ends, to show the rows or a message.
void ClerkDashboard::renderRecent()
{
    if (m_recentLoading) {
        m_recentStack->setCurrentIndex(0);
        return;
    }
    // takeAt() hands the layout item over to the caller, so the item is deleted here as well as
    // its widget. The old header, rules and footer go the same way as the rows.
    while (QLayoutItem *item = m_recentRows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of the page at once (a click may still be on its way to it), freed later.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // An empty list has two meanings, told apart by m_recentKnown: the server answered with no
    // receipts, or no read has succeeded yet.
    if (m_recent.isEmpty()) {
        m_recentEmpty->setText(m_recentKnown
                                   ? QStringLiteral("No recent receipts")
                                   : QStringLiteral("Recent receipts unavailable: the server "
                                                    "could not be reached."));
        m_recentStack->setCurrentIndex(1);
        return;
    }
    QWidget *table = m_recentStack->widget(2);
    // Shares of twelve: student and fee type take a third each, number and amount a sixth. The
    // header and the rows use the same shares so that their columns line up.
    const int stretches[] = {4, 4, 2, 2};
    // Indexes the shares by position, so a row may hold four cells at most; a fifth column needs a
    // fifth share.
    auto addCells = [&stretches](QHBoxLayout *row, const QList<QWidget *> &cells) {
        for (qsizetype i = 0; i < cells.size(); ++i)
            row->addWidget(cells.at(i), stretches[i]);
    };

    auto *head = new QWidget(table);
    auto *headRow = new QHBoxLayout(head);
    // The right margin makes up for the chevron that only the rows have: their margin of 18, the
    // glyph of 20 and the gap of 8, together 46.
    headRow->setContentsMargins(18, 8, 18 + 20 + 8, 8);
    QList<QWidget *> heads;
    for (const char *h : {"Student", "Fee Type", "Receipt #", "Amount"}) {
        QLabel *l = plainLabel(QLatin1String(h), head,
                               QStringLiteral("color: %2; font-weight: 700; font-size: %1px;")
                                   .arg(type::caption.px)
                                   .arg(tone::muted.css()),
                               QStringLiteral("recentHead"));
        heads << l;
    }
    // The cast holds because the loop above puts nothing but labels into the list. "Amount" is
    // aligned right to stand over the figures.
    static_cast<QLabel *>(heads.last())->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addCells(headRow, heads);
    m_recentRows->addWidget(head);

    for (qsizetype i = 0; i < m_recent.size(); ++i) {
        const QJsonObject record = m_recent.at(i);
        const RecentReceiptRow texts = recentReceiptRow(record);
        auto *line = new QFrame(table);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(tone::rowRule.css()));
        m_recentRows->addWidget(line);

        auto *rowWidget = new QFrame(table);
        rowWidget->setObjectName(QStringLiteral("recentRow"));
        rowWidget->setAttribute(Qt::WA_StyledBackground);
        // The handler keeps its own copy of the receipt, so a click opens the one this row shows
        // even if a later read has replaced m_recent.
        new Activator(rowWidget, [this, record] { openReceiptDetail(record); });
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(18, 8, 18, 8);
        row->setSpacing(8);

        auto *student = new QWidget(rowWidget);
        auto *studentRow = new QHBoxLayout(student);
        studentRow->setContentsMargins(0, 0, 0, 0);
        QLabel *badge =
            plainLabel(texts.initials, student,
                       QStringLiteral("background: %2; color: %3; border-radius: %1px;"
                                      " font-weight: 700;")
                           .arg(radius::avatarSmall)
                           .arg(tone::clerkDashboardAvatarWash.css(), tone::avatarInk.css()),
                       QStringLiteral("recentBadge"));
        badge->setFixedSize(34, 34);
        badge->setAlignment(Qt::AlignCenter);
        studentRow->addWidget(badge);
        auto *names = new QVBoxLayout;
        names->setSpacing(0);
        names->addWidget(
            plainLabel(texts.name, student,
                       QStringLiteral("font-weight: 600; color: %1;").arg(tone::ink.css()),
                       QStringLiteral("recentName")));
        names->addWidget(plainLabel(texts.grade, student,
                                    QStringLiteral("color: %2; font-size: %1px;")
                                        .arg(type::caption.px)
                                        .arg(tone::muted.css()),
                                    QStringLiteral("recentGrade")));
        studentRow->addLayout(names, 1);

        QLabel *fee = plainLabel(texts.feeType, rowWidget,
                                 QStringLiteral("color: %2; font-size: %1px;")
                                     .arg(type::caption.px)
                                     .arg(tone::body.css()),
                                 QStringLiteral("recentFeeType"));
        fee->setWordWrap(true);
        // Allows two lines of text and 4 px to spare: with a line spacing of 16 that is 36. A long
        // list of fee types is cut off there instead of stretching the row.
        fee->setMaximumHeight(fee->fontMetrics().lineSpacing() * 2 + 4);

        auto *number = new QWidget(rowWidget);
        auto *numberColumn = new QVBoxLayout(number);
        numberColumn->setContentsMargins(0, 0, 0, 0);
        numberColumn->setSpacing(0);
        numberColumn->addWidget(
            plainLabel(texts.number, number,
                       QStringLiteral("font-weight: 600; color: %1;").arg(tone::ink.css()),
                       QStringLiteral("recentNumber")));
        numberColumn->addWidget(plainLabel(texts.method, number,
                                           QStringLiteral("color: %2; font-size: %1px;")
                                               .arg(type::caption.px)
                                               .arg(tone::muted.css()),
                                           QStringLiteral("recentMethod")));

        // A voided receipt took no money: its amount struck through, and marked.
        auto *amountCell = new QWidget(rowWidget);
        auto *amountColumn = new QVBoxLayout(amountCell);
        amountColumn->setContentsMargins(0, 0, 0, 0);
        amountColumn->setSpacing(2);
        // An empty mark means the receipt stands. Any mark brings both the struck-through style
        // and the pill below, so the two always appear together.
        QLabel *amount = plainLabel(
            texts.amount, amountCell,
            texts.mark.isEmpty()
                ? QStringLiteral("font-weight: 700; color: %1;").arg(tone::positiveText.css())
                : QStringLiteral("font-weight: 700; color: %1; text-decoration: line-through;")
                      .arg(tone::muted.css()),
            QStringLiteral("recentAmount"));
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        amountColumn->addWidget(amount);
        if (!texts.mark.isEmpty()) {
            QLabel *mark = plainLabel(
                texts.mark, amountCell,
                QStringLiteral("background: %3; color: %4; border-radius: %1px; padding: 1px 8px;"
                               " font-size: %2px; font-weight: 700;")
                    .arg(radius::tile)
                    .arg(type::small.px)
                    .arg(tone::negativeWash.css(), tone::negative.css()),
                QStringLiteral("recentVoidMark"));
            // Who voided it, when and why.
            mark->setToolTip(voidedLine(record));
            // The right alignment lets the pill keep the width of its text; without it the layout
            // would stretch the pill across the cell.
            amountColumn->addWidget(mark, 0, Qt::AlignRight);
        }
        // The cells must follow the order of the headings above, as nothing but their position
        // ties them together.
        addCells(row, {student, fee, number, amountCell});
        // Added outside addCells(), so it has no share of the width and keeps its own size at the
        // row's end.
        row->addWidget(glyphLabel(Glyph::ChevronRight, QColor(tone::faint), 20, rowWidget));
        m_recentRows->addWidget(rowWidget);
    }

    auto *footLine = new QFrame(table);
    footLine->setFrameShape(QFrame::HLine);
    footLine->setStyleSheet(QStringLiteral("color: %1;").arg(tone::rowRule.css()));
    m_recentRows->addWidget(footLine);
    // Part of the rebuilt table, so it is cleared and made anew with the rows and doesn't appear
    // under an empty list.
    auto *footer = new QPushButton(QStringLiteral("View All Receipts  →"), table);
    footer->setObjectName(QStringLiteral("recentViewAll"));
    footer->setFlat(true);
    footer->setCursor(Qt::PointingHandCursor);
    footer->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; border: none;"
                                         " padding: 10px; background: transparent; }"
                                         "QPushButton:focus { text-decoration: underline; }")
                              .arg(tone::action.css()));
    connect(footer, &QPushButton::clicked, this, &ClerkDashboard::openReceiptsList);
    activateOnEnter(footer);
    m_recentRows->addWidget(footer);
    // Switched to last, once the table is complete.
    m_recentStack->setCurrentIndex(2);
}

// ---- Pages opened --------------------------------------------------------------------------

void ClerkDashboard::openNewReceipt()
{
    Navigator *nav = navigator();
    // Does nothing unless this page is on top, so pressing Ctrl+N twice can't stack two receipt
    // pages.
    if (!nav || nav->current() != hostPage() || !m_newReceiptFactory)
        return;
    // The callbacks may run after this page has gone; the guarded pointer is then null and they do
    // nothing.
    QPointer<ClerkDashboard> self(this);
    // The new page can call this whenever it needs to and the dashboard refreshes even while
    // covered. The callback below refreshes again on closing, if something was saved.
    Page *page = m_newReceiptFactory([self] {
        if (self)
            self->refresh();
    });
    nav->push(page, [self](bool saved) {
        if (self && saved)
            self->refresh();
    });
}

void ClerkDashboard::openReceiptsList()
{
    Navigator *nav = navigator();
    // The name must match the one given to setPageFactory(), which is not the menu's "All
    // Receipts". An unknown name yields an empty factory, and the click does nothing.
    const PageFactory factory = m_factories.value(QStringLiteral("Receipts"));
    if (!nav || nav->current() != hostPage() || !factory)
        return;
    QPointer<ClerkDashboard> self(this);
    // Refreshes whatever result the list closes with, unlike a new receipt, which has to report
    // that it saved.
    nav->push(factory(), [self](bool) {
        if (self)
            self->refresh();
    });
}

// Pushes without a callback, so coming back reloads only if a change arrived in the meantime.
void ClerkDashboard::openReceiptDetail(const QJsonObject &receipt)
{
    if (Navigator *nav = navigator(); nav && nav->current() == hostPage() && m_receiptPageFactory)
        nav->push(m_receiptPageFactory(receipt));
}

void ClerkDashboard::openReceiptBooks()
{
    openFromFactory(QStringLiteral("Master Receipt Books"));
}

// The names looked up are "Receipts", "Master Receipt Books", "Outstanding", "Students", "Upload
// Slip" and "Close my day"; several differ from the menu labels. Setting a name again replaces its
// factory.
void ClerkDashboard::setPageFactory(const QString &name, PageFactory factory)
{
    m_factories.insert(name, std::move(factory));
}

// Kept apart from the named factories because this one takes a callback as its argument. Until it
// is set, the "New Receipt" actions do nothing.
void ClerkDashboard::setNewReceiptFactory(NewReceiptFactory factory)
{
    m_newReceiptFactory = std::move(factory);
}

void ClerkDashboard::setReceiptPageFactory(ReceiptPageFactory factory)
{
    m_receiptPageFactory = std::move(factory);
}

// Common path for pages that need no callback on closing. Returns the pushed page so that the
// caller can prepare it, or null if nothing was opened.
Page *ClerkDashboard::openFromFactory(const QString &name)
{
    Navigator *nav = navigator();
    const PageFactory factory = m_factories.value(name);
    // Checked before the factory is called, so a refused request never creates a page that nobody
    // would own.
    if (!nav || nav->current() != hostPage() || !factory)
        return nullptr;
    Page *page = factory();
    nav->push(page);
    return page;
}

void ClerkDashboard::openOutstanding()
{
    openFromFactory(QStringLiteral("Outstanding"));
}

// A separate overload instead of a default argument, because the "More Actions" table needs a
// function that takes no argument.
void ClerkDashboard::openStudents()
{
    openStudents(QString());
}

void ClerkDashboard::openStudents(const QString &search)
{
    Page *page = openFromFactory(QStringLiteral("Students"));
    // The page is null if it could not be opened; without a search text the register opens
    // unfiltered.
    if (page && !search.isEmpty()) {
        // The register filters as its own field changes, so the text goes into that field.
        if (auto *field = page->findChild<QLineEdit *>(QStringLiteral("studentSearch")))
            field->setText(search);
    }
}

void ClerkDashboard::openUploadSlip()
{
    openFromFactory(QStringLiteral("Upload Slip"));
}

void ClerkDashboard::openCloseDay()
{
    openFromFactory(QStringLiteral("Close my day"));
}

// Gives signOutFrom() the places where unsent work can wait (the background service, the sync
// manager and the local store) and returns its answer unchanged.
QCoro::Task<bool> ClerkDashboard::logout()
{
    // Payments still waiting stay on this machine: they belong to the school, not to this
    // sign-in, and go out with the next session that reaches the server.
    co_return co_await signOutFrom(this, m_api, {m_background, m_sync, &m_api.localStore()}, false);
}

} // namespace korvane
