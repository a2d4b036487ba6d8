/*
 * Shows the expenses of a date range as cards with totals, and lets the user search, filter, add,
 * delete and export them. A read fills m_all, applyFilters derives m_shown and m_totals from it
 * and hands the rows to the model, and render paints the widgets from those members. Changing the
 * range or category starts a new read, while changing the search text only filters m_all again.
 * Reads and dialogs are coroutines that may finish after the screen is gone or after a newer read
 * began, so each checks for that before it touches a member.
 */
#include "areas/cashbook/master_expense_book_screen.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "areas/cashbook/expense_card_delegate.h"
#include "areas/cashbook/expense_dialogs.h"
#include "areas/cashbook/expense_list_model.h"
#include "core/csv_writer.h"
#include "core/json_util.h"
#include "core/record_dates.h"
#include "core/record_fields.h"
#include "net/api_service.h"
#include "platform/desktop_actions.h"
#include "platform/documents.h"
#include "store/cashbook_client.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/date_range_dialog.h"
#include "ui/glyphs.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QCoroSignal>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Lower bound offered by the date range dialog; setRange itself does not apply it.
const QDate kEarliestDay(2020, 1, 1);

// The C locale keeps the month names English on every machine. The year is left out, so a range
// over New Year reads like "Dec 20 - Jan 19".
QString rangeText(const QDate &from, const QDate &to)
{
    const QLocale c = QLocale::c();
    return c.toString(from, QStringLiteral("MMM d")) + QStringLiteral(" - ") +
           c.toString(to, QStringLiteral("MMM d"));
}

} // namespace

// Builds the widgets and connects them but reads nothing; beginLoading starts the reads.
MasterExpenseBookScreen::MasterExpenseBookScreen(ApiService &api, CashbookClient &client,
                                                 QWidget *parent)
    : Page(QStringLiteral("Master Expense Book"), parent), m_api(api), m_client(client)
{
    setObjectName(QStringLiteral("masterExpenseBookScreen"));
    const QDateTime now = m_api.clock().now();
    m_to = now.date();
    // 2592000 seconds are 30 days of 86400 seconds, so opening on 31 March starts the range at 1
    // March.
    m_from = now.addSecs(-2592000).date();

    auto *bar = new AppBar(title(), this);
    QToolButton *exportCsv = addBarAction(bar, QStringLiteral("exportCsvAction"),
                                          QStringLiteral("Export to CSV"), Glyph::Upload);
    QToolButton *refresh = addBarAction(bar, QStringLiteral("refreshAction"),
                                        QStringLiteral("Refresh"), Glyph::Refresh);
    QToolButton *add = addBarAction(bar, QStringLiteral("addExpenseAction"),
                                    QStringLiteral("Add Expense"), Glyph::Plus);
    addCommand(PageCommand::Export, exportCsv);
    addCommand(PageCommand::Refresh, refresh);
    addCommand(PageCommand::New, add)->setText(QStringLiteral("&New Expense"));
    // The opener gets m_changed as the result, which tells it whether its own figures may be out
    // of date.
    connect(bar, &AppBar::backClicked, this, [this] { finish(m_changed); });

    // The summary panel.
    auto *summary = headerBand(this);
    summary->setObjectName(QStringLiteral("summaryPanel"));
    auto *sv = new QVBoxLayout(summary);
    sv->setContentsMargins(16, 12, 16, 12);
    auto *sh = new QHBoxLayout;
    auto *totalCol = new QVBoxLayout;
    totalCol->addWidget(plainLabel(QStringLiteral("Total Expenses"), summary, role::subtleText));
    m_grandTotal = plainLabel(QString(), summary,
                              QStringLiteral("font-size: %1px; font-weight: 800; color: %2;")
                                  .arg(type::kpi.px)
                                  .arg(tone::negative.css()),
                              QStringLiteral("grandTotalValue"));
    totalCol->addWidget(m_grandTotal);
    sh->addLayout(totalCol, 1);
    m_entryCount = plainLabel(QString(), summary, QStringLiteral("font-weight: 600;"),
                              QStringLiteral("entryCount"));
    sh->addWidget(m_entryCount, 0, Qt::AlignRight | Qt::AlignVCenter);
    sv->addLayout(sh);
    m_byCategory = new QWidget(summary);
    m_byCategory->setObjectName(QStringLiteral("byCategory"));
    auto *bv = new QVBoxLayout(m_byCategory);
    bv->setContentsMargins(0, 4, 0, 0);
    bv->addWidget(
        plainLabel(QStringLiteral("By Category"), m_byCategory,
                   QStringLiteral("color: %1; font-weight: 600;").arg(tone::subtle.css())));
    // Left empty here; render refills this row with one chip per category each time it runs.
    m_chips = new QHBoxLayout;
    bv->addLayout(m_chips);
    sv->addWidget(m_byCategory);

    // The filter bar.
    auto *filters = new QFrame(this);
    filters->setObjectName(QStringLiteral("filterBar"));
    auto *fv = new QVBoxLayout(filters);
    fv->setContentsMargins(16, 8, 16, 4);
    auto *fh = new QHBoxLayout;
    m_searchField = new QLineEdit(filters);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search description, vendor, reference..."));
    m_searchField->setAccessibleName(QStringLiteral("Search expenses"));
    fh->addWidget(m_searchField, 2);
    setFirstFocus(m_searchField);
    addFindCommand(m_searchField);
    m_categoryField = new QComboBox(filters);
    m_categoryField->setObjectName(QStringLiteral("categoryFilter"));
    m_categoryField->setToolTip(QStringLiteral("Category"));
    // Each entry carries the category id as its data, with "ALL" for no filter. setCategoryFilter
    // and loadCategories look entries up by that data, not by the shown name.
    m_categoryField->addItem(QStringLiteral("All Categories"), QStringLiteral("ALL"));
    fh->addWidget(m_categoryField, 1);
    m_rangeButton = new QPushButton(filters);
    m_rangeButton->setObjectName(QStringLiteral("rangeButton"));
    m_rangeButton->setIcon(glyphIcon(Glyph::Calendar, AppThemes::lightTheme().primary, 18));
    m_rangeButton->setProperty("secondary", true);
    fh->addWidget(m_rangeButton);
    fv->addLayout(fh);
    auto *counts = new QHBoxLayout;
    m_showing = plainLabel(QString(), filters, role::subtleText, QStringLiteral("showingText"));
    counts->addWidget(m_showing, 1);
    m_categoryCount =
        plainLabel(QString(), filters, role::subtleText, QStringLiteral("categoryCount"));
    counts->addWidget(m_categoryCount);
    fv->addLayout(counts);

    // The body.
    m_body = new QStackedWidget(this);
    // The order in which pages are added to m_body fixes the numbers render switches to: 0
    // spinner, 1 empty, 2 list, 3 failure. A page put in between would shift them.
    auto *loading = new QWidget(m_body);
    auto *ll = new QVBoxLayout(loading);
    ll->addWidget(new Spinner(AppThemes::lightTheme().primary, 36, loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    QVBoxLayout *emptyLayout = nullptr;
    QWidget *empty = emptyState(m_body, QStringLiteral("No expenses found"), &emptyLayout);
    empty->setObjectName(QStringLiteral("emptyState"));
    emptyLayout->addWidget(plainLabel(QStringLiteral("Try adjusting your date range or filters"),
                                      empty, role::mutedText),
                           0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    m_body->addWidget(empty);
    m_model = new ExpenseListModel(this);
    auto *delegate = new ExpenseCardDelegate(this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("expenseCards"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With per-pixel scrolling a step is counted in pixels, so this moves the list by 24 pixels,
    // not 24 cards.
    m_list->verticalScrollBar()->setSingleStep(24);
    m_list->setStyleSheet(
        QStringLiteral("QListView#expenseCards{background:transparent;border:none;"
                       "padding:8px 0 6px 16px}"));
    m_body->addWidget(m_list);
    connect(delegate, &ExpenseCardDelegate::deleteClicked, this, [this](int row) {
        // The row number holds only until the next reload, so the id, title and amount are taken
        // from the model now, before the confirmation waits for the user.
        const QModelIndex i = m_model->index(row);
        confirmDeleteExpense(
            i.data(ExpenseListModel::IdRole).toString(),
            i.data(ExpenseListModel::TitleRole).toString(),
            Money::fromCents(i.data(ExpenseListModel::AmountCentsRole).toLongLong()));
    });
    const LoadFailedState failed =
        loadFailedState(m_body, QStringLiteral("Could not load expenses"));
    m_errorText = failed.reason;
    connectRetry(failed, this, m_api, [this] { loadExpenses(); });
    m_body->addWidget(failed.widget);

    m_sourceNote = plainLabel(QString(), this,
                              QStringLiteral("background: %1; color: %2; padding: 8px 12px;"
                                             " font-weight: 600;")
                                  .arg(tone::cautionWash.css(), tone::caution.css()),
                              QStringLiteral("offlineCopyNote"));
    m_sourceNote->setWordWrap(true);
    m_sourceNote->hide();
    stackPage(this, {bar, summary, m_sourceNote, filters}, m_body, new QVBoxLayout);

    connect(exportCsv, &QToolButton::clicked, this, [this] { exportToCSV(); });
    connect(refresh, &QToolButton::clicked, this, [this] { loadExpenses(); });
    connect(add, &QToolButton::clicked, this, [this] { showAddExpenseDialog(); });
    connect(m_searchField, &QLineEdit::textChanged, this, &MasterExpenseBookScreen::setSearchText);
    // The activated signal comes only from a choice by the user. setCurrentIndex in
    // setCategoryFilter and loadCategories therefore does not start another read, as
    // currentIndexChanged would.
    connect(m_categoryField, &QComboBox::activated, this,
            [this](int index) { setCategoryFilter(m_categoryField->itemData(index).toString()); });
    connect(m_rangeButton, &QPushButton::clicked, this, [this] { selectDateRange(); });

    // m_loading starts as true, so this first call shows the spinner until a read ends.
    render();
}

// Neither call is awaited: both reads run side by side and may finish in either order.
void MasterExpenseBookScreen::beginLoading()
{
    loadCategories();
    loadExpenses();
}

QCoro::Task<void> MasterExpenseBookScreen::loadCategories()
{
    // The screen can be closed while the request runs; the guarded pointer then becomes null, and
    // the coroutine must stop before using any member.
    QPointer<MasterExpenseBookScreen> self(this);
    // The six built-in categories stand in when the server's cannot be read.
    const QJsonArray categories =
        valueOr(co_await m_api.getExpenseCategories(), ApiService::builtInExpenseCategories());
    if (!self)
        co_return;
    m_categories = categories;
    // Clearing the field loses its selection, so the choice is restored from m_category, which
    // also holds an id set before the categories arrived.
    const QString current = m_category;
    m_categoryField->clear();
    m_categoryField->addItem(QStringLiteral("All Categories"), QStringLiteral("ALL"));
    for (const QJsonValue &c : categories) {
        const QJsonObject o = c.toObject();
        m_categoryField->addItem(fieldText(o, QLatin1StringView("name")),
                                 jsonText(o.value(QLatin1String("id"))));
    }
    // findData gives -1 for an id not in the list, and max turns that into 0, the "All Categories"
    // entry.
    m_categoryField->setCurrentIndex(std::max(0, m_categoryField->findData(current)));
}

QCoro::Task<void> MasterExpenseBookScreen::loadExpenses()
{
    QPointer<MasterExpenseBookScreen> self(this);
    // Numbers each read so that only the newest may change the screen. If reads 5 and 6 overlap,
    // m_generation is 6 when answer 5 arrives, and that answer is dropped whether it comes first
    // or last.
    const quint64 generation = ++m_generation;
    // Copies of what was asked, so that the checks after the wait use the same range and category
    // as the request. "ALL" is sent as an empty category.
    const QDate from = m_from, to = m_to;
    const QString category = m_category == QLatin1String("ALL") ? QString() : m_category;
    m_loading = true;
    render();
    const MirroredListResult answer = co_await m_api.getExpenses(from, to, category);
    // The null test must come first, because m_generation belongs to the screen. An outdated read
    // leaves m_loading set, so the spinner stays until the newest one answers.
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    if (!answer) {
        // The list stays as it was, behind the failure.
        m_failure = answer.error;
        render();
        co_return;
    }
    m_failure.clear();
    // Offline the answer is every expense kept on this machine: it stands for the server's
    // only over a range read whole here before; elsewhere only what waits here is known.
    m_notAvailable = false;
    // Both marks of an offline answer are reset first, so a server answer clears them. A local
    // copy then sets exactly one: the note when the range was read before, or m_notAvailable when
    // it was not.
    m_copyNote.clear();
    if (answer.fromLocalCopy) {
        if (const auto at = expenseRangeReadAt(m_api.expenseRangesRead(), from, to))
            m_copyNote = offlineCopyText(*at) +
                         QStringLiteral(" — expenses entered elsewhere since are not in it");
        else
            m_notAvailable = true;
    }
    // Narrowed here as the server would have (a no-op on the server's own answer).
    QJsonArray narrowed;
    for (const QJsonObject &r :
         filterExpensesLocally(uniqueExpensesById(*answer), from, to, category, m_categories)) {
        // For a range never read here, the synced records on this machine may be only part of the
        // truth, so they are dropped and just the unsynced ones stay.
        if (m_notAvailable && r.value(QLatin1String("synced")).toBool())
            continue;
        narrowed.append(r);
    }
    // Holds the records before the search is applied, so that clearing the search brings them back
    // without a new read.
    m_all = uniqueExpensesById(narrowed);
    applyFilters();
}

// Takes the two days in either order: 20 May and 3 May become 3 May to 20 May. An invalid day
// leaves the range as it was and starts no read.
void MasterExpenseBookScreen::setRange(const QDate &from, const QDate &to)
{
    if (!from.isValid() || !to.isValid())
        return;
    m_from = std::min(from, to);
    m_to = std::max(from, to);
    loadExpenses();
}

// An empty id means "ALL". An id the field does not list yet still filters the read; the field is
// then left alone until loadCategories selects it.
void MasterExpenseBookScreen::setCategoryFilter(const QString &categoryId)
{
    m_category = categoryId.isEmpty() ? QStringLiteral("ALL") : categoryId;
    const int index = m_categoryField->findData(m_category);
    if (index >= 0 && index != m_categoryField->currentIndex())
        m_categoryField->setCurrentIndex(index);
    loadExpenses();
}

void MasterExpenseBookScreen::setSearchText(const QString &text)
{
    m_search = text;
    // Setting the field emits textChanged, which calls this method again. The texts are equal by
    // then, so the nested call only filters and the recursion ends.
    if (m_searchField->text() != text)
        m_searchField->setText(text);
    applyFilters();
}

// The order matters: the totals are taken from the shown rows, so they follow the search, and
// render reads both. Cards, totals and the CSV thus rest on the same list.
void MasterExpenseBookScreen::applyFilters()
{
    m_shown = shownExpenses(m_all, m_search, m_api.clock().now());
    m_totals = expenseTotals(m_shown);
    m_model->setExpenses(m_shown);
    render();
}

QCoro::Task<void> MasterExpenseBookScreen::selectDateRange()
{
    QPointer<MasterExpenseBookScreen> self(this);
    const auto range =
        co_await askDateRange(this, m_from, m_to, kEarliestDay, m_api.clock().now().date(),
                              QStringLiteral("MMM d, yyyy"));
    // When the dialog yields no range, the current one stays and nothing is read.
    if (self && range)
        setRange(range->first, range->second);
}

QCoro::Task<void> MasterExpenseBookScreen::showAddExpenseDialog()
{
    QPointer<MasterExpenseBookScreen> self(this);
    const std::optional<NewExpense> expense = co_await askNewExpense(this, m_api);
    if (!self || !expense)
        co_return;
    // The expense is dated today by the service's clock, whatever range is shown, so after the
    // reload it may lie outside a past range.
    const ExpenseOutcome outcome =
        co_await saveNewExpense(m_api, *expense, m_api.clock().now().date());
    if (!self)
        co_return;
    showToast(outcome.message, outcome.kind);
    if (outcome.ok) {
        m_changed = true;
        // Reads again instead of adding a row, so that the new expense passes through the same
        // range, category and search filters as the rest.
        loadExpenses();
    }
}

// The id and description are taken by value because the coroutine goes on after its caller has
// returned, when references to the caller's temporaries would no longer hold.
QCoro::Task<void> MasterExpenseBookScreen::confirmDeleteExpense(QString id, QString description,
                                                                Money amount)
{
    QPointer<MasterExpenseBookScreen> self(this);
    if (!co_await askDeleteExpense(this, description, amount) || !self)
        co_return;
    const ExpenseOutcome outcome = co_await deleteExpenseById(m_client, id);
    if (!self)
        co_return;
    showToast(outcome.message, outcome.kind);
    if (outcome.ok)
        m_changed = true;
    // Reloads after a failure too, since the list may be out of date, for instance when the
    // expense was already gone from the server.
    loadExpenses();
}

QString MasterExpenseBookScreen::sourceNote() const
{
    // Asks whether the note would show within this screen, so the answer is right even while the
    // screen itself is not visible. A note that render has hidden counts as empty though its label
    // still holds text.
    return m_sourceNote->isVisibleTo(this) ? m_sourceNote->text() : QString();
}

QString MasterExpenseBookScreen::exportToCSV()
{
    // A book with figures this machine does not have is not written out with them.
    if (m_notAvailable || !m_failure.isEmpty() || m_loading) {
        showToast(m_notAvailable ? QStringLiteral("Not available offline: this range was never "
                                                  "read from the server on this computer")
                                 : QStringLiteral("Nothing to export: the expenses are not loaded"),
                  ToastKind::Error);
        return {};
    }
    // One reading of the clock serves both the file name and the rows, so they cannot disagree
    // around midnight.
    const QDateTime now = m_api.clock().now();
    const QString path = QDir(documentsDir()).filePath(expenseBookCsvFileName(now.date()));
    QSaveFile out(path);
    const QByteArray bytes = encodeCsv(expenseBookCsvRows(m_shown, m_from, m_to, now)).toUtf8();
    // QSaveFile writes to a temporary file and puts it in place only on commit. If opening or
    // writing falls short, commit is not reached and an earlier file of that name stays untouched.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        showToast(QStringLiteral("Error exporting: ") + out.errorString(), ToastKind::Error);
        return {};
    }
    auto *dialog = new AlertDialog(QStringLiteral("Export Successful"),
                                   {QStringLiteral("Close"), QStringLiteral("Open Location")}, this,
                                   std::pair{Glyph::Check, QColor(tone::positive)});
    dialog->setObjectName(QStringLiteral("exportDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->addText(QStringLiteral("Master Expense Book exported successfully!"));
    dialog->addText(
        QStringLiteral("Export Summary:\n• %1 expenses\n• Grand Total: %2\n• %3 categories")
            .arg(m_shown.size())
            .arg(m_totals.grandTotal.display())
            .arg(m_totals.byCategory.size()),
        QStringLiteral("background: %1; padding: 8px;").arg(tone::wash.css()));
    dialog->addText(QStringLiteral("Location:"));
    dialog->addText(path, QStringLiteral("font-family: monospace;"));
    connect(dialog, &QDialog::finished, this, [dialog, path] {
        if (dialog->pressed() == QLatin1String("Open Location"))
            showInFolder(path);
    });
    // open returns at once, so the path goes back to the caller while the dialog is still showing.
    // The dialog is therefore on the heap and deletes itself when closed.
    dialog->open();
    return path;
}

// Repaints everything from the members and starts no read, so it may be called after any change of
// state. The labels come first, then the one body page that fits.
void MasterExpenseBookScreen::render()
{
    // After a failed read the figures of another range are not this one's: no figure at all.
    const bool failed = !m_failure.isEmpty();
    const bool unknown = failed || m_notAvailable;
    m_grandTotal->setText(unknown ? QStringLiteral("—") : m_totals.grandTotal.display());
    m_entryCount->setText(failed           ? QString()
                          : m_notAvailable ? QStringLiteral("Not available offline")
                                           : QStringLiteral("%1 entries").arg(m_shown.size()));
    const QString note =
        m_notAvailable ? QStringLiteral("Not available offline: this range was never read from "
                                        "the server here; only the expenses waiting on this "
                                        "computer are listed")
                       : m_copyNote;
    m_sourceNote->setText(note);
    // After a failure the note stays hidden, because the failure page gives the reason.
    m_sourceNote->setVisible(!note.isEmpty() && !failed);
    m_rangeButton->setText(rangeText(m_from, m_to));
    m_showing->setText(QStringLiteral("Showing %1 expenses").arg(m_shown.size()));
    const bool anyCategory = !m_totals.byCategory.isEmpty() && !m_notAvailable;
    m_byCategory->setVisible(anyCategory);
    m_categoryCount->setVisible(anyCategory);
    m_categoryCount->setText(QStringLiteral("%1 categories").arg(m_totals.byCategory.size()));
    clearLayout(m_chips);
    for (const auto &[category, total] : m_totals.byCategory) {
        // arg fills the lowest-numbered marker left, not the first in the text: the radius goes to
        // %1, then the two colours to %2 and %3.
        auto *chip = plainLabel(category + QStringLiteral(": ") + total.display(), m_byCategory,
                                QStringLiteral("background: %2; color: %3; border-radius: %1px;"
                                               " padding: 3px 10px;")
                                    .arg(radius::card)
                                    .arg(tone::brandWash.css(), tone::categoryInk.css()),
                                QStringLiteral("categoryChip"));
        m_chips->addWidget(chip);
    }
    m_chips->addStretch();
    // Tested before the failure, because m_failure keeps its text until a read succeeds; a retry
    // would otherwise show the old error instead of the spinner.
    if (m_loading) {
        m_body->setCurrentIndex(0);
        return;
    }
    if (!m_failure.isEmpty()) {
        m_errorText->setText(m_failure);
        m_body->setCurrentIndex(3);
        return;
    }
    if (m_shown.isEmpty() && m_notAvailable) {
        // Not "No expenses found": none is known here for this range.
        m_errorText->setText(m_sourceNote->text());
        // The failure page now carries this text, so the strip above is hidden to avoid saying it
        // twice.
        m_sourceNote->hide();
        m_body->setCurrentIndex(3);
        return;
    }
    // Reached only when the range's figures are known, so an empty list means no expense matches
    // the range, category and search.
    if (m_shown.isEmpty()) {
        m_body->setCurrentIndex(1);
        return;
    }
    // Also shows a range not available offline when some expenses of it are waiting here.
    m_body->setCurrentIndex(2);
}

} // namespace korvane
