/*
 * Builds the bursar's landing page: a side menu and, beside it, a stack that shows a spinner, an
 * error panel or the scrolled figures. A refresh starts two reads, the summary and the outstanding
 * balances, which may finish in either order; each stores its result in members, and
 * rebuildContent() then draws the cards anew from them. The flags m_loading, m_failed and
 * m_offline decide who may redraw and whether a card shows the server's figure, a dash or a local
 * total. Menu entries, quick actions and the outstanding card all open pages through openPage(),
 * which looks up a factory by label.
 */
#include "bursar_dashboard.h"
#include "areas/dashboards/dashboard_commands.h"
#include "core/currency_totals.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "core/json_util.h"
#include "core/roles.h"
#include "net/api_service.h"
#include "ui/activator.h"
#include "ui/damaged_files_notice.h"
#include "ui/dashboard_header.h"
#include "ui/glyphs.h"
#include "ui/navigator.h"
#include "ui/offline_banner.h"
#include "ui/placeholder_screen.h"
#include "ui/plain_label.h"
#include "ui/spinner.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// The label is more than the text on the button: it is also the key of m_menuButtons, the name
// openPage() looks up in m_factories, and the end of the button's object name. Changing one means
// changing the setPageFactory() call and any quick action that uses the same text.
struct MenuItem {
    const char *label;
    Glyph glyph;
};

// The order here is the order on screen and in menuLabels(). The labels must stay distinct,
// because m_menuButtons and m_factories are keyed by them; glyphs may repeat.
constexpr MenuItem menuItems[] = {
    {"Dashboard", Glyph::Dashboard},
    {"Students", Glyph::People},
    {"Receipts", Glyph::Receipt},
    {"Master Receipt Books", Glyph::Book},
    {"Void Requests", Glyph::Receipt},
    {"Bank Deposits", Glyph::Bank},
    {"Banks", Glyph::Bank},
    {"Fee Categories", Glyph::Tag},
    {"Fee Types", Glyph::Tag},
    {"Invoices", Glyph::Invoice},
    {"Cashbook", Glyph::Wallet},
    {"Expense Book", Glyph::Book},
    {"Day closes", Glyph::Calendar},
    {"Close my day", Glyph::Wallet},
    {"Reports", Glyph::Chart},
    {"Server Reports", Glyph::Chart},
    {"Account Register", Glyph::Book},
    {"School Settings", Glyph::School},
    {"Exchange Rates", Glyph::Chart},
    {"Settings", Glyph::Settings},
    {"Closed Periods", Glyph::Calendar},
    {"Audit Trail", Glyph::Report},
};

const QString unknownFigure = QStringLiteral("—");

// Turns an amount from the summary into display text, so the cards share one money format.
QString money(const QJsonValue &v)
{
    return Money::fromJson(v).display();
}

// A count that summaryCount() can't give becomes the dash instead of 0, so a figure that is
// missing is not read as "nothing today". A count of 12 gives "12".
QString count(const QJsonValue &v)
{
    const std::optional<qint64> c = summaryCount(v);
    return c ? QString::number(*c) : unknownFigure;
}

// The look hangs on the role, not on the object name, so a card can carry a name of its own for
// lookups and for rules such as the focus border of outstandingCard, and still be drawn like the
// others.
QFrame *whiteCard(QWidget *parent, const QString &name = {})
{
    auto *card = new QFrame(parent);
    card->setObjectName(name.isEmpty() ? QStringLiteral("dashCard") : name);
    role::setRole(card, role::dashboardCard);
    return card;
}

// The headings between the cards take their font and colour from the role, so no style is set
// here.
QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    QLabel *l = plainLabel(text, parent);
    role::setRole(l, role::sectionTitle);
    return l;
}

// A card painted on a gradient with a caption, an icon and a figure.
QFrame *gradientCard(const QString &caption, const QString &value, Glyph glyph, const QString &from,
                     const QString &to, QWidget *parent, const QString &name,
                     const QString &note = {})
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    // The gradient is tied to the card's object name because QLabel derives from QFrame: a plain
    // QFrame rule would paint the gradient behind each label as well. The first arg() fills %1
    // with the radius, the second fills %2 to %4 with name, from and to. The name must therefore
    // be usable as a style sheet id.
    card->setStyleSheet(
        QStringLiteral("QFrame#%2 { border-radius: %1px; background: "
                       "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %3, stop:1 %4); }"
                       "QLabel { color: white; background: transparent; }")
            .arg(radius::sheet)
            .arg(name, from, to));
    card->setMinimumHeight(118);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 16, 18, 16);
    auto *top = new QHBoxLayout;
    top->addWidget(
        plainLabel(caption, card,
                   QStringLiteral("font-size: %1px; font-weight: 600;").arg(type::body.px)),
        1);
    top->addWidget(glyphLabel(glyph, Qt::white, 26, card));
    column->addLayout(top);
    column->addStretch(1);
    // The figure's label is named after the card, so "cashOnHandCard" holds "cashOnHandCardValue"
    // and, if there is a note, "cashOnHandCardNote".
    column->addWidget(plainLabel(
        value, card, QStringLiteral("font-size: %1px; font-weight: 800;").arg(type::kpi.px),
        name + QStringLiteral("Value")));
    // An empty note adds no label at all, so callers can pass an empty string when there is
    // nothing to say.
    if (!note.isEmpty())
        column->addWidget(plainLabel(note, card,
                                     QStringLiteral("font-size: %1px;").arg(type::caption.px),
                                     name + QStringLiteral("Note")));
    return card;
}

} // namespace

// Gives the labels in table order, "Dashboard" included. "Logout" is not among them, since the
// constructor adds that button apart from the table; the result also feeds addDashboardCommands().
QStringList BursarDashboard::menuLabels()
{
    QStringList labels;
    for (const MenuItem &item : menuItems)
        labels << QLatin1String(item.label);
    return labels;
}

BursarDashboard::BursarDashboard(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Bursar Dashboard"), parent), m_api(api)
{
    setObjectName(QStringLiteral("bursarDashboard"));
    // The markers are filled by number, not by their place in the text: the four single arg()
    // calls fill %1 to %4, the call with three strings fills %5 to %7, and the last fills %8. A
    // new marker needs a matching arg() at the right step, or the later values shift. The rules on
    // menuItem, selected and quickAction match dynamic properties set on the buttons further down.
    setStyleSheet(
        QStringLiteral(
            "QWidget#bursarSideMenu { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
            " stop:0 %5, stop:1 %6); }"
            "QWidget#bursarSideMenu QScrollArea, QWidget#bursarMenuList { background: transparent; "
            "}"
            "QPushButton[menuItem=\"true\"] { color: white; background: transparent; border: none;"
            " text-align: left; padding: 9px 12px; border-radius: %1px; font-size: %2px; }"
            "QPushButton[menuItem=\"true\"]:hover { background: rgba(255, 255, 255, 28); }"
            "QPushButton[menuItem=\"true\"][selected=\"true\"] { background: rgba(255, 255, 255, "
            "64);"
            " font-weight: 700; }"
            "QWidget#bursarMain, QWidget#bursarContent { background: %7; }"
            "QFrame[role=\"dashboardCard\"] { border-radius: %8px; }"
            "QFrame#outstandingCard:focus { border: 2px solid %5; }"
            "QPushButton[quickAction=\"true\"] { color: white; border: none; border-radius: %3px;"
            " padding: 14px 10px; font-size: %4px; font-weight: 600; }")
            .arg(radius::card)
            .arg(type::body.px)
            .arg(radius::band)
            .arg(type::body.px)
            .arg(tone::action.css(), tone::actionGlow.css(), tone::dashboardWash.css())
            .arg(radius::sheet));

    // Side menu.
    auto *side = new QWidget(this);
    side->setObjectName(QStringLiteral("bursarSideMenu"));
    side->setAttribute(Qt::WA_StyledBackground);
    side->setFixedWidth(240);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(12, 24, 12, 16);
    sideLayout->setSpacing(6);
    sideLayout->addWidget(glyphLabel(Glyph::Bank, Qt::white, 44, side), 0, Qt::AlignHCenter);
    sideLayout->addWidget(
        plainLabel(QStringLiteral("Bursar Menu"), side,
                   QStringLiteral("color: white; font-size: %1px; font-weight: 700;"
                                  " background: transparent;")
                       .arg(type::figure.px)),
        0, Qt::AlignHCenter);
    sideLayout->addSpacing(10);
    auto *menuScroll = new QScrollArea(side);
    menuScroll->setFrameShape(QFrame::NoFrame);
    menuScroll->setWidgetResizable(true);
    menuScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *menuList = new QWidget(menuScroll);
    menuList->setObjectName(QStringLiteral("bursarMenuList"));
    auto *menuLayout = new QVBoxLayout(menuList);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->setSpacing(2);
    // Shared by the table's entries and "Logout", so they look alike. The caller connects the
    // click, as the two kinds do different things.
    auto makeItem = [this](const QString &label, Glyph glyph, QWidget *parent) {
        auto *b = new QPushButton(glyphIcon(glyph, Qt::white, 18), label, parent);
        b->setObjectName(QStringLiteral("menu:") + label);
        b->setProperty("menuItem", true);
        activateOnEnter(b);
        b->setIconSize(QSize(18, 18));
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    for (const MenuItem &item : menuItems) {
        const QString label = QLatin1String(item.label);
        QPushButton *b = makeItem(label, item.glyph, menuList);
        // rebuildMenu() walks this map to move the highlight, so a button left out of it could not
        // be shown as selected.
        m_menuButtons.insert(label, b);
        menuLayout->addWidget(b);
        // "Dashboard" is this page itself. Its button can be highlighted but opens nothing,
        // otherwise a click would push another page over the one already shown.
        if (label != QLatin1String("Dashboard"))
            connect(b, &QPushButton::clicked, this, [this, label] { openPage(label); });
    }
    menuLayout->addStretch(1);
    menuScroll->setWidget(menuList);
    sideLayout->addWidget(menuScroll, 1);
    // Placed below the scroll area rather than in it, so it stays in view however far the list is
    // scrolled. It is not put in m_menuButtons and so is not highlighted.
    QPushButton *logoutButton = makeItem(QStringLiteral("Logout"), Glyph::Logout, side);
    connect(logoutButton, &QPushButton::clicked, this, [this] { logout(); });
    sideLayout->addWidget(logoutButton);

    // Main area.
    auto *main = new QWidget(this);
    main->setObjectName(QStringLiteral("bursarMain"));
    main->setAttribute(Qt::WA_StyledBackground);
    auto *top = new DashboardHeader(DashboardHeader::Look::Band,
                                    QStringLiteral("Bursar Financial Cockpit"), main);
    top->setObjectName(QStringLiteral("bursarTopBar"));
    // Without a line under the title the band stands a little lower than the clerk's.
    top->setFixedHeight(70);
    top->title()->setObjectName(QStringLiteral("bursarTitle"));
    top->addRefreshButton(QStringLiteral("Refresh"))
        ->setObjectName(QStringLiteral("bursarRefresh"));
    connect(top, &DashboardHeader::refreshRequested, this, [this] { refresh(); });
    // The commands get the same three actions as the buttons, so a command and a click run through
    // the same guards in refresh() and openPage().
    addDashboardCommands(
        *this, menuLabels(), [this] { refresh(); }, [this] { logout(); },
        [this](const QString &label) { openPage(label); });

    // The pages of this stack are addressed by number in loadSummary(): 0 is the spinner, 1 the
    // error panel, 2 the figures. The order of the three addWidget() calls below fixes those
    // numbers. The first page added becomes the current one, so the spinner shows until a read
    // ends.
    m_main = new QStackedWidget(main);
    auto *spinnerPage = new QWidget(m_main);
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    auto *spinner = new Spinner(QColor(tone::action), 40, spinnerPage);
    spinner->setObjectName(QStringLiteral("bursarSpinner"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);

    auto *errorPage = new QWidget(m_main);
    errorPage->setObjectName(QStringLiteral("bursarErrorPanel"));
    auto *errorLayout = new QVBoxLayout(errorPage);
    errorLayout->addStretch(1);
    errorLayout->addWidget(glyphLabel(Glyph::Error, QColor(tone::negativeAlert), 48, errorPage), 0,
                           Qt::AlignHCenter);
    errorLayout->addWidget(plainLabel(QStringLiteral("Error loading dashboard"), errorPage,
                                      QStringLiteral("font-size: %1px; color: %2;")
                                          .arg(type::subheading.px)
                                          .arg(tone::body.css())),
                           0, Qt::AlignHCenter);
    auto *retry = new QPushButton(QStringLiteral("Retry"), errorPage);
    retry->setObjectName(QStringLiteral("bursarRetry"));
    retry->setProperty("primary", true);
    activateOnEnter(retry);
    // Retry runs the whole refresh, so the outstanding balances are read again together with the
    // summary.
    connect(retry, &QPushButton::clicked, this, [this] { refresh(); });
    errorLayout->addWidget(retry, 0, Qt::AlignHCenter);
    errorLayout->addStretch(1);

    auto *scroll = new QScrollArea(m_main);
    scroll->setObjectName(QStringLiteral("bursarScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // This widget and its layout last as long as the page; rebuildContent() replaces just what the
    // layout holds. The layout is set before the widget is handed to the scroll area, as
    // QScrollArea requires.
    m_content = new QWidget(scroll);
    m_content->setObjectName(QStringLiteral("bursarContent"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(24, 20, 24, 24);
    m_contentLayout->setSpacing(12);
    scroll->setWidget(m_content);

    m_main->addWidget(spinnerPage);
    m_main->addWidget(errorPage);
    m_main->addWidget(scroll);

    auto *mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(top);
    mainLayout->addWidget(new DamagedFilesNotice(main));
    mainLayout->addWidget(m_main, 1);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(side);
    layout->addWidget(main, 1);

    // The route table hands over the pages; an entry without one opens an honest placeholder.
    rebuildMenu();
    // Fills the figures from the still empty summary. They lie behind the spinner page at this
    // point, and loadSummary() rebuilds them before it brings them to the front.
    rebuildContent();
}

// A second call with the same label replaces the first factory. The label need not be in the menu:
// the outstanding card opens "Outstanding", which has no entry there.
void BursarDashboard::setPageFactory(const QString &label, PageFactory factory)
{
    m_factories.insert(label, std::move(factory));
}

// A page gets a show event each time it comes back into view, but just the first one loads here.
// refresh() sets m_started too, so a refresh that ran before the first showing is not repeated.
void BursarDashboard::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    if (!m_started) {
        m_started = true;
        refresh();
    }
}

// Without a navigator the page counts as shown, so it can load when used on its own. With one, the
// page on top must be this page's host. The cast is there because hostPage() is called on a
// non-const object.
bool BursarDashboard::isShown() const
{
    const Navigator *nav = navigator();
    return !nav || nav->current() == const_cast<BursarDashboard *>(this)->hostPage();
}

QCoro::Task<void> BursarDashboard::refresh()
{
    m_started = true;
    // A page covered by another one doesn't read. If the covering page changed something,
    // returnedTo() asks for a refresh once it closes.
    if (!isShown())
        co_return;
    // Started but not awaited, so both reads run side by side. A QCoro task starts at once and
    // goes on after its handle is dropped. The caller of refresh() therefore waits for the summary
    // alone, and the balances may still arrive afterwards.
    loadOutstanding();
    co_await loadSummary();
}

// Ends in one of three ways. A good answer shows the server's figures; a failure while the client
// is online shows the error panel; a failure while it is offline shows the local summary. The
// spinner covers any earlier figures while the read runs.
QCoro::Task<void> BursarDashboard::loadSummary()
{
    const PageRead::Ticket ticket = m_summaryRead.start();
    m_loading = true;
    m_main->setCurrentIndex(0);
    const ApiResult<QJsonObject> read = co_await m_api.getBursarDashboard();
    // This check stands before any member is written. If an overtaken read cleared m_loading,
    // loadOutstanding() could redraw the figures while a newer summary read is still under way.
    if (!ticket.current())
        co_return;
    m_loading = false;
    // Only a client that went offline shows the local boxes' summary: an answered failure is a
    // failed load, not offline figures.
    m_failed = !read && m_api.isOnline();
    // m_summary keeps its old contents on this path, and the old cards stay built behind the error
    // panel. m_failed stays set until a later read succeeds or falls back to the local summary,
    // and keeps loadOutstanding() from rebuilding until then.
    if (m_failed) {
        m_offline = false;
        m_main->setCurrentIndex(1);
        co_return;
    }
    m_summary = valueOrElse(read, [this] { return m_api.localBursarSummary(); });
    // Taken from the summary itself, not from the client's state, so the flag describes the
    // figures being shown. It has to be set before rebuildContent(), as the builders read it.
    m_offline = isOfflineSummary(m_summary);
    rebuildContent();
    m_main->setCurrentIndex(2);
}

QCoro::Task<void> BursarDashboard::loadOutstanding()
{
    // A failed read keeps the figures already shown; with none, the total is unknown, which
    // an empty list would have shown as nothing owed.
    const bool shown = co_await m_outstanding.load(m_api);
    if (!shown)
        co_return;
    // While the summary is loading, its own rebuild will pick up the new balances, so redrawing
    // here would be wasted. If the balances come first, loadSummary() draws them; if they come
    // last, this line does. After a failed summary they wait in m_outstanding for the next
    // rebuild.
    if (!m_loading && !m_failed)
        rebuildContent();
}

void BursarDashboard::returnedTo(bool result)
{
    // A page that changed nothing (its back arrow included) closes with false: the figures
    // shown are still the current ones.
    if (result)
        refresh();
}

// The page is looked up by label, while the highlight follows selectedLabel if one is given. That
// lets a caller open one page and mark another entry.
void BursarDashboard::openPage(const QString &label, const QString &selectedLabel)
{
    Navigator *nav = navigator();
    // Checked before the highlight moves, so a click that arrives while another page is on top
    // changes nothing and doesn't push a second page.
    if (!nav || !isShown())
        return;
    m_selected = selectedLabel.isEmpty() ? label : selectedLabel;
    rebuildMenu();
    // value() gives an empty function for an unknown label, which leads to the placeholder below.
    // A factory is called on each opening, so it should build a new page every time.
    const PageFactory factory = m_factories.value(label);
    Page *page = factory ? factory() : new PlaceholderScreen(label);
    nav->push(page);
}

QCoro::Task<bool> BursarDashboard::logout()
{
    co_return co_await signOutFrom(this, m_api, m_signOut, false);
}

void BursarDashboard::rebuildMenu()
{
    for (auto it = m_menuButtons.cbegin(); it != m_menuButtons.cend(); ++it) {
        QPushButton *b = it.value();
        b->setProperty("selected", it.key() == m_selected);
        // Qt doesn't match style sheet rules again when a dynamic property changes. Without
        // unpolish and polish the button would keep its old look although "selected" has its new
        // value.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

// Throws away every card and builds the page again from m_summary, m_outstanding and m_offline; no
// card is updated in place. Nothing outside may therefore hold a pointer to a card across a
// rebuild.
void BursarDashboard::rebuildContent()
{
    // takeAt() hands the layout item over, so it has to be deleted here. The closing stretch has
    // no widget, so for it there is just the item to free.
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Out of the page at once (a click may still be on its way to it), freed later.
            w->hide();
            // Taking the old card out of the page also keeps it from being found by name, since
            // the new cards use the same object names.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    if (m_offline)
        m_contentLayout->addWidget(buildOfflineBanner());
    m_contentLayout->addWidget(sectionTitle(QStringLiteral("Financial Position"), m_content));
    m_contentLayout->addWidget(buildFinancialPosition());
    m_contentLayout->addWidget(sectionTitle(QStringLiteral("Today's Operations"), m_content));
    m_contentLayout->addWidget(buildToday());
    m_contentLayout->addWidget(sectionTitle(QStringLiteral("Outstanding Receivables"), m_content));
    m_contentLayout->addWidget(buildOutstandingCard());
    m_contentLayout->addWidget(
        sectionTitle(QStringLiteral("Recent Financial Activity"), m_content));
    m_contentLayout->addWidget(buildRecent());
    m_contentLayout->addWidget(sectionTitle(QStringLiteral("System Alerts"), m_content));
    m_contentLayout->addWidget(buildAlerts());
    m_contentLayout->addWidget(buildQuickActions());
    m_contentLayout->addStretch(1);
}

QWidget *BursarDashboard::buildOfflineBanner()
{
    const OfflineBanner banner = makeOfflineBanner(m_content, QStringLiteral("offlineBanner"),
                                                   QStringLiteral("offlineBannerText"));
    // An invalid time means no summary has been read from the server in this run, so the banner
    // says that instead of printing an empty time.
    const QDateTime loaded = m_api.bursarSummaryReadAt();
    const QString when = loaded.isValid()
                             ? QStringLiteral("Last loaded from the server at %1.")
                                   .arg(loaded.toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                             : QStringLiteral("Not loaded from the server since Korvane started.");
    banner.text->setText(QStringLiteral("Offline figures: the server cannot be reached. Figures "
                                        "only the server knows are shown as —; totals come from "
                                        "the records kept on this computer. ") +
                         when);
    return banner.frame;
}

QWidget *BursarDashboard::buildFinancialPosition()
{
    auto *w = new QWidget(m_content);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    // Cash on hand and the bank balance are figures that the local records can't give. Both cards
    // show the dash, and the totals of local receipts and expenses go in the small note, where
    // they can't be taken for the balances themselves.
    if (m_offline) {
        row->addWidget(
            gradientCard(QStringLiteral("Cash on Hand"), unknownFigure, Glyph::Wallet,
                         tone::action.css(), tone::actionGlow.css(), w,
                         QStringLiteral("cashOnHandCard"),
                         QStringLiteral("Receipts kept on this computer: %1")
                             .arg(money(m_summary.value(QLatin1String("total_receipts"))))),
            1);
        row->addWidget(
            gradientCard(QStringLiteral("Bank Balance"), unknownFigure, Glyph::Bank,
                         tone::positiveBright.css(), tone::bankGlow.css(), w,
                         QStringLiteral("bankBalanceCard"),
                         QStringLiteral("Expenses kept on this computer: %1")
                             .arg(money(m_summary.value(QLatin1String("total_expenses"))))),
            1);
        return w;
    }
    // The dollars the drawer's money is carried at; money of another currency named beside.
    const auto drawer = currencyTotalsFromJson(m_summary.value(QLatin1String("cash_by_currency")));
    // If the currency breakdown can't be read, the text is empty. An empty text must stay empty
    // when passed on: prefixing it regardless would leave a lone "Of which" on the card.
    const QString foreignCash = drawer ? foreignCollectionsText(*drawer) : QString();
    row->addWidget(
        gradientCard(QStringLiteral("Cash on Hand"),
                     money(m_summary.value(QLatin1String("cash_on_hand"))), Glyph::Wallet,
                     tone::action.css(), tone::actionGlow.css(), w,
                     QStringLiteral("cashOnHandCard"),
                     foreignCash.isEmpty() ? QString() : QStringLiteral("Of which ") + foreignCash),
        1);
    row->addWidget(gradientCard(QStringLiteral("Bank Balance"),
                                money(m_summary.value(QLatin1String("bank_balance"))), Glyph::Bank,
                                tone::positiveBright.css(), tone::bankGlow.css(), w,
                                QStringLiteral("bankBalanceCard")),
                   1);
    return w;
}

QWidget *BursarDashboard::buildToday()
{
    auto *w = new QWidget(m_content);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    // Captures by reference, so it must not outlive this function. It names its labels after the
    // card: "receiptsTodayCard" gets "receiptsTodayCardValue" and, when second is not empty,
    // "receiptsTodayCardAmount".
    auto figureCard = [&](const QString &caption, const QString &value, const QString &second,
                          Glyph glyph, const QString &name) {
        QFrame *card = whiteCard(w, name);
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(18, 14, 18, 14);
        auto *top = new QHBoxLayout;
        top->addWidget(
            plainLabel(caption, card,
                       QStringLiteral("color: %1; font-weight: 600;").arg(tone::muted.css())),
            1);
        top->addWidget(glyphLabel(glyph, QColor(tone::action), 22, card));
        column->addLayout(top);
        column->addWidget(plainLabel(value, card,
                                     QStringLiteral("font-size: %1px; font-weight: 700; color: %2;")
                                         .arg(type::stat.px)
                                         .arg(tone::ink.css()),
                                     name + QStringLiteral("Value")));
        if (!second.isEmpty())
            column->addWidget(
                plainLabel(second, card,
                           QStringLiteral("color: %1; font-weight: 600;").arg(tone::moneyIn.css()),
                           name + QStringLiteral("Amount")));
        return card;
    };
    const QJsonValue receipts = m_summary.value(QLatin1String("receipts_today"));
    // A count of 12 reads "12 receipts"; offline the dash stands alone, without the word.
    const QString receiptsText =
        m_offline ? unknownFigure : count(receipts) + QStringLiteral(" receipts");
    // Offline the day's amount is as unknown as the count; one dash says so.
    const QString amount =
        m_offline ? QString() : money(m_summary.value(QLatin1String("receipts_today_amount")));
    QFrame *receiptsCard = figureCard(QStringLiteral("Receipts Today"), receiptsText, amount,
                                      Glyph::Receipt, QStringLiteral("receiptsTodayCard"));
    // The dollars above as ever; money taken in another currency on a line of its own.
    if (const auto totals = currencyTotalsFromJson(m_summary.value(QLatin1String("by_currency")));
        !m_offline && totals && !foreignCollectionsText(*totals).isEmpty()) {
        auto *foreign =
            plainLabel(QStringLiteral("Of which ") + foreignCollectionsText(*totals), receiptsCard,
                       QStringLiteral("color: %1; font-weight: 600;").arg(tone::ink.css()),
                       QStringLiteral("receiptsTodayForeign"));
        foreign->setWordWrap(true);
        // Goes through the card's own layout, which figureCard() created, so the line lands below
        // the amount.
        receiptsCard->layout()->addWidget(foreign);
    }
    row->addWidget(receiptsCard, 1);
    row->addWidget(figureCard(QStringLiteral("Invoices Today"),
                              m_offline ? unknownFigure
                                        : count(m_summary.value(QLatin1String("invoices_today"))),
                              QString(), Glyph::Invoice, QStringLiteral("invoicesTodayCard")),
                   1);
    return w;
}

QWidget *BursarDashboard::buildOutstandingCard()
{
    QFrame *card = whiteCard(m_content, QStringLiteral("outstandingCard"));
    // A frame has no clicked signal, so the Activator makes the whole card act like a button. The
    // focus border for it is in the constructor's style sheet, under this card's object name.
    new Activator(card, [this] { openPage(QStringLiteral("Outstanding")); });
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 14, 18, 16);
    column->setSpacing(10);
    auto *heading = new QHBoxLayout;
    heading->addWidget(glyphLabel(Glyph::Warning, QColor(tone::cautionLight), 20, card));
    heading->addWidget(plainLabel(QStringLiteral("Outstanding Balances"), card,
                                  QStringLiteral("font-size: %1px; font-weight: 700; color: %2;")
                                      .arg(type::button.px)
                                      .arg(tone::ink.css())),
                       1);
    heading->addWidget(glyphLabel(Glyph::ChevronRight, QColor(tone::faint), 20, card));
    column->addLayout(heading);

    auto *box = new QFrame(card);
    box->setObjectName(QStringLiteral("outstandingTotalBox"));
    box->setStyleSheet(
        QStringLiteral("QFrame#outstandingTotalBox { border-radius: %1px; background:"
                       " qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %2, stop:1 %3); }"
                       "QLabel { color: white; background: transparent; }")
            .arg(radius::band)
            .arg(tone::cautionLight.css(), tone::outstandingGlow.css()));
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(16, 12, 16, 12);
    auto *boxText = new QVBoxLayout;
    boxText->addWidget(plainLabel(QStringLiteral("Total Outstanding"), box,
                                  QStringLiteral("font-size: %1px;").arg(type::detail.px)));
    // Offline, or with the report's read failed, and no report read yet: the total is
    // unknown, not nothing.
    const OutstandingBalances &owed = m_outstanding.balances;
    // Balances read earlier count as known, so they stay on show when the client goes offline or a
    // later read fails. With none read, going offline or a failed read gives the dash.
    const bool unknown = (m_offline || m_outstanding.failed) && !m_outstanding.known;
    boxText->addWidget(
        plainLabel(unknown ? unknownFigure : owed.total.display(), box,
                   QStringLiteral("font-size: %1px; font-weight: 800;").arg(type::total.px),
                   QStringLiteral("outstandingTotal")));
    // The local total comes from the offline summary, so it is offered just when that is what
    // m_summary holds. After a failed read online the dash stands without a note.
    if (unknown && m_offline)
        boxText->addWidget(
            plainLabel(QStringLiteral("Balances kept on this computer: %1")
                           .arg(money(m_summary.value(QLatin1String("outstanding_balance")))),
                       box, QStringLiteral("font-size: %1px;").arg(type::caption.px),
                       QStringLiteral("outstandingLocalNote")));
    boxRow->addLayout(boxText, 1);
    // With the total unknown the list of students is unknown too, and the chip would claim "0
    // students".
    if (!unknown)
        boxRow->addWidget(
            plainLabel(QStringLiteral("%1 students").arg(owed.owing.size()), box,
                       QStringLiteral("background: rgba(255,255,255,60); border-radius: %1px;"
                                      " padding: 5px 12px; font-weight: 700;")
                           .arg(radius::band),
                       QStringLiteral("outstandingChip")));
    column->addWidget(box);

    column->addWidget(
        plainLabel(QStringLiteral("Top Outstanding Students"), card,
                   QStringLiteral("color: %1; font-weight: 600;").arg(tone::muted.css())));
    // Takes the first three in the order of owing; nothing is sorted here. Seven students give
    // three rows and "+4 more students" below, two give two rows and no such line. The type is
    // spelled out because std::min needs both arguments to have the same one.
    const qsizetype shown = std::min<qsizetype>(3, owed.owing.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const QJsonObject &r = owed.owing.at(i);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        // The markers are numbered for the order of the arg() calls, not the order in the text:
        // the radius fills %1 and the two colours fill %2 and %3.
        auto *avatar = plainLabel(outstandingInitial(r), card,
                                  QStringLiteral("background: %2; color: %3; border-radius: %1px;"
                                                 " font-weight: 700;")
                                      .arg(radius::avatar)
                                      .arg(tone::rankWash.css(), tone::rankInk.css()));
        avatar->setFixedSize(36, 36);
        avatar->setAlignment(Qt::AlignCenter);
        row->addWidget(avatar);
        auto *names = new QVBoxLayout;
        names->setSpacing(0);
        names->addWidget(
            plainLabel(outstandingName(r), card,
                       QStringLiteral("font-weight: 600; color: %1;").arg(tone::ink.css()),
                       QStringLiteral("outstandingRowName")));
        names->addWidget(plainLabel(outstandingGrade(r), card,
                                    QStringLiteral("color: %2; font-size: %1px;")
                                        .arg(type::caption.px)
                                        .arg(tone::muted.css())));
        row->addLayout(names, 1);
        row->addWidget(
            plainLabel(outstandingAmount(r).display(), card,
                       QStringLiteral("font-weight: 700; color: %1;").arg(tone::caution.css())));
        column->addLayout(row);
    }
    if (owed.owing.size() > 3)
        column->addWidget(plainLabel(QStringLiteral("+%1 more students").arg(owed.owing.size() - 3),
                                     card, role::mutedText, QStringLiteral("outstandingMore")));
    return card;
}

QWidget *BursarDashboard::buildRecent()
{
    QFrame *card = whiteCard(m_content, QStringLiteral("recentCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 12, 18, 12);
    column->setSpacing(10);
    // Offline, the records kept on this computer stand in for the server's list.
    QList<QJsonObject> rows;
    if (m_offline) {
        // The local summary keeps receipts and expenses in separate lists with their own field
        // names. Each record is recast with the keys type, student, date and amount, which the
        // drawing loop below reads from the server's rows too. For an expense, the vendor or
        // description takes the place of the student.
        for (const char *key : {"recent_receipts", "recent_expenses"}) {
            const bool receipt = QLatin1String(key) == QLatin1String("recent_receipts");
            for (const QJsonValue &v : m_summary.value(QLatin1String(key)).toArray()) {
                const QJsonObject o = v.toObject();
                rows.append(QJsonObject{
                    {QStringLiteral("type"),
                     receipt ? QStringLiteral("receipt") : QStringLiteral("expense")},
                    {QStringLiteral("student"),
                     firstText(o, {QLatin1StringView("student_name"), QLatin1StringView("vendor"),
                                   QLatin1StringView("description")})},
                    {QStringLiteral("date"),
                     firstText(o, {QLatin1StringView("date_paid"), QLatin1StringView("date"),
                                   QLatin1StringView("created_at")})},
                    {QStringLiteral("amount"), o.value(QLatin1String("amount"))}});
            }
        }
    } else {
        for (const QJsonValue &v : m_summary.value(QLatin1String("recent_transactions")).toArray())
            rows.append(v.toObject());
    }
    int shown = 0;
    for (const QJsonObject &t : std::as_const(rows)) {
        // At most five rows are drawn, in list order. Offline the receipts were appended first:
        // four receipts and three expenses show all four receipts and one expense.
        if (shown == 5)
            break;
        ++shown;
        // Any type other than "receipt" is drawn as money going out, in both arrow and colour.
        const bool in = jsonText(t.value(QLatin1String("type"))) == QLatin1String("receipt");
        const QColor colour = in ? QColor(tone::moneyIn) : QColor(tone::moneyOut);
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(glyphLabel(in ? Glyph::ArrowIn : Glyph::ArrowOut, colour, 22, card));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(
            plainLabel(jsonText(t.value(QLatin1String("student"))), card,
                       QStringLiteral("font-weight: 600; color: %1;").arg(tone::ink.css()),
                       QStringLiteral("recentRowName")));
        texts->addWidget(plainLabel(jsonText(t.value(QLatin1String("date"))), card,
                                    QStringLiteral("color: %2; font-size: %1px;")
                                        .arg(type::caption.px)
                                        .arg(tone::muted.css())));
        row->addLayout(texts, 1);
        row->addWidget(
            plainLabel(money(t.value(QLatin1String("amount"))), card,
                       QStringLiteral("font-weight: 700; color: %1;").arg(colour.name())));
        column->addLayout(row);
    }
    // Counts the rows drawn, so the card says something both when the list is empty and when its
    // key is missing from the summary.
    if (shown == 0)
        column->addWidget(plainLabel(QStringLiteral("No recent transactions"), card,
                                     QStringLiteral("color: %1;").arg(tone::faint.css())));
    return card;
}

QWidget *BursarDashboard::buildAlerts()
{
    QFrame *card = whiteCard(m_content, QStringLiteral("alertsCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 12, 18, 12);
    column->setSpacing(10);
    // Each row ties a caption to its key in the summary, its colour and the object name of its
    // figure. A further alert needs just another row here.
    const struct {
        const char *label;
        const char *key;
        tone::Tone colour;
        const char *name;
    } alerts[] = {
        {"Pending Sync", "pending_sync", tone::cautionLight, "alertPendingSync"},
        {"Reconciliation Issues", "recon_mismatch", tone::moneyOut, "alertRecon"},
        {"Overdue Invoices", "overdue_invoices", tone::overdueAlert, "alertOverdue"},
    };
    for (const auto &a : alerts) {
        auto *row = new QHBoxLayout;
        row->addWidget(glyphLabel(Glyph::Warning, QColor(a.colour), 20, card));
        row->addWidget(plainLabel(QLatin1String(a.label), card,
                                  QStringLiteral("color: %1;").arg(tone::body.css())),
                       1);
        row->addWidget(
            plainLabel(m_offline ? unknownFigure : count(m_summary.value(QLatin1String(a.key))),
                       card, QStringLiteral("font-weight: 700; color: %1;").arg(a.colour.css()),
                       QLatin1String(a.name)));
        column->addLayout(row);
    }
    return card;
}

QWidget *BursarDashboard::buildQuickActions()
{
    auto *w = new QWidget(m_content);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(12);
    // The opens column holds labels for openPage(), so it must match the menu's spelling: a label
    // with no factory opens the placeholder, and one that is not in the menu leaves no entry to
    // highlight.
    const struct {
        const char *text;
        tone::Tone colour;
        const char *opens;
        Glyph glyph;
    } actions[] = {
        {"New Receipt", tone::action, "Receipts", Glyph::Receipt},
        {"Generate Invoice", tone::positiveBright, "Receipts", Glyph::Invoice},
        {"Cashbook Entry", tone::cautionLight, "Cashbook", Glyph::Wallet},
        {"Financial Reports", tone::accent, "Reports", Glyph::Chart},
    };
    for (const auto &a : actions) {
        auto *b = new QPushButton(glyphIcon(a.glyph, Qt::white, 18), QLatin1String(a.text), w);
        b->setObjectName(QStringLiteral("quick:") + QLatin1String(a.text));
        b->setProperty("quickAction", true);
        // Sets just the colour, which differs per button. Text colour, corners and padding come
        // from the quickAction rule in the page's style sheet.
        b->setStyleSheet(QStringLiteral("background: %1;").arg(a.colour.css()));
        b->setCursor(Qt::PointingHandCursor);
        activateOnEnter(b);
        // Copied into a string that the lambda captures by value, because the click comes long
        // after the loop variable and the local table are gone.
        const QString opens = QLatin1String(a.opens);
        connect(b, &QPushButton::clicked, this, [this, opens] { openPage(opens); });
        row->addWidget(b, 1);
    }
    return w;
}

} // namespace korvane
