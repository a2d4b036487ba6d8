/*
 * Draws the administrator's landing page and keeps its figures current, reading them through
 * ApiService. The constructor builds the fixed parts (header, status chip, spinner page, scroll
 * area, hidden drawer); beginLoading then starts the timer and the first read. A finished load
 * brings the answers into m_figures, notes in m_unread what could not be read, and calls
 * updateStatusChip and rebuild. rebuild discards the cards and makes new ones from m_figures,
 * keeping pointers just to the chart and the share bars, which the entry animation drives. A
 * figure that was not read stays an empty optional up to the screen and appears as a dash rather
 * than as zero.
 */
#include "admin_dashboard.h"
#include "areas/dashboards/dashboard_commands.h"

#include "core/clerk_figures.h"
#include "core/json_util.h"
#include "core/receipt_books.h"
#include "net/api_service.h"
#include "ui/activator.h"
#include "ui/damaged_files_notice.h"
#include "ui/dashboard_header.h"
#include "ui/glyphs.h"
#include "ui/line_chart_painter.h"
#include "ui/navigator.h"
#include "ui/offline_banner.h"
#include "ui/placeholder_screen.h"
#include "ui/plain_label.h"
#include "ui/spinner.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace korvane {

namespace {

const QString unknownFigure = QStringLiteral("—");
// Thirty seconds. The timer keeps ticking while another page covers this one, but load returns at
// once in that case, so a tick then costs no server read.
constexpr int refreshIntervalMs = 30000;
constexpr int menuWidth = 280;

// These labels are also the keys under which openPage looks up a page factory. buildMenu spells
// its own labels out separately, so a label changed here has to be changed there and in the key
// given to setPageFactory, or the entry opens a placeholder instead of its page.
const char *const menuEntries[] = {
    "Dashboard",       "Financial Reports", "Server Reports", "Account Register", "Students",
    "Unpaid Invoices", "Expenses",          "Void Requests",  "Manage Staff",     "Staff Accounts",
    "Exchange Rates",  "Closed Periods",    "Audit Trail"};

// An empty optional means the amount was not read, while a Money of zero is a real answer and is
// printed as an amount. Passing value_or(Money()) to this helper would lose that difference.
QString figureText(const std::optional<Money> &m)
{
    return m ? m->display() : unknownFigure;
}

QFrame *card(QWidget *parent, const QString &name)
{
    auto *c = new QFrame(parent);
    c->setObjectName(name);
    role::setRole(c, role::largePanel);
    return c;
}

QLabel *cardTitle(const QString &text, QWidget *parent)
{
    return plainLabel(text, parent,
                      type::heading.css() + QStringLiteral(" color: %1;").arg(tone::ink.css()));
}

QLabel *caption(const QString &text, QWidget *parent, const QString &name = {})
{
    return plainLabel(text, parent, role::mutedText, name);
}

// The coordinates are fractions of the painted box, from its top left corner (0,0) to its bottom
// right (1,1), so one string suits a box of any size.
QString gradient(const tone::Tone &from, const tone::Tone &to)
{
    return QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2)")
        .arg(from.css(), to.css());
}

// The switch works on the number gradeNumber finds in the text. Whatever falls outside 1 to 6
// takes the default pair, so a grade with an unexpected name still gets a badge and a bar. Grade 4
// and the default use the same two colours in opposite order.
std::pair<tone::Tone, tone::Tone> gradeColours(const QString &grade)
{
    switch (gradeNumber(grade)) {
    case 1:
        return {tone::gradeBlue, tone::gradeCyan};
    case 2:
        return {tone::incomeSeries, tone::incomeSeriesDeep};
    case 3:
        return {tone::expenseSeries, tone::owingSeries};
    case 4:
        return {tone::gradePink, tone::gradeViolet};
    case 5:
        return {tone::gradeIndigo, tone::gradeViolet};
    case 6:
        return {tone::owingSeries, tone::gradeOrange};
    default:
        return {tone::gradeViolet, tone::gradePink};
    }
}

// A share bar that grows with the entry animation.
class ShareBar : public QWidget {
public:
    // The share is a fraction of the whole, not a percentage: 12 of 48 students is 0.25. Clamping
    // here keeps a share outside 0 to 1 from drawing past the track.
    ShareBar(double share, std::pair<tone::Tone, tone::Tone> colours, QWidget *parent)
        : QWidget(parent), m_share(std::clamp(share, 0.0, 1.0)), m_colours(colours)
    {
        setFixedHeight(8);
        setObjectName(QStringLiteral("gradeBar"));
    }
    void setProgress(double p)
    {
        m_progress = p;
        update();
    }
    // Share times progress, clamped again because setProgress stores what it is given. With a
    // share of 0.25 and the animation at 0.5 the result is 0.125, which on a bar 200 pixels wide
    // fills 25 pixels.
    double filled() const { return std::clamp(m_share * m_progress, 0.0, 1.0); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(tone::wash.color());
        p.drawRoundedRect(rect(), radius::bar, radius::bar);
        const QRectF fill(0, 0, width() * filled(), height());
        // The gradient runs across the filled part and not the whole track, so both colours of the
        // pair are visible even on a short bar.
        QLinearGradient g(fill.topLeft(), fill.topRight());
        g.setColorAt(0, m_colours.first.color());
        g.setColorAt(1, m_colours.second.color());
        p.setBrush(g);
        p.drawRoundedRect(fill, radius::bar, radius::bar);
    }

private:
    double m_share;
    // Starts full, so a bar that is never told of the animation shows its true share.
    double m_progress = 1;
    std::pair<tone::Tone, tone::Tone> m_colours;
};

} // namespace

// Builds a fresh list from the table on each call, in table order. The constructor hands it to
// addDashboardCommands, so the order there follows the order of menuEntries.
QStringList AdminDashboard::menuLabels()
{
    QStringList labels;
    for (const char *e : menuEntries)
        labels << QLatin1String(e);
    return labels;
}

// The order of construction matters. updateStatusChip and rebuild at the end use the header
// labels, the stack and the content layout, so those must exist by then. Nothing is read from the
// server here; that waits for beginLoading.
AdminDashboard::AdminDashboard(ApiService &api, SignOutServices signOut, QWidget *parent)
    : Page(QStringLiteral("Administrator Dashboard"), parent), m_api(api), m_signOut(signOut)
{
    setObjectName(QStringLiteral("adminDashboard"));
    setAttribute(Qt::WA_StyledBackground);
    // The placeholders are filled by number, not by position in the text: the four single calls
    // take %1 to %4, then the last call gives its seven colours to %5 to %11. A new value must
    // therefore be numbered to match its place in the argument chain. The selectors rely on the
    // object names and the menuItem property set elsewhere in this class.
    setStyleSheet(
        QStringLiteral(
            "QWidget#adminDashboard, QWidget#adminContent { background: %5; }"
            "QFrame#adminNotice { background: %7; border: 1px solid %8; border-radius: %1px; }"
            "QFrame#adminMenu { background: white; border-right: 1px solid %6; }"
            "QPushButton[menuItem=\"true\"] { text-align: left; border: none; padding: 10px 14px;"
            " border-radius: %2px; font-size: %3px; color: %9; background: transparent; }"
            "QPushButton[menuItem=\"true\"]:hover { background: %10; }"
            "QPushButton#adminRefresh { background: %11; color: white; border: none;"
            " border-radius: %4px; padding: 8px 16px; font-weight: 600; }")
            .arg(radius::band)
            .arg(radius::card)
            .arg(type::body.px)
            .arg(radius::card)
            .arg(tone::pageWash.css(), tone::line.css(), tone::cautionWash.css(),
                 tone::cautionLight.css(), tone::body.css(), tone::wash.css(), tone::action.css()));

    // Header.
    auto *header = new DashboardHeader(DashboardHeader::Look::Plain,
                                       QStringLiteral("Administrator Dashboard"), this);
    header->title()->setObjectName(QStringLiteral("adminTitle"));
    header
        ->addMenuButton(glyphIcon(Glyph::Dashboard, tone::ink.color(), 22),
                        QStringLiteral("Open Menu"))
        ->setObjectName(QStringLiteral("adminMenuButton"));
    connect(header, &DashboardHeader::menuRequested, this, &AdminDashboard::openMenu);
    m_dateLabel = header->addSubtitle();
    m_dateLabel->setObjectName(QStringLiteral("adminDate"));
    // The spinner and the dot sit side by side in the chip, and updateStatusChip shows one and
    // hides the other, so the text beside them is always preceded by a single mark.
    auto *chip = new QFrame(header);
    chip->setObjectName(QStringLiteral("adminStatusChip"));
    chip->setStyleSheet(
        QStringLiteral("QFrame#adminStatusChip { background: white; border: 1px solid %2;"
                       " border-radius: %1px; }")
            .arg(radius::card)
            .arg(tone::line.css()));
    auto *chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(8, 2, 10, 2);
    chipRow->setSpacing(6);
    m_statusSpinner = new Spinner(tone::action.color(), 12, chip);
    m_statusDot = new QWidget(chip);
    m_statusDot->setFixedSize(8, 8);
    m_statusDot->setStyleSheet(QStringLiteral("background: %2; border-radius: %1px;")
                                   .arg(radius::bar)
                                   .arg(tone::incomeSeries.css()));
    m_statusText = plainLabel(QString(), chip,
                              QStringLiteral("font-size: %1px; font-weight: 600; color: %2;")
                                  .arg(type::caption.px)
                                  .arg(tone::body.css()),
                              QStringLiteral("adminStatusText"));
    chipRow->addWidget(m_statusSpinner);
    chipRow->addWidget(m_statusDot);
    chipRow->addWidget(m_statusText);
    header->addToSubtitleRow(chip);
    auto *refresh = new QPushButton(glyphIcon(Glyph::Refresh, Qt::white, 16),
                                    QStringLiteral("Refresh"), header);
    refresh->setObjectName(QStringLiteral("adminRefresh"));
    refresh->setCursor(Qt::PointingHandCursor);
    activateOnEnter(refresh);
    // The task that load returns is dropped on purpose here and at the other call sites. A QCoro
    // task starts running when it is called and goes on to its end without being awaited.
    connect(refresh, &QPushButton::clicked, this, [this] { load(); });
    header->addTrailing(refresh);
    // The commands get the same load, logout and openPage calls that the buttons use, so the
    // checks inside those methods hold for both ways in.
    addDashboardCommands(
        *this, menuLabels(), [this] { load(); }, [this] { logout(); },
        [this](const QString &label) { openPage(label); });

    // Body: the spinner of the first load, then the overview.
    m_stack = new QStackedWidget(this);
    auto *spinnerPage = new QWidget(m_stack);
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    auto *spinner = new Spinner(tone::action.color(), 40, spinnerPage);
    spinner->setObjectName(QStringLiteral("adminSpinner"));
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    auto *scroll = new QScrollArea(m_stack);
    scroll->setObjectName(QStringLiteral("adminScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_content = new QWidget(scroll);
    m_content->setObjectName(QStringLiteral("adminContent"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(24, 8, 24, 24);
    m_contentLayout->setSpacing(16);
    scroll->setWidget(m_content);
    // The order of these two calls fixes the indexes that rebuild uses: 0 is the spinner page and
    // 1 is the scroll area with the cards.
    m_stack->addWidget(spinnerPage);
    m_stack->addWidget(scroll);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    // Placed outside m_stack, so this notice stays while the spinner is shown and is not removed
    // when rebuild clears the cards.
    layout->addWidget(new DamagedFilesNotice(this));
    layout->addWidget(m_stack, 1);

    buildMenu();

    m_timer = new QTimer(this);
    m_timer->setInterval(refreshIntervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] { load(); });

    // Runs once from 0 to 1 over 1.5 seconds, started by beginLoading and not by the arrival of
    // figures. OutCubic moves fast at first: halfway in time, progress is 1 - 0.5 cubed = 0.875.
    // If the first answer takes longer than the animation, the cards appear already at full
    // progress.
    m_entry = new QVariantAnimation(this);
    m_entry->setStartValue(0.0);
    m_entry->setEndValue(1.0);
    m_entry->setDuration(1500);
    m_entry->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_entry, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        // Kept in a member because the cards may be rebuilt in the middle of the animation. The
        // new chart and bars are given this value when they are made and carry on from there
        // instead of starting over.
        m_progress = v.toDouble();
        if (m_chart)
            m_chart->setProgress(m_progress);
        // m_bars holds plain QWidget pointers, since ShareBar is local to this file. The cast is
        // valid as long as nothing but a ShareBar is put in the list; buildEnrolmentCard is where
        // it is filled. as_const keeps the loop from detaching the list.
        for (QWidget *bar : std::as_const(m_bars))
            static_cast<ShareBar *>(bar)->setProgress(m_progress);
    });

    // Gives the date and chip their first texts. With m_everLoaded still false, rebuild leaves the
    // spinner page in front of cards that hold no figures yet.
    updateStatusChip();
    rebuild();
}

// Builds the drawer and its shade once, both hidden. They are children of the page but not in its
// layout, so no layout ever sizes them: openMenu and resizeEvent have to set their geometry by
// hand.
void AdminDashboard::buildMenu()
{
    // A shade over the page closes the menu when clicked beside it.
    m_menuShade = new QWidget(this);
    m_menuShade->setObjectName(QStringLiteral("adminMenuShade"));
    m_menuShade->setAttribute(Qt::WA_StyledBackground);
    m_menuShade->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 70);"));
    new Activator(
        m_menuShade, [this] { closeMenu(); }, Activator::Focus::Mouse);
    m_menuShade->hide();

    m_menu = new QFrame(this);
    m_menu->setObjectName(QStringLiteral("adminMenu"));
    // The same constant sets the starting position of the slide in openMenu and the geometry in
    // resizeEvent, so the three stay in step.
    m_menu->setFixedWidth(menuWidth);
    // Live only while the menu is shown.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_menu);
    connect(escape, &QShortcut::activated, this, &AdminDashboard::closeMenu);
    auto *column = new QVBoxLayout(m_menu);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(2);
    auto *head = new QFrame(m_menu);
    head->setObjectName(QStringLiteral("adminMenuHeader"));
    head->setStyleSheet(QStringLiteral("QFrame#adminMenuHeader { background: %1; }"
                                       "QLabel { color: white; background: transparent; }")
                            .arg(gradient(tone::action, tone::brand)));
    auto *headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(20, 28, 20, 20);
    headColumn->addWidget(glyphLabel(Glyph::Account, Qt::white, 48, head));
    headColumn->addWidget(
        plainLabel(QStringLiteral("Administrator"), head,
                   QStringLiteral("font-size: %1px; font-weight: 700;").arg(type::figure.px)));
    headColumn->addWidget(plainLabel(QStringLiteral("System Dashboard"), head));
    column->addWidget(head);
    column->addSpacing(8);

    auto heading = [this, column](const QString &text) {
        auto *l = plainLabel(text, m_menu,
                             QStringLiteral("color: %2; font-size: %1px; font-weight: 700;"
                                            " padding: 10px 18px 4px 18px;")
                                 .arg(type::small.px)
                                 .arg(tone::faint.css()));
        column->addWidget(l);
    };
    // Makes one entry and returns the button, leaving the caller to connect it. The row layout
    // around it gives the hover background a margin of 8 pixels at each side.
    auto item = [this, column](const QString &label, Glyph glyph, const QColor &colour) {
        auto *b = new QPushButton(glyphIcon(glyph, colour, 18), label, m_menu);
        // The name is made from the label, so the entry for Students can be found as
        // "menu:Students". A changed label changes this name too.
        b->setObjectName(QStringLiteral("menu:") + label);
        // The page's style sheet picks the entries out by this property. It is set before the
        // button is first shown, as Qt does not restyle a widget by itself when a dynamic property
        // changes later.
        b->setProperty("menuItem", true);
        b->setIconSize(QSize(18, 18));
        b->setCursor(Qt::PointingHandCursor);
        activateOnEnter(b);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(8, 0, 8, 0);
        row->addWidget(b);
        column->addLayout(row);
        return b;
    };
    const QColor ink = tone::body.color();
    // The dashboard is the page already on screen, so its entry closes the drawer and reads the
    // figures again instead of pushing a second copy.
    connect(item(QStringLiteral("Dashboard"), Glyph::Dashboard, ink), &QPushButton::clicked, this,
            [this] {
                closeMenu();
                load();
            });
    heading(QStringLiteral("MAIN SECTIONS"));
    const std::pair<const char *, Glyph> sections[] = {
        {"Financial Reports", Glyph::Chart}, {"Server Reports", Glyph::Chart},
        {"Account Register", Glyph::Book},   {"Students", Glyph::People},
        {"Unpaid Invoices", Glyph::Invoice}, {"Expenses", Glyph::Wallet},
        {"Void Requests", Glyph::Receipt}};
    for (const auto &[label, glyph] : sections) {
        // The label becomes a QString of its own so that the lambda can hold a copy. The table it
        // comes from is local and is gone by the time the button is clicked.
        const QString text = QLatin1String(label);
        connect(item(text, glyph, ink), &QPushButton::clicked, this,
                [this, text] { openPage(text); });
    }
    heading(QStringLiteral("ADMINISTRATION"));
    connect(item(QStringLiteral("Manage Staff"), Glyph::PersonAdd, ink), &QPushButton::clicked,
            this, [this] { openPage(QStringLiteral("Manage Staff")); });
    connect(item(QStringLiteral("Staff Accounts"), Glyph::People, ink), &QPushButton::clicked, this,
            [this] { openPage(QStringLiteral("Staff Accounts")); });
    connect(item(QStringLiteral("Closed Periods"), Glyph::Calendar, ink), &QPushButton::clicked,
            this, [this] { openPage(QStringLiteral("Closed Periods")); });
    connect(item(QStringLiteral("Audit Trail"), Glyph::Report, ink), &QPushButton::clicked, this,
            [this] { openPage(QStringLiteral("Audit Trail")); });
    column->addStretch(1);
    auto *divider = new QFrame(m_menu);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(tone::line.css()));
    column->addWidget(divider);
    QPushButton *logoutButton =
        item(QStringLiteral("Logout"), Glyph::Logout, tone::negativeAlert.color());
    // A widget's own sheet wins over one inherited from its parents in Qt, so the alert colour
    // replaces the text colour that the menuItem rule would give, while the rest of that rule
    // still applies.
    logoutButton->setStyleSheet(QStringLiteral("color: %1;").arg(tone::negativeAlert.css()));
    connect(logoutButton, &QPushButton::clicked, this, [this] {
        // The drawer is closed before signing out, so that it does not lie over whatever the
        // sign-out shows.
        closeMenu();
        logout();
    });
    m_menu->hide();
}

// Shows the shade first and the drawer second, each raised as it is shown. The drawer so ends up
// on top: with the order reversed the shade would cover it and take its clicks. Both sizes are
// taken from the page at this moment, and resizeEvent keeps them right afterwards.
void AdminDashboard::openMenu()
{
    m_menuShade->setGeometry(rect());
    m_menuShade->show();
    m_menuShade->raise();
    m_menu->setGeometry(-menuWidth, 0, menuWidth, height());
    m_menu->show();
    m_menu->raise();
    // The keyboard follows the menu, so that a screen reader reads its entries next.
    if (auto *first = m_menu->findChild<QPushButton *>())
        first->setFocus(Qt::OtherFocusReason);
    // The slide belongs to the drawer and deletes itself when it stops, so nothing needs to keep a
    // pointer to it. It moves the drawer from x = -280 to x = 0 in 180 milliseconds.
    auto *slide = new QPropertyAnimation(m_menu, "pos", m_menu);
    slide->setDuration(180);
    slide->setStartValue(QPoint(-menuWidth, 0));
    slide->setEndValue(QPoint(0, 0));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// Also called by openPage when the drawer may not be open. In that case the focus is not inside
// it, so the keyboard stays where it was and the two hide calls change nothing.
void AdminDashboard::closeMenu()
{
    // Asked before hiding, because Qt moves the focus away from a widget that is being hidden and
    // the answer would then be lost. When the focus was in the drawer it goes to the page, not to
    // whichever widget Qt would pick next.
    const bool hadFocus = m_menu->isAncestorOf(QApplication::focusWidget());
    m_menu->hide();
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    m_menuShade->hide();
}

bool AdminDashboard::isMenuOpen() const
{
    return m_menu->isVisible();
}

void AdminDashboard::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    m_menuShade->setGeometry(rect());
    // Keeps the current x, so a resize during the opening slide does not make the drawer jump.
    // Width is fixed and just the height follows the page.
    m_menu->setGeometry(m_menu->x(), 0, menuWidth, height());
}

// Registers how to make the page for a label. A second factory for the same label replaces the
// first. openPage calls the factory anew each time the entry is chosen.
void AdminDashboard::setPageFactory(const QString &label, PageFactory factory)
{
    m_factories.insert(label, std::move(factory));
}

int AdminDashboard::autoRefreshIntervalMs() const
{
    return m_timer->interval();
}

bool AdminDashboard::isAutoRefreshActive() const
{
    return m_timer->isActive();
}

// Meant to be called once for a page: a second call would connect the application signal again,
// and each return to the front would then start two loads. The connection has the page as its
// context object and ends with it.
void AdminDashboard::beginLoading()
{
    m_entry->start();
    m_timer->start();
    // Back to the front: the figures may have moved while another program was in use.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState s) {
                if (s == Qt::ApplicationActive)
                    load();
            });
    // Once the navigator has finished placing the page, so that it is the one shown.
    QMetaObject::invokeMethod(
        this, [this] { load(); }, Qt::QueuedConnection);
}

// True when the navigator's current page is this one, or when there is no navigator at all, as for
// a dashboard used alone. In that second case load works but openPage still does nothing, for it
// needs a navigator to push to.
bool AdminDashboard::isShown() const
{
    const Navigator *nav = navigator();
    // The cast is there because hostPage is not callable on a const object, while this method is
    // const.
    return !nav || nav->current() == const_cast<AdminDashboard *>(this)->hostPage();
}

// Makes up for the ticks that load ignored while another page was in front, without waiting up to
// 30 seconds for the next one. The argument is not used: the figures are read again however the
// user came back.
void AdminDashboard::returnedTo(bool)
{
    // Every page the menu opens may have changed what the figures count.
    load();
}

// Closes the drawer first, so that it is shut when the user comes back. A request that arrives
// when this page is no longer the current one pushes nothing, which keeps a late click from
// opening a page over another.
void AdminDashboard::openPage(const QString &label)
{
    closeMenu();
    Navigator *nav = navigator();
    if (!nav || !isShown())
        return;
    // value gives an empty factory for a label that was never registered, and the next line then
    // shows a placeholder carrying that label. A menu entry can thus exist before its page does.
    const PageFactory factory = m_factories.value(label);
    nav->push(factory ? factory() : new PlaceholderScreen(label));
}

// Reads all the figures, then redraws. Several loads can overlap, since the timer, the Refresh
// button, a return to the page and a change of application state each start one without waiting
// for another. The ticket decides which answer may be used, and m_loads counts how many are still
// running.
QCoro::Task<void> AdminDashboard::load()
{
    if (!isShown())
        co_return;
    PageRead::Ticket ticket = m_read.start();
    // A count and not a flag: with two loads running, the first to end takes it from 2 to 1 and
    // the chip goes on saying "Syncing..." until the second has ended. Each way past the await on
    // a living page must lower it exactly once.
    ++m_loads;
    updateStatusChip();
    // The caches are emptied before the read starts, so that the figures come from a new read and
    // not from answers stored earlier.
    m_api.clearCache();
    m_api.clearExpenseCaches();
    // The page may be destroyed while the coroutine is suspended. This guard lives in the
    // coroutine's own frame, so it can still be asked afterwards; until it has been, no member may
    // be touched, m_loads included.
    QPointer<AdminDashboard> self(this);
    const ApiService::AdminDashboardReads reads = co_await m_api.readAdminDashboard();
    if (!self)
        co_return;
    --m_loads;
    // An older load finishing after a newer one has nothing newer to say.
    if (!ticket.claim()) {
        // The count has just gone down, so the chip is brought up to date even though the answers
        // are thrown away.
        updateStatusChip();
        co_return;
    }
    // Set when a load has ended, whether or not it succeeded. A first load that fails therefore
    // leaves the spinner too, and shows the cards with dashes under the offline notice.
    m_everLoaded = true;

    // A list the summary made unnecessary was not read: nothing falls back to it.
    const auto listOf = [](const std::optional<ApiResult<QJsonArray>> &r) {
        return r && r->ok() ? std::optional(**r) : std::nullopt;
    };
    AdminReads read;
    // A failed summary is passed on as an empty object, while the lists stay optional, so the
    // merge can tell a list that is empty from one that was not read.
    read.summary = valueOr(reads.summary, QJsonObject());
    if (reads.students)
        read.students = *reads.students;
    read.receipts = listOf(reads.receipts);
    read.expenses = listOf(reads.expenses);
    read.outstanding = listOf(reads.outstanding);
    // The date comes from the service's clock, the same one that gives the header date and the
    // time of the last read, so the three cannot disagree about what day it is.
    const AdminFigures fresh = mergeAdminFigures(read, m_api.clock().now().date());

    // Three cases come in here: a list that was not requested and one that was read both give an
    // empty text, and a failed one gives its error. A skipped list is thus not reported as a
    // failure.
    const auto failure = [](const std::optional<ApiResult<QJsonArray>> &r) {
        return r && !r->ok() ? r->error : QString();
    };
    // Keeps the first error found, asking the summary first, then receipts, expenses, outstanding
    // and students. If the summary was read and both receipts and students failed, the receipts
    // error is the one shown.
    QString why = !reads.summary ? reads.summary.error : QString();
    for (const QString &e : {failure(reads.receipts), failure(reads.expenses),
                             failure(reads.outstanding), reads.students.error})
        if (why.isEmpty())
            why = e;
    // Compares the stored figures with the fresh ones and returns what could not be read. The
    // result drives three things: the notice, the word in the chip and the time of the last read.
    m_unread = keepFreshFigures(m_figures, fresh);
    // An error may remain although no figure is missing, for instance when another answer supplied
    // the value. The reason is cleared then, so it cannot outlive the notice that would quote it.
    m_unreadReason = m_unread.isEmpty() ? QString() : why;
    // A partly failed load still moves the time forward: with five entries unread it is set to
    // now, and with six it keeps its earlier value, which the notice goes on quoting.
    if (m_unread.size() < 6)
        m_lastRead = m_api.clock().now();
    // Must come after m_unread is set, since the chip takes its "Offline" state from it.
    updateStatusChip();
    rebuild();
}

// Called when a load starts and when it ends. The date is written again each time, so a dashboard
// left open past midnight shows the new day at its next load. The English locale keeps day and
// month names in the language of the rest of the page whatever the system's setting.
void AdminDashboard::updateStatusChip()
{
    m_dateLabel->setText(
        QLocale(QLocale::English)
            .toString(m_api.clock().now().date(), QStringLiteral("dddd, MMMM d, yyyy")));
    // Being busy goes before the other two states: a reload started while offline says
    // "Syncing..." and not "Offline" until it has ended.
    const bool busy = m_loads > 0;
    m_statusSpinner->setVisible(busy);
    m_statusDot->setVisible(!busy);
    // "Live" only while the figures are the server's: not beside the offline notice.
    const bool offline = m_everLoaded && !m_unread.isEmpty();
    m_statusText->setText(busy      ? QStringLiteral("Syncing...")
                          : offline ? QStringLiteral("Offline")
                                    : QStringLiteral("Live"));
    // The dot is recoloured even while it is hidden behind the spinner, so it has the right colour
    // when it comes back.
    m_statusDot->setStyleSheet(
        QStringLiteral("background: %2; border-radius: %1px;")
            .arg(radius::bar)
            .arg(offline ? tone::cautionBright.css() : tone::incomeSeries.css()));
}

// Replaces all the cards instead of updating them, so the build methods never need to cope with
// old contents. Safe to repeat in any state of m_figures, because each card has a form for values
// that were not read.
void AdminDashboard::rebuild()
{
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // The old card leaves the page at once but is deleted later, from the event loop.
            // Calls further up the stack, such as the handler of a click inside the card, can
            // finish before their widget is gone.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // These two must be emptied together with the layout. The entry animation may still be
    // running, and its next step would otherwise reach the chart and bars of cards that are being
    // deleted.
    m_chart = nullptr;
    m_bars.clear();
    // Only the spinner until the first load has ended.
    m_stack->setCurrentIndex(m_everLoaded ? 1 : 0);
    if (!m_unread.isEmpty())
        m_contentLayout->addWidget(buildNotice());
    m_contentLayout->addWidget(buildStatistics());
    m_contentLayout->addWidget(buildTrendCard());
    auto *lower = new QWidget(m_content);
    auto *lowerRow = new QHBoxLayout(lower);
    lowerRow->setContentsMargins(0, 0, 0, 0);
    lowerRow->setSpacing(16);
    lowerRow->addWidget(buildEnrolmentCard(), 1);
    lowerRow->addWidget(buildActivityCard(), 1);
    m_contentLayout->addWidget(lower);
    m_contentLayout->addStretch(1);
}

QWidget *AdminDashboard::buildNotice()
{
    // Drawn by the page's own sheet (QFrame#adminNotice), not the theme's band.
    const OfflineBanner notice = makeOfflineBanner(m_content, QStringLiteral("adminNotice"),
                                                   QStringLiteral("adminNoticeText"), false);
    QString text =
        QStringLiteral("Offline: the server could not be read (%1). Figures it has not given "
                       "are shown as —, not as $0.00.")
            .arg(m_unreadReason.isEmpty() ? QStringLiteral("no answer") : m_unreadReason);
    // The time is invalid until some load has brought figures, so a dashboard that was never able
    // to read them does not claim earlier values.
    if (m_lastRead.isValid())
        text += QStringLiteral(" The others are as last read at %1.")
                    .arg(m_lastRead.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    notice.text->setText(text);
    return notice.frame;
}

// Three coloured cards of equal width, made from one table. Each amount goes through figureText,
// so one figure can show a dash while its neighbours show amounts.
QWidget *AdminDashboard::buildStatistics()
{
    auto *w = new QWidget(m_content);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    const struct {
        const char *caption;
        // A reference into m_figures, not a copy. It is used just within this call, before
        // m_figures can change again.
        const std::optional<Money> &value;
        tone::Tone from, to;
        Glyph glyph;
        const char *name;
    } cards[] = {
        {"Total Income", m_figures.income, tone::incomeSeries, tone::incomeSeriesDeep,
         Glyph::ArrowIn, "incomeCard"},
        {"Total Expenses", m_figures.expenses, tone::expenseSeries, tone::expenseSeriesDeep,
         Glyph::ArrowOut, "expensesCard"},
        {"Outstanding", m_figures.outstanding, tone::owingSeries, tone::negativeAlert,
         Glyph::Receipt, "outstandingCard"},
    };
    for (const auto &c : cards) {
        const QString name = QLatin1String(c.name);
        auto *f = new QFrame(w);
        f->setObjectName(name);
        // The selector carries the card's own object name, so the gradient colours the frame
        // alone. QLabel derives from QFrame in Qt, and a plain QFrame rule would paint each label
        // with a gradient of its own.
        f->setStyleSheet(QStringLiteral("QFrame#%2 { border-radius: %1px; background: %3; }"
                                        "QLabel { color: white; background: transparent; }")
                             .arg(radius::sheet)
                             .arg(name, gradient(c.from, c.to)));
        f->setMinimumHeight(112);
        auto *column = new QVBoxLayout(f);
        column->setContentsMargins(18, 16, 18, 16);
        auto *top = new QHBoxLayout;
        top->addWidget(
            plainLabel(QLatin1String(c.caption), f,
                       QStringLiteral("font-size: %1px; font-weight: 600;").arg(type::body.px)),
            1);
        top->addWidget(glyphLabel(c.glyph, Qt::white, 26, f));
        column->addLayout(top);
        column->addStretch(1);
        column->addWidget(
            plainLabel(figureText(c.value), f,
                       QStringLiteral("font-size: %1px; font-weight: 800;").arg(type::kpi.px),
                       name + QStringLiteral("Value")));
        row->addWidget(f, 1);
    }
    return w;
}

// Shows the months as a chart, or an explanation where there is nothing to draw, with the three
// totals at its right. The totals are always present and are decided apart from the chart, so they
// may hold amounts while the chart area shows a dash.
QWidget *AdminDashboard::buildTrendCard()
{
    QFrame *c = card(m_content, QStringLiteral("trendCard"));
    auto *column = new QVBoxLayout(c);
    column->setContentsMargins(20, 16, 20, 18);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    head->addWidget(glyphLabel(Glyph::Chart, tone::action.color(), 22, c));
    head->addWidget(cardTitle(QStringLiteral("Income vs Expenses"), c), 1);
    column->addLayout(head);

    // Zero stands in for an unread total just to test whether there is something to show. The
    // boxes further down use the optionals themselves, so this zero does not reach the screen.
    const Money income = m_figures.income.value_or(Money());
    const Money expenses = m_figures.expenses.value_or(Money());
    // One positive total is enough. With income 500 and expenses not read, this is true and known
    // is false: the chart appears if the months were read, and the net box shows a dash. With both
    // read as zero it is false and known is true, which gives "No data available yet".
    const bool hasData = income > Money() || expenses > Money();
    const bool known = m_figures.income && m_figures.expenses;
    column->addWidget(caption(hasData ? QStringLiteral("Financial Performance Overview")
                              : known ? QStringLiteral("No data available yet")
                                      : QStringLiteral("Not read from the server yet"),
                              c, QStringLiteral("trendSubtitle")));
    auto *body = new QHBoxLayout;
    body->setSpacing(16);
    // Money is turned into double here for drawing alone; the amounts printed in the boxes stay
    // Money.
    if (hasData && m_figures.months) {
        m_chart = new LineChartPainter(c);
        m_chart->setFixedHeight(300);
        QList<double> in, out;
        for (const MonthTotals &m : *m_figures.months) {
            in << m.income.toDouble();
            out << m.expenses.toDouble();
        }
        m_chart->setSeries(in, out, monthLabels(*m_figures.months));
        // Gives a chart made during the entry animation the progress reached so far. After the
        // animation has ended this is 1, so later refreshes draw the full lines at once.
        m_chart->setProgress(m_progress);
        body->addWidget(m_chart, 1);
    } else {
        auto *empty = new QWidget(c);
        empty->setObjectName(QStringLiteral("trendEmpty"));
        // With totals present the placeholder takes the chart's height of 300, so the card does
        // not change size when the months arrive. With none it is the lower 220.
        empty->setFixedHeight(hasData ? 300 : 220);
        auto *emptyColumn = new QVBoxLayout(empty);
        emptyColumn->addStretch(1);
        emptyColumn->addWidget(glyphLabel(Glyph::Chart, tone::faint.color(), 48, empty), 0,
                               Qt::AlignHCenter);
        if (hasData) {
            // Totals known, months not read: the trend is unknown, not flat.
            emptyColumn->addWidget(plainLabel(unknownFigure, empty,
                                              QStringLiteral("font-size: %1px; color: %2;")
                                                  .arg(type::title.px)
                                                  .arg(tone::faint.css())),
                                   0, Qt::AlignHCenter);
        } else if (!m_figures.income || !m_figures.expenses) {
            // Never read: nothing is known, which is not the same as nothing recorded.
            emptyColumn->addWidget(
                plainLabel(QStringLiteral("The figures need the server"), empty,
                           QStringLiteral("font-weight: 600; color: %1;").arg(tone::muted.css()),
                           QStringLiteral("trendNeedsServer")),
                0, Qt::AlignHCenter);
            emptyColumn->addWidget(
                caption(QStringLiteral("They are shown once the server can be reached"), empty), 0,
                Qt::AlignHCenter);
        } else {
            emptyColumn->addWidget(
                plainLabel(QStringLiteral("No financial data yet"), empty,
                           QStringLiteral("font-weight: 600; color: %1;").arg(tone::muted.css())),
                0, Qt::AlignHCenter);
            emptyColumn->addWidget(
                caption(QStringLiteral("Start recording income and expenses"), empty), 0,
                Qt::AlignHCenter);
        }
        emptyColumn->addStretch(1);
        body->addWidget(empty, 1);
    }
    auto *boxes = new QVBoxLayout;
    boxes->setSpacing(10);
    // Stays empty unless both totals were read, since a difference with one side missing would
    // look like a real result. Income 1,200 and expenses 1,500 give -300, which takes the warning
    // colour.
    std::optional<Money> net;
    if (m_figures.income && m_figures.expenses)
        net = *m_figures.income - *m_figures.expenses;
    // An unknown net is not counted as negative, so its dash has the income colour.
    const tone::Tone netTone = net && net->isNegative() ? tone::owingSeries : tone::incomeSeries;
    const struct {
        const char *caption;
        std::optional<Money> value;
        tone::Tone colour;
        const char *name;
    } rows[] = {{"Total Income", m_figures.income, tone::incomeSeries, "trendIncome"},
                {"Total Expenses", m_figures.expenses, tone::expenseSeries, "trendExpenses"},
                {"Net Income", net, netTone, "trendNet"}};
    for (const auto &r : rows) {
        auto *box = new QFrame(c);
        QColor wash = r.colour.color();
        // An alpha of 28 out of 255 makes a pale tint of the row's colour. HexArgb writes the
        // alpha first, as #1c followed by the colour, which is the order Qt style sheets read.
        wash.setAlpha(28);
        box->setObjectName(QLatin1String(r.name) + QStringLiteral("Box"));
        // The first rule matches the labels as well, because QLabel is a QFrame. The second has
        // the same weight and comes later, so it wins and keeps the tint from being laid on twice
        // behind the text.
        box->setStyleSheet(QStringLiteral("QFrame { background: %2; border-radius: %1px; }"
                                          "QLabel { background: transparent; }")
                               .arg(radius::band)
                               .arg(wash.name(QColor::HexArgb)));
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(14, 10, 14, 10);
        boxColumn->addWidget(caption(QLatin1String(r.caption), box));
        boxColumn->addWidget(
            plainLabel(figureText(r.value), box,
                       QStringLiteral("font-size: %1px; font-weight: 800; color: %2;")
                           .arg(type::figure.px)
                           .arg(r.colour.css()),
                       QLatin1String(r.name)));
        boxes->addWidget(box);
    }
    boxes->addStretch(1);
    auto *boxHolder = new QWidget(c);
    boxHolder->setFixedWidth(180);
    // Installing the layout also makes the boxes children of the holder, although they were
    // created with the card as parent. The fixed width of the holder leaves the rest of the row to
    // the chart.
    boxHolder->setLayout(boxes);
    body->addWidget(boxHolder);
    column->addLayout(body);
    return c;
}

// Shows the total and one row for each group that enrolmentByGrade returns. An unread list, an
// empty list and a filled one take three separate branches below.
QWidget *AdminDashboard::buildEnrolmentCard()
{
    QFrame *c = card(m_content, QStringLiteral("enrolmentCard"));
    auto *column = new QVBoxLayout(c);
    column->setContentsMargins(20, 16, 20, 18);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->addWidget(cardTitle(QStringLiteral("Student Enrollment"), c));
    titles->addWidget(caption(QStringLiteral("Current academic year overview"), c));
    head->addLayout(titles, 1);
    auto *viewAll = new QPushButton(QStringLiteral("View All"), c);
    viewAll->setObjectName(QStringLiteral("enrolmentViewAll"));
    viewAll->setFlat(true);
    viewAll->setCursor(Qt::PointingHandCursor);
    viewAll->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(tone::action.css()));
    connect(viewAll, &QPushButton::clicked, this, [this] { openPage(QStringLiteral("Students")); });
    head->addWidget(viewAll, 0, Qt::AlignTop);
    column->addLayout(head);

    const std::optional<QJsonArray> &students = m_figures.students;
    // Zero here can mean an empty list or an unread one, so the text of both totals asks students
    // and not this number.
    const int total = students ? int(students->size()) : 0;
    auto *banner = new QFrame(c);
    banner->setObjectName(QStringLiteral("enrolmentBanner"));
    banner->setStyleSheet(
        QStringLiteral("QFrame#enrolmentBanner { border-radius: %1px; background: %2; }"
                       "QLabel { color: white; background: transparent; }")
            .arg(radius::panel)
            .arg(gradient(tone::gradeViolet, tone::gradePink)));
    auto *bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(18, 14, 18, 14);
    bannerRow->addWidget(glyphLabel(Glyph::People, Qt::white, 30, banner));
    auto *bannerText = new QVBoxLayout;
    bannerText->addWidget(plainLabel(QStringLiteral("Total Students"), banner));
    bannerText->addWidget(
        plainLabel(students ? QString::number(total) : unknownFigure, banner,
                   QStringLiteral("font-size: %1px; font-weight: 800;").arg(type::kpi.px),
                   QStringLiteral("totalStudents")));
    bannerRow->addLayout(bannerText, 1);
    column->addWidget(banner);

    auto *gradesHead = new QHBoxLayout;
    gradesHead->addWidget(
        plainLabel(QStringLiteral("Enrollment by Grade"), c,
                   QStringLiteral("font-weight: 700; color: %1;").arg(tone::ink.css())),
        1);
    gradesHead->addWidget(plainLabel(
        (students ? QString::number(total) : unknownFigure) + QStringLiteral(" Total"), c,
        QStringLiteral("background: %2; color: %3; border-radius: %1px;"
                       " padding: 3px 10px; font-weight: 600;")
            .arg(radius::card)
            .arg(tone::wash.css(), tone::body.css()),
        QStringLiteral("enrolmentChip")));
    column->addLayout(gradesHead);

    if (!students) {
        column->addWidget(caption(QStringLiteral("Enrolment could not be read"), c));
    } else if (total == 0) {
        column->addWidget(glyphLabel(Glyph::School, tone::faint.color(), 40, c), 0,
                          Qt::AlignHCenter);
        column->addWidget(caption(QStringLiteral("No students enrolled yet"), c), 0,
                          Qt::AlignHCenter);
    } else {
        for (const GradeCount &g : enrolmentByGrade(*students)) {
            auto *row = new QFrame(c);
            row->setObjectName(QStringLiteral("gradeRow"));
            // Each row opens the same Students page as "View All"; the grade clicked is not passed
            // on.
            new Activator(row, [this] { openPage(QStringLiteral("Students")); });
            row->setCursor(Qt::PointingHandCursor);
            auto *rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 4, 0, 4);
            rowLayout->setSpacing(12);
            const auto colours = gradeColours(g.grade);
            auto *badge =
                plainLabel(gradeBadge(g.grade), row,
                           QStringLiteral("color: white; font-weight: 800; border-radius: %1px;"
                                          " background: %2;")
                               .arg(radius::card)
                               .arg(gradient(colours.first, colours.second)));
            badge->setFixedSize(38, 38);
            badge->setAlignment(Qt::AlignCenter);
            rowLayout->addWidget(badge);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(3);
            auto *line = new QHBoxLayout;
            line->addWidget(
                plainLabel(QStringLiteral("Grade ") + g.grade, row,
                           QStringLiteral("font-weight: 600; color: %1;").arg(tone::ink.css()),
                           QStringLiteral("gradeName")),
                1);
            line->addWidget(
                plainLabel(QStringLiteral("%1 students").arg(g.count), row, role::mutedText));
            texts->addLayout(line);
            // The cast makes this a division of doubles: 12 of 48 gives 0.25, where whole numbers
            // would give 0. The total cannot be zero in this branch.
            auto *bar = new ShareBar(double(g.count) / total, colours, row);
            bar->setProgress(m_progress);
            // Listed so that the entry animation can reach the bar; rebuild clears the list before
            // the bar is deleted.
            m_bars << bar;
            texts->addWidget(bar);
            texts->addWidget(plainLabel(gradeShareText(g.count, total), row,
                                        QStringLiteral("font-size: %1px; color: %2;")
                                            .arg(type::caption.px)
                                            .arg(tone::muted.css()),
                                        QStringLiteral("gradeShare")));
            rowLayout->addLayout(texts, 1);
            column->addWidget(row);
        }
    }
    column->addStretch(1);
    return c;
}

// Lists the receipts that adminRecentActivity picks. Receipts that were not read and receipts that
// were read but gave no rows have different texts, so a failed read is not taken for a quiet day.
QWidget *AdminDashboard::buildActivityCard()
{
    QFrame *c = card(m_content, QStringLiteral("activityCard"));
    auto *column = new QVBoxLayout(c);
    column->setContentsMargins(20, 16, 20, 18);
    column->setSpacing(10);
    auto *head = new QHBoxLayout;
    auto *tile = new QLabel(c);
    tile->setPixmap(paintGlyph(Glyph::Receipt, Qt::white, 22));
    tile->setAlignment(Qt::AlignCenter);
    tile->setFixedSize(40, 40);
    tile->setStyleSheet(QStringLiteral("border-radius: %1px; background: %2;")
                            .arg(radius::card)
                            .arg(gradient(tone::cautionLight, tone::owingSeries)));
    head->addWidget(tile);
    auto *titles = new QVBoxLayout;
    titles->addWidget(cardTitle(QStringLiteral("Recent Activity"), c));
    titles->addWidget(caption(QStringLiteral("Latest transactions"), c));
    head->addLayout(titles, 1);
    column->addLayout(head);

    // Returns early, so below this point the receipts can be dereferenced.
    if (!m_figures.receipts) {
        column->addWidget(caption(QStringLiteral("Recent activity could not be read"), c,
                                  QStringLiteral("activityUnknown")));
        column->addStretch(1);
        return c;
    }
    // The students are optional here: if they were not read, an empty array takes their place and
    // the rows are still built from the receipts.
    const QList<QJsonObject> rows =
        adminRecentActivity(m_figures.students.value_or(QJsonArray()), *m_figures.receipts);
    if (rows.isEmpty())
        column->addWidget(
            caption(QStringLiteral("No recent activity"), c, QStringLiteral("activityEmpty")));
    for (const QJsonObject &r : rows) {
        auto *row = new QFrame(c);
        row->setObjectName(QStringLiteral("activityRow"));
        row->setCursor(Qt::PointingHandCursor);
        // The row keeps its own copy of the receipt, since the list it comes from ends with this
        // method. A click does nothing if there is no navigator, if another page is in front, or
        // if no m_receiptPage has been set.
        new Activator(row, [this, r] {
            Navigator *nav = navigator();
            if (nav && isShown() && m_receiptPage)
                nav->push(m_receiptPage(r));
        });
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 6, 0, 6);
        rowLayout->setSpacing(12);
        const QString name =
            firstText(r, {QLatin1StringView("student_name")}, QStringLiteral("Unknown"));
        // The first letter in capitals, so "maria" gives "M". The question mark covers a name that
        // is an empty text, which would leave the circle blank.
        auto *avatar =
            plainLabel(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(), row,
                       QStringLiteral("color: white; font-weight: 700; border-radius: %1px;"
                                      " background: %2;")
                           .arg(radius::large)
                           .arg(gradient(tone::gradeBlue, tone::gradeViolet)));
        avatar->setFixedSize(40, 40);
        avatar->setAlignment(Qt::AlignCenter);
        rowLayout->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto *nameLine = new QHBoxLayout;
        nameLine->addWidget(plainLabel(
            name, row, QStringLiteral("font-weight: 600; color: %1;").arg(tone::ink.css()),
            QStringLiteral("activityName")));
        nameLine->addWidget(plainLabel(
            QStringLiteral("Grade ") + jsonText(r.value(QLatin1String("student_grade"))), row,
            QStringLiteral("background: %3; color: %4; border-radius: %1px;"
                           " padding: 1px 8px; font-size: %2px;")
                .arg(radius::tile)
                .arg(type::small.px)
                .arg(tone::wash.css(), tone::body.css())));
        nameLine->addStretch(1);
        texts->addLayout(nameLine);
        auto *feeLine = new QHBoxLayout;
        feeLine->setSpacing(4);
        feeLine->addWidget(glyphLabel(Glyph::Receipt, tone::faint.color(), 14, row));
        feeLine->addWidget(caption(activityFeeText(r), row), 1);
        texts->addLayout(feeLine);
        rowLayout->addLayout(texts, 1);
        auto *amounts = new QVBoxLayout;
        amounts->setSpacing(2);
        // A voided receipt took no money: its amount struck through, and marked.
        const QString mark = receiptVoidMark(r);
        amounts->addWidget(
            plainLabel(QStringLiteral("$") + formatMoney(r.value(QLatin1String("actual_amount"))),
                       row,
                       mark.isEmpty() ? QStringLiteral("font-weight: 800; color: %1;")
                                            .arg(tone::incomeSeriesDeep.css())
                                      : QStringLiteral("font-weight: 800; color: %1;"
                                                       " text-decoration: line-through;")
                                            .arg(tone::muted.css()),
                       QStringLiteral("activityAmount")),
            0, Qt::AlignRight);
        if (!mark.isEmpty())
            amounts->addWidget(
                plainLabel(mark, row,
                           QStringLiteral("background: %3; color: %4; border-radius: %1px;"
                                          " padding: 1px 8px; font-size: %2px; font-weight: 700;")
                               .arg(radius::tile)
                               .arg(type::small.px)
                               .arg(tone::negativeWash.css(), tone::negative.css()),
                           QStringLiteral("activityVoidMark")),
                0, Qt::AlignRight);
        amounts->addWidget(caption(activityMethodText(r), row), 0, Qt::AlignRight);
        rowLayout->addLayout(amounts);
        column->addWidget(row);
    }
    column->addStretch(1);
    return c;
}

// Hands the work to signOutFrom and returns its result. The refresh is not stopped here but
// through a callback given to it, so the timer goes on running until that callback is called.
QCoro::Task<bool> AdminDashboard::logout()
{
    // The page may be gone by the time the callback runs, so the lambda holds this guard and not
    // the bare pointer; with the page destroyed it does nothing.
    QPointer<AdminDashboard> self(this);
    // Named first: GCC 12 destroys a capturing lambda built inside a co_await twice, and the
    // extra release of `self` freed the page's guard while the page still lived.
    std::function<void()> stopRefresh = [self] {
        if (self)
            self->m_timer->stop();
    };
    co_return co_await signOutFrom(this, m_api, m_signOut, true, std::move(stopRefresh));
}

} // namespace korvane
