/*
 * Shows one day's cashbook and lets the user change the day, add or delete expenses, print the day
 * or save it as a PDF. The constructor builds the fixed widgets once; load() fetches the records
 * for `m_date`, turns them into `m_day` and calls render(), which fills the widgets from the
 * members and rebuilds the receipt and expense cards. An empty `m_day` stands for "not loaded",
 * and the render methods and both PDF paths test for it. The actions that wait are coroutines:
 * after a wait they check through a QPointer that the page still exists, and load() also checks a
 * generation number so that an outdated answer is dropped. Saving or deleting an expense ends in
 * another load() rather than in a change to the lists on screen.
 */
#include "areas/cashbook/cashbook_screen.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "areas/cashbook/cashbook_pdf.h"
#include "areas/cashbook/expense_dialogs.h"
#include "net/api_service.h"
#include "platform/desktop_actions.h"
#include "platform/documents.h"
#include "store/cashbook_client.h"
#include "ui/app_bar.h"
#include "ui/date_range_dialog.h"
#include "ui/glyphs.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QCalendarWidget>
#include <QCoroSignal>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace korvane {

namespace {

// The lower bound handed to the date picker in selectDate(); setDate() does not check it.
const QDate kEarliestDay(2020, 1, 1);

QColor fundColor(Fund f)
{
    // There is no default branch, so a compiler that checks enum switches can point out a fund
    // added later. The grey after the switch serves a value outside the three.
    switch (f) {
    case Fund::SchoolFees:
        return QColor(tone::positive);
    case Fund::Sdc:
        return QColor(tone::infoDeep);
    case Fund::Gpf:
        return QColor(tone::gpfInk);
    }
    return QColor(tone::grey600);
}

QString dayText(const QDate &d)
{
    // The C locale keeps the names of days and months in English, in the same form as the heading
    // of the PDF.
    return QLocale::c().toString(d, QStringLiteral("dddd, MMMM d, yyyy"));
}

// A card of the theme; `background` tints it.
QFrame *card(QWidget *parent, const QString &name, const QString &background = {})
{
    auto *c = new QFrame(parent);
    c->setObjectName(name);
    role::setRole(c, role::card);
    // The rule is tied to the object name because a QLabel is a QFrame too: a plain QFrame rule
    // would tint the labels inside the card as well.
    if (!background.isEmpty())
        c->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; }").arg(name, background));
    return c;
}

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    return plainLabel(text, parent,
                      QStringLiteral("font-weight: 700; font-size: %1px; color: %2;"
                                     " letter-spacing: 1px; margin-top: 6px;")
                          .arg(type::body.px)
                          .arg(tone::body.css()));
}

QLabel *badge(const QString &code, const QColor &color, QWidget *parent)
{
    // Chained arg() calls fill the lowest marker first, so the radius goes to %1 although %2 comes
    // earlier in the text.
    auto *b = plainLabel(code, parent,
                         QStringLiteral("background: %2; color: white; font-weight: 700;"
                                        " border-radius: %1px; padding: 2px 8px;")
                             .arg(radius::small)
                             .arg(color.name()));
    b->setObjectName(QStringLiteral("fundBadge"));
    return b;
}

QTableWidgetItem *item(const QString &text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *i = new QTableWidgetItem(text);
    i->setTextAlignment(align);
    // Enabled and nothing more: the cell keeps its normal ink and tooltip but can be neither
    // edited nor selected.
    i->setFlags(Qt::ItemIsEnabled);
    return i;
}

// A table that shows all of its rows: the page scrolls, not the table.
QTableWidget *lineTable(QWidget *parent, const QString &name, const QStringList &headers)
{
    // Starts without rows. The caller sets the row count, fills the cells, chooses how the columns
    // share the width and then fixes the height.
    auto *t = new QTableWidget(0, int(headers.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->hide();
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setFocusPolicy(Qt::NoFocus);
    // With both scroll bars off, a row below the table's fixed height could not be reached, so the
    // height has to be set again whenever the number of rows changes.
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setWordWrap(false);
    // Fixed heights spare Qt from measuring the contents of the rows; 30 pixels suit one line of
    // text, and a table with two-line cells sets its own value.
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(30);
    t->setStyleSheet(QStringLiteral("QTableWidget { border: none; gridline-color: %1; }"
                                    " QHeaderView::section { background: %2; font-weight: 600;"
                                    " border: none; padding: 4px; }")
                         .arg(tone::grey200.css(), tone::wash.css()));
    return t;
}

// Rows of one line (long texts are cut, whole in the tooltip); laid out before the table has
// its width, wrapped rows would be sized for a narrow column.
void fitHeight(QTableWidget *t)
{
    // Call it after the rows are in place, since it adds up their present heights. A heading of 26
    // pixels and three rows of 30 give 26 + 2 + 90 = 118.
    int h = t->horizontalHeader()->height() + 2;
    for (int r = 0; r < t->rowCount(); ++r)
        h += t->rowHeight(r);
    t->setFixedHeight(h);
}

// The header line of a group card: the fund's badge, the group's name and "n × $total".
QWidget *groupHeader(QWidget *parent, const QString &code, const QColor &color, const QString &name,
                     int count, Money total)
{
    auto *w = new QWidget(parent);
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(badge(code, color, w));
    // The name takes the spare width, which pushes the total to the right edge.
    h->addWidget(
        plainLabel(name, w,
                   QStringLiteral("font-weight: 700; font-size: %1px;").arg(type::button.px)),
        1);
    auto *sum = plainLabel(QStringLiteral("%1 × %2").arg(count).arg(total.display()), w,
                           QStringLiteral("font-weight: 600; color: %1;").arg(tone::body.css()));
    sum->setObjectName(QStringLiteral("groupTotal"));
    h->addWidget(sum);
    return w;
}

QFrame *totalCard(QWidget *parent, const QString &name, const QString &title,
                  const QString &countText, Money total, const QString &color)
{
    QFrame *c = card(parent, name, color);
    auto *h = new QHBoxLayout(c);
    h->setContentsMargins(14, 10, 14, 10);
    auto *v = new QVBoxLayout;
    v->addWidget(plainLabel(title, c, QStringLiteral("font-weight: 700; color: white;")));
    v->addWidget(plainLabel(countText, c, QStringLiteral("color: white;")));
    h->addLayout(v, 1);
    auto *amount = plainLabel(
        total.display(), c,
        QStringLiteral("font-weight: 800; font-size: %1px; color: white;").arg(type::title.px));
    // The amount's name is built from the card's: "receiptsTotal" holds "receiptsTotalAmount".
    amount->setObjectName(name + QStringLiteral("Amount"));
    h->addWidget(amount);
    return c;
}

QLabel *emptyCard(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = plainLabel(text, parent,
                         QStringLiteral("padding: 18px; color: %1;").arg(tone::muted.css()));
    role::setRole(l, role::card);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

// Opens on today by the service's clock, not the system's directly. Building the page does not
// fetch anything; beginLoading() starts that. `queue` is kept as a pointer and passed on to
// loadDay().
CashbookScreen::CashbookScreen(ApiService &api, CashbookClient &client, SyncManager *queue,
                               QWidget *parent)
    : Page(QStringLiteral("Cashbook"), parent), m_api(api), m_client(client), m_queue(queue),
      m_date(api.clock().now().date())
{
    setObjectName(QStringLiteral("cashbookScreen"));
    auto *bar = new AppBar(title(), this);
    // The page closes with `m_changed`, which tells whether an expense was saved or deleted while
    // it was open.
    connect(bar, &AppBar::backClicked, this, [this] { finish(m_changed); });
    QToolButton *exportPdf = addBarAction(bar, QStringLiteral("exportPdfAction"),
                                          QStringLiteral("Export as PDF"), Glyph::File);
    QToolButton *share = addBarAction(bar, QStringLiteral("sharePdfAction"),
                                      QStringLiteral("Share PDF"), Glyph::Upload);
    QToolButton *refresh = addBarAction(bar, QStringLiteral("refreshAction"),
                                        QStringLiteral("Refresh"), Glyph::Refresh);
    addCommand(PageCommand::Export, exportPdf);
    addCommand(PageCommand::Refresh, refresh);

    // render() picks the pages of this stack by number: the spinner must be added first (0) and
    // the content second (1).
    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    auto *ll = new QVBoxLayout(loading);
    ll->addWidget(new Spinner(AppThemes::lightTheme().primary, 36, loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);

    const CardColumn column = cardColumn(m_body, QMargins(16, 16, 16, 16));
    column.body->setObjectName(QStringLiteral("cashbookBody"));
    m_body->addWidget(column.scroll);
    QVBoxLayout *v = column.layout;
    QWidget *body = column.body;

    // 1. The day.
    m_dateCard = new QPushButton(body);
    m_dateCard->setObjectName(QStringLiteral("dateCard"));
    role::setRole(m_dateCard, role::card);
    m_dateCard->setStyleSheet(
        QStringLiteral("QPushButton#dateCard { text-align: left; padding: 0; }"
                       " QPushButton#dateCard:hover { background: %1; }")
            .arg(tone::cardWash.css()));
    // A push button takes its size from its own text, which is empty here, and not from the layout
    // placed inside it, so the height has to be given.
    m_dateCard->setMinimumHeight(64);
    auto *dh = new QHBoxLayout(m_dateCard);
    dh->setContentsMargins(14, 8, 14, 8);
    dh->addWidget(glyphLabel(Glyph::Calendar, AppThemes::lightTheme().primary, 28, m_dateCard));
    auto *dv = new QVBoxLayout;
    dv->addWidget(plainLabel(QStringLiteral("Cashbook Date"), m_dateCard,
                             QStringLiteral("color: %2; font-size: %1px;")
                                 .arg(type::caption.px)
                                 .arg(tone::muted.css())));
    m_dateText =
        plainLabel(QString(), m_dateCard,
                   QStringLiteral("font-weight: 700; font-size: %1px;").arg(type::subheading.px),
                   QStringLiteral("dateText"));
    dv->addWidget(m_dateText);
    dh->addLayout(dv, 1);
    dh->addWidget(glyphLabel(Glyph::ChevronRight, QColor(tone::faint), 20, m_dateCard));
    v->addWidget(m_dateCard);

    // A failed load says so in place of the figures.
    m_errorCard = card(body, QStringLiteral("loadErrorCard"), tone::errorWash.css());
    auto *eh = new QHBoxLayout(m_errorCard);
    eh->setContentsMargins(14, 10, 14, 10);
    m_errorText = wrappedLabel(QString(), m_errorCard,
                               QStringLiteral("color: %1;").arg(tone::negativeStrong.css()));
    m_errorText->setObjectName(QStringLiteral("loadErrorText"));
    eh->addWidget(m_errorText, 1);
    auto *retry = new QPushButton(QStringLiteral("Retry"), m_errorCard);
    retry->setObjectName(QStringLiteral("retryButton"));
    eh->addWidget(retry);
    v->addWidget(m_errorCard);

    // 2. The day's summary.
    m_summary = new QFrame(body);
    m_summary->setObjectName(QStringLiteral("summaryCard"));
    auto *sv = new QVBoxLayout(m_summary);
    sv->setContentsMargins(16, 12, 16, 14);
    sv->addWidget(
        plainLabel(QStringLiteral("DAILY CASHBOOK SUMMARY"), m_summary,
                   QStringLiteral("color: white; font-weight: 700; letter-spacing: 1px;")));
    auto *sh = new QHBoxLayout;
    // Adds a caption and an empty value to the row and returns the value's label, which
    // renderSummary() fills later. It captures by reference, so it must not be kept beyond the
    // constructor.
    const auto figure = [&](const QString &caption, const QString &name) {
        auto *col = new QVBoxLayout;
        col->addWidget(
            plainLabel(caption, m_summary, QStringLiteral("color: rgba(255,255,255,210);")), 0,
            Qt::AlignHCenter);
        auto *value = plainLabel(
            QString(), m_summary,
            QStringLiteral("color: white; font-weight: 800; font-size: %1px;").arg(type::title.px),
            name);
        col->addWidget(value, 0, Qt::AlignHCenter);
        sh->addLayout(col, 1);
        return value;
    };
    m_totalReceipts =
        figure(QStringLiteral("Total Receipts"), QStringLiteral("totalReceiptsValue"));
    m_totalExpenses =
        figure(QStringLiteral("Total Expenses"), QStringLiteral("totalExpensesValue"));
    m_netBalance = figure(QStringLiteral("Net Balance"), QStringLiteral("netBalanceValue"));
    sv->addLayout(sh);
    v->addWidget(m_summary);

    // Each currency's money apart: ZiG and dollars are never added.
    v->addWidget(sectionTitle(QStringLiteral("BY CURRENCY"), body));
    m_currencyTable = lineTable(body, QStringLiteral("currencyTable"),
                                {QStringLiteral("Currency"), QStringLiteral("Receipts"),
                                 QStringLiteral("Expenses"), QStringLiteral("Net"),
                                 QStringLiteral("Cash on Hand\n(end of day)")});
    m_currencyTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    v->addWidget(m_currencyTable);

    // 3. The funds.
    v->addWidget(sectionTitle(QStringLiteral("FUND BREAKDOWN SUMMARY"), body));
    m_fundTable = lineTable(body, QStringLiteral("fundTable"),
                            {QStringLiteral("Fund"), QStringLiteral("Receipts\n(Total)"),
                             QStringLiteral("Cash\nReceipts"), QStringLiteral("Bank\nReceipts"),
                             QStringLiteral("Expenses\n(Total)"), QStringLiteral("Cash\nExpenses"),
                             QStringLiteral("Bank\nExpenses"), QStringLiteral("Balance")});
    // renderFundTable() puts each fund in the row of its enum value and does not change the count,
    // so a further fund needs a further row here.
    m_fundTable->setRowCount(3);
    // The cells of this table have two lines, the amount over its count, and need more than the 30
    // pixels lineTable() sets.
    m_fundTable->verticalHeader()->setDefaultSectionSize(46);
    m_fundTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Must follow the line above, which sets the mode of all columns and would undo this one.
    m_fundTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    v->addWidget(m_fundTable);
    m_unassigned =
        wrappedLabel(QString(), body, QStringLiteral("color: %1;").arg(tone::unassignedInk.css()));
    m_unassigned->setObjectName(QStringLiteral("unassignedNote"));
    v->addWidget(m_unassigned);

    // 4. and 5. The receipts and the expenses.
    v->addWidget(sectionTitle(QStringLiteral("RECEIPTS FROM MASTER RECEIPT BOOKS"), body));
    // Starts empty: renderReceipts() clears and refills this layout, and renderExpenses() does the
    // same with the one below.
    m_receipts = new QVBoxLayout;
    m_receipts->setSpacing(10);
    v->addLayout(m_receipts);
    v->addWidget(sectionTitle(QStringLiteral("EXPENSES"), body));
    m_expenses = new QVBoxLayout;
    m_expenses->setSpacing(10);
    v->addLayout(m_expenses);

    // 6. Adding an expense.
    auto *add = new QPushButton(QStringLiteral("Add Expense"), body);
    add->setObjectName(QStringLiteral("addExpenseButton"));
    add->setProperty("primary", true);
    add->setMinimumHeight(40);
    v->addWidget(add);
    v->addStretch();

    stackPage(this, {bar}, m_body, new QVBoxLayout);

    // The returned task is dropped here and in the other handlers. The coroutine goes on running
    // without it, which is why its body must check that the page still exists.
    connect(exportPdf, &QToolButton::clicked, this, [this] { exportToPdf(); });
    connect(share, &QToolButton::clicked, this, [this] { sharePdf(); });
    connect(refresh, &QToolButton::clicked, this, [this] { load(); });
    connect(retry, &QPushButton::clicked, this, [this] { load(); });
    connect(m_dateCard, &QPushButton::clicked, this, [this] { selectDate(); });
    connect(add, &QPushButton::clicked, this, [this] { showAddExpenseDialog(); });

    render();
}

void CashbookScreen::beginLoading()
{
    load();
}

QCoro::Task<void> CashbookScreen::load()
{
    // The page can be closed while an answer is on its way. The guard turns null then, and no
    // member may be touched after that.
    QPointer<CashbookScreen> self(this);
    // Numbers the loads so that the newest one wins. If load 1 waits for Monday and the user picks
    // Tuesday, load 2 raises the member to 2; when load 1 resumes it finds 1 against 2 and leaves.
    // It leaves `m_loading` alone, so the spinner stays until load 2 is done.
    const quint64 generation = ++m_generation;
    // A copy, because `m_date` may change during the waits and the records must be built for the
    // day they were asked for.
    const QDate day = m_date;
    m_loading = true;
    render();
    const ApiResult<CashbookDayRecords> records = co_await m_client.loadDay(day, m_queue);
    // A later load, or another day chosen meanwhile, owns the page now.
    if (!self || generation != m_generation)
        co_return;
    if (records.ok()) {
        m_day = buildCashbookDay(day, records->receipts, records->expenses);
        // A separate copy for the currency table, cleared together with the day when a load fails.
        m_byCurrency = m_day->byCurrency;
        m_loadError.clear();
        // A second wait, so the same test has to follow it. The error of this request is not
        // looked at: a day without its drawer is still shown, and renderCurrencies() writes a dash
        // while `m_cashOnHand` is empty.
        const ApiResult<QList<CurrencyTotal>> cash = co_await m_client.cashOnHand(day);
        if (!self || generation != m_generation)
            co_return;
        m_cashOnHand = cash.value;
    } else {
        // Another day's figures must never stand under this date.
        m_day.reset();
        // The remaining figures go together with the day, so that no part of the page is left from
        // an earlier load.
        m_byCurrency.clear();
        m_cashOnHand.reset();
        m_loadError = records.error;
        showToast(QStringLiteral("Error loading cashbook: ") + records.error, ToastKind::Error);
    }
    // Cleared before render(), which shows the spinner and returns for as long as this is set.
    m_loading = false;
    render();
}

void CashbookScreen::setDate(const QDate &day)
{
    // Choosing the day already shown does not load it again; the refresh action does that. An
    // invalid date is ignored.
    if (!day.isValid() || day == m_date)
        return;
    m_date = day;
    load();
}

QCoro::Task<void> CashbookScreen::selectDate()
{
    QPointer<CashbookScreen> self(this);
    // The picker runs from kEarliestDay to today by the service's clock, so a later day cannot be
    // asked for here. It yields nothing when no day was chosen.
    const auto day =
        co_await askDay(this, QStringLiteral("datePicker"), QStringLiteral("Cashbook Date"), m_date,
                        kEarliestDay, m_api.clock().now().date());
    if (self && day)
        setDate(*day);
}

QCoro::Task<void> CashbookScreen::showAddExpenseDialog()
{
    QPointer<CashbookScreen> self(this);
    const std::optional<NewExpense> expense = co_await askNewExpense(this, m_api, m_date);
    if (!self || !expense)
        co_return;
    const ExpenseOutcome outcome = co_await saveNewExpense(m_api, *expense, m_date);
    if (!self)
        co_return;
    // Or-ed in, so that a later attempt that fails does not wipe out an earlier success.
    m_changed |= outcome.ok;
    // The reload first: a failing one (the server gone) must not hide what became of the save.
    if (outcome.ok)
        co_await load();
    if (self)
        showToast(outcome.message, outcome.kind);
}

// The texts are taken by value because the coroutine outlives the call: the table row they came
// from may be rebuilt while the question is open.
QCoro::Task<void> CashbookScreen::confirmDeleteExpense(QString id, QString description,
                                                       Money amount)
{
    QPointer<CashbookScreen> self(this);
    // The question is awaited first and the page checked second; either a refusal or a closed page
    // ends it before anything is sent.
    if (!co_await askDeleteExpense(this, description, amount) || !self)
        co_return;
    const ExpenseOutcome outcome = co_await deleteExpenseById(m_client, id);
    if (!self)
        co_return;
    m_changed |= outcome.ok;
    // A refusal changes nothing; an expense gone already (or deleted) leaves the list.
    co_await load();
    if (self)
        showToast(outcome.message, outcome.kind);
}

QCoro::Task<void> CashbookScreen::exportToPdf()
{
    QPointer<CashbookScreen> self(this);
    // Tested before the dialog opens, so the user does not choose a printer for a day that has no
    // figures.
    if (!m_day) {
        showToast(QStringLiteral("Error generating PDF: the day's figures are not loaded"),
                  ToastKind::Error);
        co_return;
    }
    // A copy: the page may load again while the dialog is open, and the printout should hold the
    // day as it was when asked for.
    const CashbookDay day = *m_day;
    // The coroutine's frame keeps the printer alive across the wait; the dialog merely points to
    // it.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    // The dialog is a child of the page and goes when the page does, so it too is held by a guard
    // that turns null.
    QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), this);
    dialog->setObjectName(QStringLiteral("printDialog"));
    // open() returns at once and the result is awaited below, which avoids the nested event loop
    // of exec().
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // deleteLater() rather than delete, because the code may be resuming from within the dialog's
    // own finished signal.
    if (dialog)
        dialog->deleteLater();
    if (!self || result != QDialog::Accepted)
        co_return;
    if (!paintCashbookDay(*printer, day))
        showToast(QStringLiteral("Error generating PDF: the printer could not be used"),
                  ToastKind::Error);
}

// Returns an empty text on success and the error shown to the user otherwise. `path` is written on
// success alone and may be null.
QString CashbookScreen::sharePdf(QString *path)
{
    if (!m_day) {
        const QString error = QStringLiteral("Error sharing PDF: the day's figures are not loaded");
        showToast(error, ToastKind::Error);
        return error;
    }
    // Bytes and file name both come from `m_day`, not `m_date`: while another day is loading the
    // two can differ, and the name must match the figures inside.
    const QByteArray bytes = cashbookDayPdf(*m_day);
    const QString file = QDir(documentsDir()).filePath(cashbookPdfFileName(m_day->date));
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves an earlier PDF of the same day as it was.
    QSaveFile out(file);
    // The order matters: empty bytes stop the chain before the file is opened, and commit() is
    // reached after a complete write only. The message below tells the two kinds of failure apart
    // by testing the bytes again.
    if (bytes.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() ||
        !out.commit()) {
        const QString error =
            QStringLiteral("Error sharing PDF: ") +
            (bytes.isEmpty() ? QStringLiteral("the PDF could not be made") : out.errorString());
        showToast(error, ToastKind::Error);
        return error;
    }
    if (path)
        *path = file;
    showToast(QStringLiteral("PDF saved to ") + file, ToastKind::Success);
    showInFolder(file);
    return {};
}

// Draws the page from the members alone, so it can be called after any change to them. The date is
// set before the loading test: a newly chosen day is named at once, above a spinner or not.
void CashbookScreen::render()
{
    m_dateText->setText(dayText(m_date));
    if (m_loading) {
        m_body->setCurrentIndex(0);
        return;
    }
    m_body->setCurrentIndex(1);
    m_errorCard->setVisible(!m_day);
    if (!m_day)
        m_errorText->setText(QStringLiteral("The cashbook for %1 could not be loaded: %2")
                                 .arg(dayText(m_date), m_loadError));
    // Called after a failed load too: each of these methods deals with an empty `m_day` itself, by
    // dashes, by hiding its table or by clearing its cards.
    renderSummary();
    renderCurrencies();
    renderFundTable();
    renderReceipts();
    renderExpenses();
}

void CashbookScreen::renderSummary()
{
    const QString unknown = QStringLiteral("—");
    m_totalReceipts->setText(m_day ? m_day->totalReceipts().display() : unknown);
    m_totalExpenses->setText(m_day ? m_day->totalExpenses().display() : unknown);
    m_netBalance->setText(m_day ? m_day->netBalance().display() : unknown);
    // Without a day this is false, and the colour below tests for that case first: faint for no
    // figures, a caution tone below zero, blue-toned info for the rest.
    const bool negative = m_day && m_day->netBalance().isNegative();
    const QString color = !m_day     ? tone::faint.css()
                          : negative ? tone::cautionMid.css()
                                     : tone::info.css();
    m_summary->setProperty("negative", negative);
    m_summary->setStyleSheet(
        QStringLiteral("QFrame#summaryCard { background: %2; border-radius: %1px; }")
            .arg(radius::band)
            .arg(color));
}

void CashbookScreen::renderCurrencies()
{
    // Hidden rather than emptied when there is no day; its old rows are replaced at the next
    // successful load.
    m_currencyTable->setVisible(m_day.has_value());
    if (!m_day)
        return;
    // Every currency of the day or of the drawer, dollars first.
    QList<CurrencyDay> rows = m_byCurrency;
    // A day without dollars still gets a dollar row, with nothing received or spent. This needs
    // dollars, when the day has them, at the head of `m_byCurrency`; further down they would be
    // listed twice.
    if (rows.isEmpty() || !rows.first().currency.isUsd())
        rows.prepend(CurrencyDay{CurrencyCode::usd()});
    // Money can lie in the drawer in a currency that did not move on this day. Such a currency
    // gets a row of its own with no receipts or expenses, and one that is already listed is not
    // repeated.
    for (const CurrencyTotal &t : m_cashOnHand.value_or(QList<CurrencyTotal>{}))
        if (std::none_of(rows.begin(), rows.end(),
                         [&](const CurrencyDay &d) { return d.currency == t.amount.currency; }))
            rows.append(CurrencyDay{t.amount.currency});
    m_currencyTable->setRowCount(int(rows.size()));
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    for (int r = 0; r < rows.size(); ++r) {
        const CurrencyDay &d = rows[r];
        const auto cell = [&](int column, const QString &text, Qt::Alignment align) {
            auto *item = new QTableWidgetItem(text);
            item->setTextAlignment(align);
            m_currencyTable->setItem(r, column, item);
        };
        cell(0, displayName(d.currency), Qt::AlignLeft | Qt::AlignVCenter);
        cell(1, d.received().display(), right);
        cell(2, d.spent().display(), right);
        cell(3, d.net().display(), right);
        // Three cases: a dash when the drawer is not known, zero when it is known but does not
        // hold this currency, and otherwise the amount held.
        QString held = QStringLiteral("—");
        if (m_cashOnHand) {
            held = CurrencyAmount{d.currency, 0}.display();
            for (const CurrencyTotal &t : *m_cashOnHand)
                if (t.amount.currency == d.currency)
                    held = t.amount.display();
        }
        cell(4, held, right);
    }
    // Taken from the heading's size hint, which does not depend on the table having been laid out.
    // 34 pixels are counted for a row of 30: three rows give 3 × 34 + 4 = 106 below the heading.
    m_currencyTable->setFixedHeight(m_currencyTable->horizontalHeader()->sizeHint().height() +
                                    int(rows.size()) * 34 + 4);
}

void CashbookScreen::renderFundTable()
{
    m_fundTable->setVisible(m_day.has_value());
    // Has its own test for a day, since the note must vanish both after a failed load and on a day
    // where each receipt names a fund.
    m_unassigned->setVisible(m_day && m_day->unassignedReceipts > 0);
    if (!m_day)
        return;
    if (m_day->unassignedReceipts > 0)
        m_unassigned->setText(
            QStringLiteral("%1 receipt(s) of %2 name no fund: they are in no fund's figures, as in "
                           "the receipts list's fund tabs.")
                .arg(m_day->unassignedReceipts)
                .arg(m_day->unassignedTotal.display()));
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    // The amount over its count, as in the PDF. An empty colour leaves the cell in the table's
    // normal ink.
    const auto money = [&](Money m, int count, const QString &color) {
        auto *i = item(QStringLiteral("%1\n(%2)").arg(m.display()).arg(count), right);
        if (!color.isEmpty())
            i->setForeground(QColor(color));
        return i;
    };
    for (Fund f : allFunds) {
        // The enum's value is the row, so the values must run from 0 and stay below the row count
        // set in the constructor; a cell set outside the rows would not appear.
        const int row = int(f);
        const FundFigures &ff = m_day->fund(f);
        auto *name = item(fundCode(f) + QLatin1Char('\n') + fundName(f));
        name->setForeground(fundColor(f));
        // Made from the cell's own font, so that only the weight differs; the balance at the end
        // of the row uses it again.
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        m_fundTable->setItem(row, 0, name);
        m_fundTable->setItem(row, 1, money(ff.totalReceipts, ff.receiptCount, {}));
        m_fundTable->setItem(row, 2,
                             money(ff.cashReceipts, ff.cashReceiptCount, tone::positive.css()));
        m_fundTable->setItem(row, 3,
                             money(ff.bankReceipts, ff.bankReceiptCount, tone::infoDeep.css()));
        m_fundTable->setItem(row, 4,
                             money(ff.totalExpenses, ff.expenseCount, tone::negative.css()));
        // Expenses that do not name their payment method cannot be split: unknown, not $0.00.
        if (ff.expenseSplitKnown()) {
            m_fundTable->setItem(row, 5, money(ff.cashExpenses, ff.cashExpenseCount, {}));
            m_fundTable->setItem(row, 6, money(ff.bankExpenses, ff.bankExpenseCount, {}));
        } else {
            for (int col : {5, 6}) {
                auto *u = item(QStringLiteral("—"), right);
                // Says why the dash is there, with the number of expenses that stand in the way of
                // a split.
                u->setToolTip(
                    QStringLiteral("%1 expense(s) do not say whether cash or bank paid them")
                        .arg(ff.expensesWithoutMethod));
                m_fundTable->setItem(row, col, u);
            }
        }
        auto *balance = item(ff.netBalance().display(), right);
        balance->setFont(bold);
        balance->setForeground(
            QColor(ff.netBalance().isNegative() ? tone::negative.css() : tone::positive.css()));
        m_fundTable->setItem(row, 7, balance);
    }
    // The rows are 46 pixels high here, so the table ends up at its heading plus 2 + 138.
    fitHeight(m_fundTable);
}

void CashbookScreen::renderReceipts()
{
    // Before the test for a day, so that the cards of the previous day go even when the new one
    // could not be loaded.
    clearLayout(m_receipts);
    if (!m_day)
        return;
    // The fund table sits directly on the scrolled body, so its parent is the widget the new cards
    // belong to.
    QWidget *parent = m_fundTable->parentWidget();
    if (m_day->receiptLineCount() == 0) {
        m_receipts->addWidget(emptyCard(parent, QStringLiteral("noReceipts"),
                                        QStringLiteral("No receipts for this date")));
        return;
    }
    // Summed from the groups rather than taken from totalReceipts(), so that this card agrees with
    // the groups listed under it.
    Money total;
    for (const ReceiptTypeGroup &g : m_day->receiptGroups)
        total += g.total;
    m_receipts->addWidget(
        totalCard(parent, QStringLiteral("receiptsTotal"), QStringLiteral("TOTAL RECEIPTS"),
                  receiptCountText(m_day->receiptCount, m_day->receiptLineCount()), total,
                  tone::positive.css()));
    for (const ReceiptTypeGroup &g : m_day->receiptGroups) {
        // Types without receipts on this day stay in the list with a count of zero and get no
        // card.
        if (g.count == 0)
            continue;
        const Fund fund = fundOfReceiptType(g.type);
        QFrame *c = card(parent, QStringLiteral("receiptGroup"));
        c->setProperty("receiptType", receiptTypeKey(g.type));
        auto *v = new QVBoxLayout(c);
        v->setContentsMargins(12, 10, 12, 10);
        v->addWidget(groupHeader(c, fundCode(fund), fundColor(fund), receiptTypeGroupName(g.type),
                                 g.count, g.total));
        auto *t = lineTable(c, QStringLiteral("receiptLines"),
                            {QStringLiteral("Receipt #"), QStringLiteral("Description"),
                             QStringLiteral("Student"), QStringLiteral("Amount")});
        t->setRowCount(int(g.entries.size()));
        for (int r = 0; r < g.entries.size(); ++r) {
            const CashbookReceiptLine &l = g.entries[r];
            auto *number = item(l.receiptNumber);
            // Marks a receipt that has not reached the server yet by ink and tooltip; it is
            // counted and listed like the others.
            if (l.pending) {
                number->setForeground(QColor(tone::caution));
                number->setToolTip(QStringLiteral("Waiting to reach the server"));
            }
            t->setItem(r, 0, number);
            auto *description = item(l.description);
            // The column may cut the text, since the table does not wrap; the tooltip holds it
            // whole.
            description->setToolTip(l.description);
            t->setItem(r, 1, description);
            // Shortened with an ellipsis to 220 pixels as measured in the table's own font.
            t->setItem(r, 2, item(t->fontMetrics().elidedText(l.studentName, Qt::ElideRight, 220)));
            t->setItem(r, 3, item(l.amount.display(), Qt::AlignRight | Qt::AlignVCenter));
        }
        t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        // After the row count is set and before the table goes into the card, so that the card is
        // given the final height.
        fitHeight(t);
        v->addWidget(t);
        m_receipts->addWidget(c);
    }
}

void CashbookScreen::renderExpenses()
{
    // Clearing comes first here too; it also removes the tables whose click handlers hold the old
    // entries.
    clearLayout(m_expenses);
    if (!m_day)
        return;
    QWidget *parent = m_fundTable->parentWidget();
    if (m_day->expenseLineCount() == 0) {
        m_expenses->addWidget(emptyCard(parent, QStringLiteral("noExpenses"),
                                        QStringLiteral("No expenses for this date")));
        return;
    }
    m_expenses->addWidget(totalCard(parent, QStringLiteral("expensesTotal"),
                                    QStringLiteral("TOTAL EXPENSES"),
                                    QStringLiteral("%1 expenses").arg(m_day->expenseLineCount()),
                                    m_day->totalExpenses(), tone::negative.css()));
    // Painted once: a busy day has hundreds of rows, each with its delete button.
    const QIcon deleteIcon = glyphIcon(Glyph::Delete, QColor(tone::negative), 18);
    for (const ExpenseGroup &g : m_day->expenseGroups) {
        QFrame *c = card(parent, QStringLiteral("expenseGroup"));
        c->setProperty("category", g.category);
        auto *v = new QVBoxLayout(c);
        v->setContentsMargins(12, 10, 12, 10);
        v->addWidget(
            groupHeader(c, fundCode(g.fund), fundColor(g.fund), g.category, g.count, g.total));
        auto *t = lineTable(c, QStringLiteral("expenseLines"),
                            {QStringLiteral("Ref #"), QStringLiteral("Description / Details"),
                             QStringLiteral("Amount"), QStringLiteral("Actions")});
        // The rows must exist before the cells are set: an item placed beyond the row count is not
        // shown.
        t->setRowCount(int(g.entries.size()));
        for (int r = 0; r < g.entries.size(); ++r) {
            const CashbookExpenseLine &l = g.entries[r];
            t->setItem(r, 0, item(l.reference));
            // The note about syncing is added to the visible text alone; the tooltip and the
            // delete question use the plain description.
            auto *description = item(
                l.pending ? l.description + QStringLiteral("  (waiting to sync)") : l.description);
            description->setToolTip(l.description);
            t->setItem(r, 1, description);
            t->setItem(r, 2, item(l.amount.display(), Qt::AlignRight | Qt::AlignVCenter));
            // An icon cell, not a button per row: a busy day has hundreds of expenses, and a
            // widget each made the page slow to draw. A click or the Delete key asks.
            auto *del = new QTableWidgetItem(deleteIcon, QString());
            del->setToolTip(QStringLiteral("Delete expense"));
            del->setData(Qt::AccessibleTextRole, QStringLiteral("Delete expense"));
            // An expense without an id cannot be named to the server for deletion, so its icon is
            // disabled. askToDelete tests the id as well and does not depend on the flags.
            del->setFlags(l.id.isEmpty() ? Qt::NoItemFlags
                                         : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            t->setItem(r, 3, del);
        }
        // The handler needs its own copy because `g` refers into `m_day`, which the next load
        // replaces. The list is implicitly shared, so the copy does not duplicate the lines.
        const QList<CashbookExpenseLine> entries = g.entries;
        auto askToDelete = [this, entries](int row) {
            // A table without a current cell reports row -1, which ends here along with rows
            // beyond the list.
            if (row < 0 || row >= entries.size() || entries[row].id.isEmpty())
                return;
            const CashbookExpenseLine &l = entries[row];
            // Starts the coroutine and returns. The arguments are copied into it, so they survive
            // the reload that deletes this table and its handler.
            confirmDeleteExpense(l.id, l.description, l.amount);
        };
        connect(t, &QTableWidget::cellClicked, this, [askToDelete](int row, int column) {
            // Column 3 holds the icon; a click on the reference, the description or the amount
            // does nothing.
            if (column == 3)
                askToDelete(row);
        });
        auto *deleteKey =
            new QShortcut(QKeySequence::Delete, t, nullptr, nullptr, Qt::WidgetShortcut);
        connect(deleteKey, &QShortcut::activated, this,
                [t, askToDelete] { askToDelete(t->currentRow()); });
        t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        t->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        // Sized from the heading alone: fitting to the contents would measure every row's button.
        t->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Fixed);
        // Takes effect because the column is fixed; a stretched column would override it. At least
        // 64 pixels: a heading that needs 50 gets 64, one that needs 80 gets 80.
        t->setColumnWidth(3, std::max(64, t->horizontalHeader()->sectionSizeHint(3)));
        fitHeight(t);
        v->addWidget(t);
        m_expenses->addWidget(c);
    }
}

} // namespace korvane
