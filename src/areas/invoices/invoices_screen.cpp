/*
 * Shows the invoice register with its figures and filters, and leads from it to viewing, voiding,
 * generating and bulk export. loadInvoices reads the rows of the date range into m_all;
 * applyFilters then chooses what to show, from m_all where that is enough and through readChoice
 * on the server where it is not. Both routes end in showRows, which sets m_shown, the cursor
 * m_next and the model, and readNextPage extends these as the list is scrolled. The row reads can
 * overlap, so they note m_generation before waiting and drop their answer if it has changed since.
 * After a wait a QPointer tells whether the page still exists.
 */
#include "invoices_screen.h"
#include "ui/field_icons.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "areas/invoices/invoice_card_delegate.h"
#include "areas/invoices/invoice_export.h"
#include "areas/invoices/invoice_generation_screen.h"
#include "areas/invoices/invoice_list_model.h"
#include "areas/invoices/invoice_preview_screen.h"
#include "core/invoice_rules.h"
#include "core/json_util.h"
#include "core/log.h"
#include "net/api_service.h"
#include "platform/desktop_actions.h"
#include "platform/documents.h"
#include "ui/activator.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/form_dialog.h"
#include "ui/list_page.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/progress_dialog.h"
#include "ui/share_menu.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QDateEdit>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

const QColor accent(tone::info);

// Invoices read from the server at a time: what the list hands the view at once, so the
// first read costs what the first rows shown cost.
constexpr int kServerPage = InvoiceListModel::pageSize;
// Typing waits this long for the next key before the server is asked for the choice.
constexpr int kSearchDelayMs = 250;

// Keeps the length and order of the array: a value that is not an object becomes an empty object
// instead of being skipped.
QList<QJsonObject> objects(const QJsonArray &rows)
{
    QList<QJsonObject> out;
    out.reserve(rows.size());
    for (const QJsonValue &v : rows)
        out.append(v.toObject());
    return out;
}

QString text(const QJsonObject &o, const char *key)
{
    return jsonText(o.value(QLatin1String(key)));
}

QString orNa(const QString &v, const QString &fallback = QStringLiteral("N/A"))
{
    return v.isEmpty() ? fallback : v;
}

} // namespace

// Builds the widgets and connects them, but asks the server for nothing; reading starts in
// beginLoading. The closing call to rebuild puts the stack and the figures into a consistent first
// state.
InvoicesScreen::InvoicesScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Invoices"), parent), m_api(api), m_invoices(api)
{
    setObjectName(QStringLiteral("invoicesScreen"));
    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    m_exportAction = new QToolButton(bar);
    m_exportAction->setObjectName(QStringLiteral("bulkExportAction"));
    m_exportAction->setText(QStringLiteral("PDF"));
    m_exportAction->setToolTip(QStringLiteral("Export All Filtered Invoices to PDF"));
    m_exportAction->setAutoRaise(true);
    m_exportAction->setStyleSheet(QStringLiteral("QToolButton{color:white;font-weight:bold}"));
    connect(m_exportAction, &QToolButton::clicked, this, [this] { bulkExportToPDF(); });
    bar->addAction(m_exportAction);
    QToolButton *reload = addBarAction(bar, QStringLiteral("reloadAction"),
                                       QStringLiteral("Reload (F5)"), Glyph::Refresh);
    connect(reload, &QToolButton::clicked, this, [this] { reloadInvoices(); });
    addCommand(PageCommand::Refresh, reload);
    addCommand(PageCommand::Export, m_exportAction);

    // Figures.
    QFrame *header = headerBand(this);
    auto *grid = new QGridLayout(header);
    grid->setContentsMargins(16, 10, 16, 10);
    // The second entry is the object name under which setFigure later finds the value label, so
    // the names here and in showFigures must agree. Two cards share the caption "Paid": one counts
    // invoices, the other gives an amount.
    const struct {
        const char *caption, *name;
        QColor colour;
    } cards[] = {{"Total Invoices", "statTotal", accent},
                 {"Pending", "statPending", QColor(tone::cautionWarm)},
                 {"Paid", "statPaid", QColor(tone::positive)},
                 {"Overdue", "statOverdue", QColor(tone::negativeBright)},
                 {"Total Billed", "amountBilled", accent},
                 {"Paid", "amountPaid", QColor(tone::positive)}};
    for (int i = 0; i < 6; ++i) {
        QFrame *card = statCard(header);
        auto *l = new QVBoxLayout(card);
        l->setContentsMargins(10, 6, 10, 6);
        auto *value = plainLabel(QStringLiteral("0"), card,
                                 QStringLiteral("font-size:%1px;font-weight:bold;color:%2")
                                     .arg(type::title.px)
                                     .arg(cards[i].colour.name()));
        value->setObjectName(QLatin1String(cards[i].name));
        l->addWidget(value);
        l->addWidget(plainLabel(QLatin1String(cards[i].caption), card,
                                QStringLiteral("color:%1").arg(tone::grey700.css())));
        // The four counts fill the first row, one column each. The two amounts share the second
        // row, each two columns wide: card 4 starts at column 0 and card 5 at column (5 - 4) * 2 =
        // 2.
        if (i < 4)
            grid->addWidget(card, 0, i);
        else
            grid->addWidget(card, 1, (i - 4) * 2, 1, 2);
    }

    // Filters.
    auto *filters = new QWidget(this);
    auto *frow = new QHBoxLayout(filters);
    frow->setContentsMargins(16, 8, 16, 4);
    auto *search = new QLineEdit(filters);
    search->setObjectName(QStringLiteral("searchField"));
    search->setPlaceholderText(QStringLiteral("Search by invoice #, student name, admission #..."));
    search->setClearButtonEnabled(true);
    search->setAccessibleName(QStringLiteral("Search invoices"));
    nameFieldIcons(search, QStringLiteral("Search"));
    setFirstFocus(search);
    addFindCommand(search);
    m_searchDelay = new QTimer(this);
    // Starting a running timer begins its interval again, so a word typed with less than 250 ms
    // between the keys leads to one request, sent after the last key.
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(kSearchDelayMs);
    connect(m_searchDelay, &QTimer::timeout, this, &InvoicesScreen::applyFilters);
    connect(search, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_search = t;
        // The whole register on hand answers each key at once; else the server is asked once
        // the typing pauses.
        if (m_allComplete)
            applyFilters();
        else
            m_searchDelay->start();
    });
    auto *status = new QComboBox(filters);
    status->setObjectName(QStringLiteral("statusFilter"));
    status->setToolTip(QStringLiteral("Status"));
    // Labels and values are parallel lists. The label is what the user sees, the value is stored
    // as item data and ends up in m_status, so a new status needs an entry at the same position in
    // both.
    const QStringList labels{QStringLiteral("All Status"), QStringLiteral("Pending"),
                             QStringLiteral("Paid"), QStringLiteral("Overdue"),
                             QStringLiteral("Void")};
    const QStringList values{QStringLiteral("ALL"), QStringLiteral("PENDING"),
                             QStringLiteral("PAID"), QStringLiteral("OVERDUE"),
                             QStringLiteral("VOID")};
    for (int i = 0; i < labels.size(); ++i)
        status->addItem(labels[i], values[i]);
    // Connected after the items have been added. Adding the first item changes the current index,
    // and the handler would then run applyFilters before the list and its model exist.
    connect(status, &QComboBox::currentIndexChanged, this, [this, status] {
        m_status = status->currentData().toString();
        applyFilters();
    });
    m_rangeButton = new QPushButton(QStringLiteral("Date Range"), filters);
    m_rangeButton->setObjectName(QStringLiteral("dateRangeButton"));
    connect(m_rangeButton, &QPushButton::clicked, this, [this] {
        auto *dialog = new QDialog(this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(QStringLiteral("Date Range"));
        auto *l = new QHBoxLayout(dialog);
        // Without a range in force the dialog proposes the last month up to today, by the API's
        // clock rather than the system's.
        auto *from =
            new QDateEdit(m_start.value_or(m_api.clock().now().date().addMonths(-1)), dialog);
        auto *to = new QDateEdit(m_end.value_or(m_api.clock().now().date()), dialog);
        for (QDateEdit *e : {from, to}) {
            e->setCalendarPopup(true);
            e->setDateRange(QDate(2020, 1, 1), m_api.clock().now().date().addDays(365));
            l->addWidget(e);
        }
        auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
        l->addWidget(ok);
        // The dialog is the context object, so the connection ends with it and the two date fields
        // are alive whenever the handler runs.
        connect(ok, &QPushButton::clicked, dialog, [this, dialog, from, to] {
            // Puts the dates in order, so picking 10 May as the first and 3 May as the second
            // gives the range 3 to 10 May. setDateRange also starts the new read.
            setDateRange(std::min(from->date(), to->date()), std::max(from->date(), to->date()));
            dialog->accept();
        });
        dialog->open();
    });
    m_clearRange = new QToolButton(filters);
    m_clearRange->setObjectName(QStringLiteral("clearDateFilter"));
    m_clearRange->setText(QStringLiteral("✕"));
    m_clearRange->setToolTip(QStringLiteral("Clear date filter"));
    m_clearRange->hide();
    connect(m_clearRange, &QToolButton::clicked, this, [this] { clearDateFilter(); });
    frow->addWidget(search, 3);
    frow->addWidget(status, 1);
    frow->addWidget(m_rangeButton);
    frow->addWidget(m_clearRange);

    // Loading and empty states sit in a column; the invoices in a list whose rows are painted.
    m_stack = new QStackedWidget(this);
    const CardColumn column = cardColumn(m_stack, QMargins(16, 8, 16, 16));
    m_scroll = column.scroll;
    m_body = column.body;
    m_bodyLayout = column.layout;
    m_stack->addWidget(m_scroll);
    m_model = new InvoiceListModel(this);
    m_delegate = new InvoiceCardDelegate(this);
    m_list = new QListView(m_stack);
    m_list->setObjectName(QStringLiteral("invoiceList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->verticalScrollBar()->setSingleStep(24);
    m_list->setStyleSheet(QStringLiteral(
        "QListView#invoiceList{background:transparent;border:none;padding-top:8px}"));
    m_stack->addWidget(m_list);
    // The model cannot read from the server itself. It signals that its rows are used up, and the
    // page answers with the next read.
    connect(m_model, &InvoiceListModel::serverPageWanted, this, [this] { readNextPage(); });
    connect(m_delegate, &InvoiceCardDelegate::cardClicked, this,
            [this](int row) { viewInvoice(m_model->invoiceAt(row)); });
    connect(m_delegate, &InvoiceCardDelegate::menuClicked, this, &InvoicesScreen::showCardMenu);
    // Enter on the row in focus opens it, as a click does.
    connect(m_list, &QListView::activated, this, [this](const QModelIndex &index) {
        // A double click can also raise this signal, while the mouse button is still down. The
        // delegate already reports clicks on a card, so an activation with a button pressed is
        // ignored here and the invoice is not opened twice.
        if (QGuiApplication::mouseButtons() == Qt::NoButton)
            viewInvoice(m_model->invoiceAt(index.row()));
    });

    QHBoxLayout *fabRow = nullptr;
    auto *fab = floatingButton(QStringLiteral("+  Generate Invoice"),
                               QStringLiteral("generateInvoiceButton"), this, &fabRow);
    // The generation page reports back when it is closed. By then this page may be gone, hence the
    // QPointer, and the register is read again only if invoices were generated.
    connect(fab, &QPushButton::clicked, this, [this] {
        if (Navigator *nav = navigator())
            nav->push(new InvoiceGenerationScreen(m_api), [self = QPointer(this)](bool generated) {
                if (self && generated)
                    self->loadInvoices();
            });
    });
    stackPage(this, {bar, header, filters}, m_stack, fabRow);
    rebuild();
}

void InvoicesScreen::beginLoading()
{
    loadInvoices();
}

// Looks the label up by object name and uses it without a check, so the name must be one of those
// given to the cards in the constructor.
void InvoicesScreen::setFigure(const char *name, const QString &value)
{
    findChild<QLabel *>(QLatin1String(name))->setText(value);
}

// Reads the rows and then the figures, each under its own counter. The rows answer to
// m_generation, which applyFilters and readChoice advance too; the figures answer to
// m_figuresGeneration, which only a new load advances. Choosing a filter while the figures are on
// their way therefore does not discard them.
QCoro::Task<void> InvoicesScreen::loadInvoices()
{
    QPointer self(this);
    m_loading = true;
    // A search still waiting for its pause is not needed any more: applyFilters runs at the end of
    // the row read and uses the latest search text.
    m_searchDelay->stop();
    // If a second load starts while the first waits, the counter goes from, say, 5 to 6. The first
    // then finds that its 5 is out of date, leaves the rows alone and does not clear m_loading,
    // which now belongs to the second.
    const quint64 generation = ++m_generation;
    const quint64 figuresGeneration = ++m_figuresGeneration;
    m_summing = true;
    rebuild();
    // The register's first rows are shown as soon as they come; its figures, summed over the
    // whole register, are asked for after them so that they never hold the rows up.
    InvoiceQuery whole;
    // Only the dates are set. Status and search are left out on purpose, because m_all is meant to
    // hold the unfiltered register from which applyFilters chooses.
    whole.start = m_start;
    whole.end = m_end;
    const int keep = m_keepRows;
    const ApiResult<ListPage> first = co_await m_invoices.firstRows(whole, keep, kServerPage);
    if (!self)
        co_return;
    if (generation == m_generation) {
        // A failed read keeps what is shown and says so; it never empties the register.
        if (first) {
            m_all = first->rows;
            m_allNext = first->next;
            // An empty cursor means that there is nothing after these rows. m_all is then the
            // whole register of the date range, and filters can be answered without the server.
            m_allComplete = first->next.isEmpty();
        } else {
            showToast(QStringLiteral("Could not load invoices: ") + first.error, ToastKind::Error);
        }
        // Must be cleared before the next call, since applyFilters returns at once while a load is
        // under way.
        m_loading = false;
        applyFilters();
    }
    if (figuresGeneration != m_figuresGeneration)
        co_return; // a later load asks for them
    const std::optional<QDate> start = m_start, end = m_end;
    const ApiResult<InvoiceStatusSummary> figures = co_await m_invoices.summary(start, end);
    if (!self || figuresGeneration != m_figuresGeneration)
        co_return;
    // Reached only by the latest load, so an earlier one cannot declare the figures finished while
    // newer ones are still being read.
    m_summing = false;
    // The server's own sums come first. If they fail, the rows can stand in for them, but only
    // when all of them are on hand, as a partial register would give sums that are too low. If the
    // rows have failed as well, their toast has been shown already and the old figures stay.
    if (figures)
        m_summary = *figures;
    else if (first && m_allComplete)
        m_summary = summariseInvoices(m_all); // a server that does not sum them itself
    else if (first)
        showToast(QStringLiteral("Could not load the invoice figures: ") + figures.error,
                  ToastKind::Error);
    showFigures();
}

// Reads the register again without losing the user's place. A second request during a load is
// dropped, so pressing the key repeatedly does not pile up reads.
QCoro::Task<void> InvoicesScreen::reloadInvoices()
{
    if (m_loading)
        co_return;
    QPointer self(this);
    const int position = m_list->verticalScrollBar()->value();
    // The rows scrolled to stay in the list, so the position still points at them.
    m_keepRows = m_model->rowCount();
    co_await loadInvoices();
    if (!self)
        co_return;
    // Reset after the load, because showRows passes m_keepRows to the model while the load runs.
    // Left in place, it would make later filter changes hold on to the long list too.
    m_keepRows = 0;
    restoreScroll(position);
}

void InvoicesScreen::restoreScroll(int position)
{
    // The list lays its rows out at the next turn of the event loop.
    QTimer::singleShot(0, this, [this, position] {
        // Forces the layout now, so that the scroll bar has its full range. Otherwise a position
        // of, say, 3000 would be cut down to the old maximum.
        m_list->doItemsLayout();
        m_list->verticalScrollBar()->setValue(position);
    });
}

// The complete choice as the server needs it: dates, status and search. readChoice, readNextPage
// and the bulk export share it, so that they ask for the same set.
InvoiceQuery InvoicesScreen::currentQuery() const
{
    InvoiceQuery q;
    q.start = m_start;
    q.end = m_end;
    q.status = m_status;
    q.search = m_search;
    return q;
}

// Decides where the rows come from and is the place to call after any change of search or status.
// During a load it does nothing, because loadInvoices calls it when the rows have arrived; this
// also keeps m_generation from moving under that load.
void InvoicesScreen::applyFilters()
{
    if (m_loading)
        return;
    m_searchDelay->stop();
    // A search of nothing but spaces counts as no search.
    const bool filtered = !m_search.trimmed().isEmpty() || m_status != QLatin1String("ALL");
    // Suppose 40 of 300 invoices are on hand and PAID is chosen: filtering those 40 would miss the
    // paid ones among the other 260, so the server has to choose. With all 300 on hand, or with no
    // filter, the rows are taken from m_all. Advancing m_generation here makes a choice or page
    // still being read drop its answer, which would otherwise replace or extend the rows shown
    // now.
    if (m_allComplete || !filtered) {
        // Chosen here: the register on hand is whole, or nothing is filtered out of it.
        ++m_generation;
        m_choosing = false;
        // An unfiltered but incomplete register goes out with its own cursor, so scrolling carries
        // on from the last row held. A complete one has no cursor, since no rows are left to
        // fetch.
        showRows(m_allComplete ? filterInvoices(m_all, m_status, m_search, m_api.clock().now())
                               : objects(m_all),
                 m_allComplete ? QString() : m_allNext);
        return;
    }
    readChoice();
}

// Lets the server choose when the rows on hand are not enough. m_all and its cursor stay as they
// are, so clearing the filters brings the register back without another read.
QCoro::Task<void> InvoicesScreen::readChoice()
{
    QPointer self(this);
    const quint64 generation = ++m_generation;
    m_choosing = true;
    const InvoiceQuery query = currentQuery();
    const int keep = m_keepRows;
    const ApiResult<ListPage> first = co_await m_invoices.firstRows(query, keep, kServerPage);
    // A newer choice has taken over, so m_choosing is left alone as well: it now describes that
    // newer one.
    if (!self || generation != m_generation)
        co_return;
    m_choosing = false;
    if (!first) {
        showToast(QStringLiteral("Could not load invoices: ") + first.error, ToastKind::Error);
        co_return;
    }
    showRows(objects(first->rows), first->next);
}

// Reads the page after the cursor and adds it to what is shown. It compares m_generation but does
// not advance it, since it extends the current rows rather than replacing them; a new load or
// choice makes its answer void.
QCoro::Task<void> InvoicesScreen::readNextPage()
{
    if (m_next.isEmpty())
        co_return;
    QPointer self(this);
    const quint64 generation = m_generation;
    // Tells whether the page continues the unfiltered register or a filtered choice. The first
    // kind is kept in m_all as well; the second must not be, or m_all would have gaps and repeats.
    const bool whole =
        !m_choosing &&
        (m_allComplete || (m_search.trimmed().isEmpty() && m_status == QLatin1String("ALL")));
    const InvoiceQuery query = whole ? InvoiceQuery{m_start, m_end} : currentQuery();
    const QString cursor = m_next;
    const ApiResult<ListPage> page = co_await m_invoices.page(query, cursor, kServerPage);
    if (!self || generation != m_generation)
        co_return;
    if (!page) {
        // Scrolling to the end again asks once more.
        m_model->appendInvoices({});
        showToast(QStringLiteral("Could not load more invoices: ") + page.error, ToastKind::Error);
        co_return;
    }
    // A server that ignored the cursor would hand back the first page for ever.
    m_next = page->next == cursor ? QString() : page->next;
    const QList<QJsonObject> rows = objects(page->rows);
    // m_all, its cursor and m_allComplete move together. When the last page arrives the cursor is
    // empty, m_allComplete turns true, and from then on filters are answered without the server.
    if (whole) {
        for (const QJsonValue &v : page->rows)
            m_all.append(v);
        m_allNext = m_next;
        m_allComplete = m_next.isEmpty();
    }
    m_shown += rows;
    // Set before the rows go in, because the view may ask the model whether there is more as soon
    // as they are inserted.
    m_model->setMoreOnServer(!m_next.isEmpty());
    m_model->appendInvoices(rows);
    m_exportAction->setVisible(!m_shown.isEmpty());
}

// The one place where the shown rows are replaced. Rows and cursor change together, as a cursor is
// good only for the query it came from.
void InvoicesScreen::showRows(QList<QJsonObject> rows, QString next)
{
    m_shown = std::move(rows);
    m_next = std::move(next);
    m_model->setMoreOnServer(!m_next.isEmpty());
    m_model->setInvoices(m_shown, m_keepRows);
    // Comes last, since it reads m_shown to choose between the list and the empty state.
    rebuild();
}

// Stores the range, adjusts the two buttons and reads again, because another range means another
// register and other figures. Passing no dates removes the limit.
void InvoicesScreen::setDateRange(std::optional<QDate> start, std::optional<QDate> end)
{
    m_start = start;
    m_end = end;
    // Written with English month names whatever the system language, for example "Mar 3 - Apr 12".
    // The plain caption returns unless both ends are set.
    m_rangeButton->setText(
        m_start && m_end ? QLocale(QLocale::English).toString(*m_start, QStringLiteral("MMM d")) +
                               QStringLiteral(" - ") +
                               QLocale(QLocale::English).toString(*m_end, QStringLiteral("MMM d"))
                         : QStringLiteral("Date Range"));
    m_clearRange->setVisible(m_start.has_value());
    loadInvoices();
}

void InvoicesScreen::clearDateFilter()
{
    setDateRange(std::nullopt, std::nullopt);
}

// The figures describe the whole date range. They do not follow the status or search filter, which
// is why they come from m_summary and not from the rows shown.
void InvoicesScreen::showFigures()
{
    const InvoiceStatusSummary &s = m_summary;
    setFigure("statTotal", QString::number(s.total));
    setFigure("statPending", QString::number(s.pending));
    setFigure("statPaid", QString::number(s.paid));
    setFigure("statOverdue", QString::number(s.overdue));
    setFigure("amountBilled", s.billed.display());
    setFigure("amountPaid", s.paidAmount.display());
}

// Brings the page in line with m_loading, m_shown and m_summary. Loading is tested first, so rows
// of an earlier read are hidden while a new one runs and an empty list is not announced too soon.
void InvoicesScreen::rebuild()
{
    showFigures();
    m_exportAction->setVisible(!m_shown.isEmpty());

    // The loading and empty states share this layout, so what the last call put there has to go
    // first or the two would stack up.
    clearLayout(m_bodyLayout);
    if (m_loading) {
        addLoadingState(m_bodyLayout, m_body, accent, QStringLiteral("Loading invoices..."));
        m_stack->setCurrentWidget(m_scroll);
        return;
    }
    if (m_shown.isEmpty()) {
        m_bodyLayout->addWidget(buildEmptyState(), 1);
        m_stack->setCurrentWidget(m_scroll);
        return;
    }
    m_stack->setCurrentWidget(m_list);
}

QWidget *InvoicesScreen::buildEmptyState()
{
    auto *w = new QWidget(m_body);
    w->setObjectName(QStringLiteral("emptyState"));
    auto *l = new QVBoxLayout(w);
    const bool searching = !m_search.isEmpty();
    l->addStretch();
    auto *icon = plainLabel(
        QStringLiteral("🧾"), w,
        QStringLiteral("font-size:%1px;color:%2").arg(type::emptyIcon.px).arg(tone::grey400.css()));
    l->addWidget(icon, 0, Qt::AlignCenter);
    auto *t = plainLabel(
        searching ? QStringLiteral("No invoices found") : QStringLiteral("No invoices yet"), w,
        QStringLiteral("font-size:%1px;color:%2").arg(type::figure.px).arg(tone::grey700.css()));
    t->setObjectName(QStringLiteral("emptyTitle"));
    l->addWidget(t, 0, Qt::AlignCenter);
    l->addWidget(plainLabel(searching
                                ? QStringLiteral("Try adjusting your filters")
                                : QStringLiteral("Generate your first invoice to get started"),
                            w, QStringLiteral("color:%1").arg(tone::grey500.css())),
                 0, Qt::AlignCenter);
    l->addStretch();
    return w;
}

// Works on a copy of the invoice. The menu stays open while reads may replace the rows, and an
// action tied to the row number could then hit a different invoice.
void InvoicesScreen::showCardMenu(int row, QPoint at)
{
    const QJsonObject invoice = m_model->invoiceAt(row);
    if (invoice.isEmpty())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("invoiceMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("View Invoice"), this,
                    [this, invoice] { viewInvoice(invoice); });
    // No "Mark as Paid": the server settles an invoice from the receipts against it, so a
    // payment is taken as a receipt and the status follows.
    if (invoiceCanBeVoided(invoice))
        menu->addAction(QStringLiteral("Void Invoice"), this,
                        [this, invoice] { voidInvoice(invoice); });
    menu->popup(at);
}

// A paid invoice gets an information dialog and is not read from the server; any other status
// leads to a fresh read by id and then to the preview. The invoice is taken by value because the
// coroutine still needs it after its caller has returned.
QCoro::Task<void> InvoicesScreen::viewInvoice(QJsonObject invoice)
{
    QPointer self(this);
    if (normalisedInvoiceStatus(invoice) == QLatin1String("PAID")) {
        // On the heap: the page may be closed while the dialog waits.
        QPointer<AlertDialog> dialog =
            new AlertDialog(QStringLiteral("Invoice Paid ✓"),
                            {QStringLiteral("Close"), QStringLiteral("View Receipt")}, this,
                            std::pair{Glyph::Check, QColor(tone::positive)});
        dialog->setObjectName(QStringLiteral("paidInvoiceDialog"));
        dialog->addText(QStringLiteral("Invoice: ") + orNa(text(invoice, "invoice_number")) +
                        QStringLiteral("\nStudent: ") +
                        orNa(text(invoice, "student_name"), QStringLiteral("Unknown")));
        dialog->addText(QStringLiteral("This invoice has been successfully paid and archived!"));
        dialog->addText(QStringLiteral("📋 Paid Invoice Information:"),
                        QStringLiteral("font-weight:bold"));
        dialog->addText(QStringLiteral("• Paid invoices are automatically archived for "
                                       "record-keeping\n• Payment has been recorded and cannot be "
                                       "modified\n• Receipt available in payment history"));
        dialog->addText(QStringLiteral("Tip: Check \"Payments\" tab to view payment receipt and "
                                       "transaction details"),
                        QStringLiteral("background:%1;padding:8px").arg(tone::infoWash.css()));
        const QString pressed = co_await dialog->ask();
        // The dialog is a child of the page, so closing the page during the wait can take both
        // away. Neither may be touched before this check.
        if (!self || !dialog)
            co_return;
        dialog->deleteLater();
        if (pressed == QLatin1String("View Receipt"))
            showToast(QStringLiteral("Payment receipt feature coming soon!"), ToastKind::Success);
        co_return;
    }
    auto *progress = new ProgressDialog(QStringLiteral("Loading invoice..."), this);
    progress->open();
    const auto full = co_await m_api.getInvoice(text(invoice, "id"));
    // The progress dialog goes with the page, so the page is checked before the dialog is used.
    if (!self)
        co_return;
    progress->finish();
    progress->deleteLater();
    if (!full) {
        showToast(QStringLiteral("Failed to load invoice details"), ToastKind::Error);
        co_return;
    }
    if (navigator())
        navigator()->push(new InvoicePreviewScreen(*full));
}

// Asks for confirmation and a reason, and leaves the request to changeStatus. Cancelling or
// closing the question ends here without a message.
QCoro::Task<void> InvoicesScreen::voidInvoice(QJsonObject invoice)
{
    QPointer self(this);
    // On the heap: the page may be closed while the question waits.
    QPointer<AlertDialog> confirm =
        new AlertDialog(QStringLiteral("Void Invoice"),
                        {QStringLiteral("Cancel"), QStringLiteral("Void Invoice")}, this);
    confirm->setObjectName(QStringLiteral("voidConfirm"));
    confirm->addText(QStringLiteral(
        "Are you sure you want to void this invoice? This action cannot be undone."));
    // The ledger keeps why an invoice was cancelled.
    auto *reason = new QLineEdit(confirm);
    reason->setObjectName(QStringLiteral("voidReason"));
    reason->setPlaceholderText(QStringLiteral("Reason for voiding"));
    confirm->content()->addWidget(reason);
    // Finds the button by its caption, so the text must match the one passed to the dialog above.
    // If it is not found, just the warning colour is missing.
    if (auto *b = confirm->findChild<QPushButton *>(QStringLiteral("dialogButton:Void Invoice")))
        b->setStyleSheet(
            QStringLiteral("color:%1;font-weight:600").arg(tone::negativeBright.css()));
    const QString pressed = co_await confirm->ask();
    if (!self || !confirm)
        co_return;
    // The field belongs to the dialog, so its text is copied out before the dialog is released.
    const QString why = reason->text().trimmed();
    confirm->deleteLater();
    if (pressed != QLatin1String("Void Invoice"))
        co_return;
    // Checked after the dialog has closed: without a reason nothing is sent, and the user has to
    // choose the menu entry again.
    if (why.isEmpty()) {
        showToast(QStringLiteral("Please give a reason for voiding the invoice"), ToastKind::Error);
        co_return;
    }
    co_await changeStatus(invoice, QStringLiteral("VOID"), QStringLiteral("Invoice voided"), why);
}

// Sends the new status and then reads the register again instead of altering the row here, so rows
// and figures both come from the server. On an error the list stays as it was.
QCoro::Task<void> InvoicesScreen::changeStatus(QJsonObject invoice, QString status,
                                               QString doneMessage, QString reason)
{
    QPointer self(this);
    const auto result = co_await m_api.updateInvoiceStatus(text(invoice, "id"), status, reason);
    if (!self)
        co_return;
    if (!result.ok()) {
        showToast(QStringLiteral("Error: ") + result.error, ToastKind::Error);
        co_return;
    }
    // Waits for the whole load, so the message appears when the list is up to date. The page may
    // have been closed during that wait, hence the second check.
    co_await loadInvoices();
    if (self)
        showToast(doneMessage, ToastKind::Success);
}

// Works in stages: settle which invoices to export, read them in full, draw them into one PDF,
// then report. It returns the path of the file, or an empty string if nothing was written, the
// export was cancelled or another one is running.
QCoro::Task<QString> InvoicesScreen::bulkExportToPDF()
{
    QPointer self(this);
    if (m_shown.isEmpty()) {
        showToast(QStringLiteral("No invoices to export"), ToastKind::Warning);
        co_return QString();
    }
    if (m_exporting)
        co_return QString();
    // Blocks a second export while this one waits. Every way out from here on must clear it,
    // except where the page itself is gone.
    m_exporting = true;
    // The whole choice, not only the rows scrolled to.
    QList<QJsonObject> shown = m_shown;
    // A cursor means that the server holds rows that have not been scrolled to, so the whole
    // choice is read first. Without one, m_shown is already complete.
    if (!m_next.isEmpty()) {
        const InvoiceQuery query = currentQuery();
        const ApiResult<QJsonArray> whole = co_await m_invoices.all(query);
        if (!self)
            co_return QString();
        if (!whole) {
            m_exporting = false;
            showToast(QStringLiteral("Could not read the invoices to export: ") + whole.error,
                      ToastKind::Error);
            co_return QString();
        }
        shown = objects(*whole);
    }
    // The range is twice the number of invoices: the first half stands for reading, the second for
    // drawing. For 30 invoices the maximum is 60, reading ends at 30, and after 4 pages the bar
    // stands at 34.
    QPointer<QProgressDialog> progress =
        new QProgressDialog(QStringLiteral("Generating PDF..."), QStringLiteral("Cancel"), 0,
                            int(shown.size()) * 2, this);
    progress->setObjectName(QStringLiteral("bulkProgress"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    // With these two off, the dialog neither hides nor resets itself on reaching its maximum; it
    // is released below, once its state has been read.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setValue(0);
    QList<QJsonObject> records;
    int unreadable = 0;
    QString readFailure;
    {
        QStringList ids;
        for (const QJsonObject &invoice : shown)
            ids << text(invoice, "id");
        if (progress)
            progress->setLabelText(QStringLiteral("Reading %1 invoice%2...")
                                       .arg(shown.size())
                                       .arg(shown.size() >= 2 ? QStringLiteral("s") : QString()));
        // Asks for all the ids in one call. The answer is then looked up by id, so neither its
        // order nor gaps in it matter.
        const ApiResult<QJsonArray> full = co_await m_api.getInvoicesInFull(ids);
        if (!self)
            co_return QString();
        QHash<QString, QJsonObject> byId;
        if (full) {
            for (const QJsonValue &v : *full)
                byId.insert(text(v.toObject(), "id"), v.toObject());
        } else {
            // Leaves byId empty, so the loop below counts each invoice as unreadable and records
            // stays empty. The reason is kept for the message at the end.
            readFailure = full.error;
        }
        // In the order shown; an invoice the server no longer has is left out and counted.
        for (const QString &id : ids) {
            const auto it = byId.constFind(id);
            if (it != byId.constEnd()) {
                records << *it;
            } else {
                ++unreadable;
                qCWarning(lcInvoices).noquote()
                    << QStringLiteral("Error loading invoice ") + id +
                           QStringLiteral(": the invoice could not be read");
            }
        }
        if (progress)
            progress->setValue(int(shown.size()));
    }
    // A cancel during the read cannot stop the request, but it is noticed here, before a file is
    // begun.
    const bool cancelled = progress && progress->wasCanceled();
    ExportResult result;
    if (!cancelled && !records.isEmpty()) {
        const QString path =
            QDir(documentsDir()).filePath(bulkInvoiceFileName(m_api.clock().now()));
        // The callback runs between pages, and returning false stops the drawing. Since the dialog
        // is modal, setValue lets Qt process events, which is how a click on Cancel gets through
        // while the drawing occupies the thread.
        result = writeBulkInvoicePdf(records, path, [&](int done, int total) {
            if (!progress)
                return true;
            progress->setLabelText(
                QStringLiteral("Drawing page %1 of %2...").arg(done + 1).arg(total));
            progress->setValue(int(shown.size()) + done);
            return !progress->wasCanceled();
        });
    }
    // Deletion waits for the event loop, so the dialog can still be asked below whether it was
    // cancelled.
    if (progress)
        progress->deleteLater();
    m_exporting = false;
    // Covers a cancel during the read as well as one during the drawing. The user asked for it, so
    // no message is shown.
    if (cancelled || (progress && progress->wasCanceled()))
        co_return QString();
    // Tested before result, because nothing was drawn without records and result says nothing
    // about the cause. The message names the read error if there was one.
    if (records.isEmpty()) {
        showToast(readFailure.isEmpty()
                      ? QStringLiteral("No invoice could be read; no PDF was written")
                      : QStringLiteral("No invoice could be read (") + readFailure +
                            QStringLiteral("); no PDF was written"),
                  ToastKind::Error);
        co_return QString();
    }
    if (!result.ok) {
        showToast(QStringLiteral("Error generating PDF: ") + result.error, ToastKind::Error);
        co_return QString();
    }
    QString message = QStringLiteral("Successfully exported %1 invoice%2 to PDF!")
                          .arg(records.size())
                          .arg(records.size() >= 2 ? QStringLiteral("s") : QString());
    // Tells the user when the file holds fewer invoices than the list. With 30 chosen and 28 read,
    // the message ends "2 invoices could not be read and were left out."
    if (unreadable > 0)
        message += QStringLiteral("\n%1 invoice%2 could not be read and %3 left out.")
                       .arg(unreadable)
                       .arg(unreadable >= 2 ? QStringLiteral("s") : QString())
                       .arg(unreadable >= 2 ? QStringLiteral("were") : QStringLiteral("was"));
    auto *dialog =
        new AlertDialog(QStringLiteral("PDF Generated! 🎉"),
                        {QStringLiteral("Close"), QStringLiteral("Share"), QStringLiteral("Open")},
                        this, std::pair{Glyph::Check, QColor(tone::positive)});
    dialog->setObjectName(QStringLiteral("bulkDoneDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->addText(message);
    dialog->addText(QStringLiteral("Location:"));
    dialog->addText(result.path, QStringLiteral("font-family:monospace"));
    // Takes parameters instead of captures, because the lambda object is gone while the coroutine
    // still waits for the dialog. The export itself does not wait: it returns the path below.
    [](AlertDialog *d, QString file, QPointer<InvoicesScreen> page) -> QCoro::Task<void> {
        const QString pressed = co_await d->ask();
        if (pressed == QLatin1String("Open"))
            showInFolder(file);
        else if (pressed == QLatin1String("Share") && page)
            popShareMenu(page, file, QCursor::pos(), QStringLiteral("Error sharing PDF: "));
    }(dialog, result.path, QPointer<InvoicesScreen>(this));
    co_return result.path;
}

} // namespace korvane
