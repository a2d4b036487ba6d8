/*
 * Shows, records and imports exchange rates for one accepted currency at a time. Loading picks the
 * currency from the accepted list, then fetches the rate in force and the recorded history, and a
 * successful recording or a finished import runs that second step again so the page shows what the
 * server holds. An import goes in two stages: a chosen file is parsed into a preview compared with
 * the loaded history, and confirming sends the rows taken from that preview. The chosen currency,
 * the kept file bytes and the two models are shared by these paths. The network steps are
 * coroutines that check the page still exists after each wait before touching it.
 */
#include "areas/account/exchange_rates_screen.h"

#include "areas/account/exchange_rate_models.h"
#include "net/api_service.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/form_combo_box.h"
#include "ui/glyphs.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// 2,097,152 bytes. The check in previewFile is strict, so a file of exactly this size is still
// accepted.
constexpr qint64 kMaxImportBytes = 2 * 1024 * 1024;
// Starting text of both source fields, the one for a single rate and the one for imported lines
// that name no source.
const QString kDefaultSource = QStringLiteral("RBZ interbank");

QLabel *heading(const QString &text, QWidget *parent)
{
    return plainLabel(text, parent,
                      QStringLiteral("font-size: %1px; font-weight: 700; color: %2;")
                          .arg(type::subheading.px)
                          .arg(tone::ink.css()));
}

// Builds the look shared by the import preview and the history: whole rows are selected, cells
// can't be edited, and columns fit their contents with the last one filling the rest. The caller
// attaches the model and may raise the minimum height, as the history does.
QTableView *table(QWidget *parent, const QString &name)
{
    auto *t = new QTableView(parent);
    t->setObjectName(name);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setAlternatingRowColors(true);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setMinimumHeight(220);
    return t;
}

} // namespace

// Builds the whole page once and wires its signals; no request is made here. The panels that
// depend on data (notice, import panel, progress bar, result and error labels) start hidden and
// are shown by the methods that fill them. Both models are children of the page, so they live as
// long as the tables that display them.
ExchangeRatesScreen::ExchangeRatesScreen(ApiService &api, Clock clock, QWidget *parent)
    : Page(QStringLiteral("Exchange Rates"), parent), m_api(api), m_rates(api),
      m_clock(std::move(clock)), m_history(new RateHistoryModel(this)),
      m_import(new RateImportModel(this))
{
    setObjectName(QStringLiteral("exchangeRatesScreen"));
    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    QToolButton *refresh = addBarAction(bar, QStringLiteral("refreshRates"),
                                        QStringLiteral("Refresh"), Glyph::Refresh);
    connect(refresh, &QToolButton::clicked, this, [this] { load(); });
    addCommand(PageCommand::Refresh, refresh);

    const CardColumn column = cardColumn(this, QMargins(20, 12, 20, 20));
    QWidget *body = column.body;
    QVBoxLayout *l = column.layout;

    m_currencyRow = new QWidget(body);
    auto *cr = new QHBoxLayout(m_currencyRow);
    cr->setContentsMargins(0, 0, 0, 0);
    auto *currencyLabel = plainLabel(QStringLiteral("Currency"), m_currencyRow);
    cr->addWidget(currencyLabel);
    m_currencyChoice = new FormComboBox(m_currencyRow);
    m_currencyChoice->setObjectName(QStringLiteral("currencyChoice"));
    m_currencyChoice->setAccessibleName(QStringLiteral("Currency"));
    currencyLabel->setBuddy(m_currencyChoice);
    cr->addWidget(m_currencyChoice, 1);
    l->addWidget(m_currencyRow);
    // The activated signal comes only from a choice by the user. Clearing, filling and selecting
    // in load() therefore don't trigger a second fetch through this handler.
    connect(m_currencyChoice, &QComboBox::activated, this, [this] {
        m_currency = CurrencyCode::parse(m_currencyChoice->currentData().toString());
        loadCurrency();
    });

    // The single-value arg fills %1, the lowest number, and the two-value arg then fills %2 and %3
    // together. The radius comes last in importance but must be given first.
    m_notice = wrappedLabel(QString(), body,
                            QStringLiteral("background: %2; color: %3; border-radius: %1px;"
                                           " padding: 10px;")
                                .arg(radius::tile)
                                .arg(tone::cautionWash.css(), tone::cautionDeep.css()));
    m_notice->setObjectName(QStringLiteral("ratesNotice"));
    m_notice->hide();
    l->addWidget(m_notice);

    // The rate in force today.
    QFrame *inForce = listCard(body, QStringLiteral("rateInForceCard"));
    auto *il = new QVBoxLayout(inForce);
    il->addWidget(plainLabel(QStringLiteral("Rate in force today"), inForce, role::mutedText));
    // The dash stands until a rate has been read, and load() puts it back when no currency but the
    // dollar is accepted.
    m_inForce = plainLabel(QStringLiteral("—"), inForce,
                           QStringLiteral("font-size: %1px; font-weight: 700; color: %2;")
                               .arg(type::total.px)
                               .arg(tone::ink.css()),
                           QStringLiteral("rateInForce"));
    il->addWidget(m_inForce);
    m_inForceAge = wrappedLabel(QString(), inForce);
    m_inForceAge->setObjectName(QStringLiteral("rateInForceAge"));
    il->addWidget(m_inForceAge);
    l->addWidget(inForce);

    // Recording a day's rate.
    l->addWidget(heading(QStringLiteral("Record a day's rate"), body));
    QFrame *recordCard = listCard(body, QStringLiteral("recordRateCard"));
    auto *form = new QFormLayout(recordCard);
    m_date = new QDateEdit(recordCard);
    m_date->setObjectName(QStringLiteral("rateDate"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_date->setAccessibleName(QStringLiteral("Day of the rate"));
    m_rate = new QLineEdit(recordCard);
    m_rate->setObjectName(QStringLiteral("rateValue"));
    m_rate->setPlaceholderText(QStringLiteral("27.12"));
    m_rate->setAccessibleName(QStringLiteral("Units per US dollar"));
    m_source = new QLineEdit(kDefaultSource, recordCard);
    m_source->setObjectName(QStringLiteral("rateSource"));
    m_source->setAccessibleName(QStringLiteral("Source of the rate"));
    form->addRow(QStringLiteral("Day"), m_date);
    form->addRow(QStringLiteral("Units per US$1"), m_rate);
    form->addRow(QStringLiteral("Source"), m_source);
    m_recordError =
        wrappedLabel(QString(), recordCard, QStringLiteral("color: %1;").arg(tone::negative.css()));
    m_recordError->setObjectName(QStringLiteral("recordError"));
    m_recordError->hide();
    form->addRow(m_recordError);
    m_record = new QPushButton(QStringLiteral("Record Rate"), recordCard);
    m_record->setObjectName(QStringLiteral("recordRateButton"));
    m_record->setProperty("primary", true);
    form->addRow(m_record);
    l->addWidget(recordCard);
    // The button and the Enter key in the rate field share one path. Enter still arrives while the
    // button is disabled, which is why recordRate checks the button's state itself.
    connect(m_record, &QPushButton::clicked, this, [this] { recordRate(); });
    connect(m_rate, &QLineEdit::returnPressed, this, [this] { recordRate(); });
    setFirstFocus(m_rate);

    // Importing a file of published rates.
    l->addWidget(heading(QStringLiteral("Import published rates"), body));
    QFrame *importCard = listCard(body, QStringLiteral("importRatesCard"));
    auto *imp = new QVBoxLayout(importCard);
    imp->addWidget(wrappedLabel(
        QStringLiteral("A CSV file with one rate a line: date (YYYY-MM-DD), units per US$1, and "
                       "optionally the source. You see what will be recorded before anything "
                       "is sent."),
        importCard, role::mutedText));
    m_importButton = new QPushButton(QStringLiteral("Choose CSV File…"), importCard);
    m_importButton->setObjectName(QStringLiteral("importRatesButton"));
    imp->addWidget(m_importButton, 0, Qt::AlignLeft);
    connect(m_importButton, &QPushButton::clicked, this, &ExchangeRatesScreen::pickFile);

    // Everything about a chosen file sits in this one panel, so hiding it puts away the summary,
    // options, table and buttons together. Only previewFile shows it.
    m_importPanel = new QWidget(importCard);
    auto *pl = new QVBoxLayout(m_importPanel);
    pl->setContentsMargins(0, 0, 0, 0);
    m_importSummary = wrappedLabel(QString(), m_importPanel, QStringLiteral("font-weight: 600;"));
    m_importSummary->setObjectName(QStringLiteral("importSummary"));
    pl->addWidget(m_importSummary);
    auto *opts = new QFormLayout;
    // Part of the input to the preview, not just a value sent at the end: changing it parses the
    // file again, so the table matches what would be recorded.
    m_importSource = new QLineEdit(kDefaultSource, m_importPanel);
    m_importSource->setObjectName(QStringLiteral("importSource"));
    m_importSource->setAccessibleName(QStringLiteral("Source of lines without one"));
    opts->addRow(QStringLiteral("Source of lines without one"), m_importSource);
    pl->addLayout(opts);
    m_importReplace = new QCheckBox(
        QStringLiteral("Replace the rates already recorded for these days"), m_importPanel);
    m_importReplace->setObjectName(QStringLiteral("importReplace"));
    pl->addWidget(m_importReplace);
    m_importTable = table(m_importPanel, QStringLiteral("importPreview"));
    m_importTable->setModel(m_import);
    pl->addWidget(m_importTable);
    m_importProgress = new QProgressBar(m_importPanel);
    m_importProgress->setObjectName(QStringLiteral("importProgress"));
    m_importProgress->hide();
    pl->addWidget(m_importProgress);
    auto *buttons = new QHBoxLayout;
    m_importConfirm = new QPushButton(m_importPanel);
    m_importConfirm->setObjectName(QStringLiteral("importConfirm"));
    m_importConfirm->setProperty("primary", true);
    m_importCancel = new QPushButton(QStringLiteral("Cancel"), m_importPanel);
    m_importCancel->setObjectName(QStringLiteral("importCancel"));
    buttons->addWidget(m_importConfirm);
    buttons->addWidget(m_importCancel);
    buttons->addStretch(1);
    pl->addLayout(buttons);
    m_importPanel->hide();
    imp->addWidget(m_importPanel);
    m_importResult = wrappedLabel(QString(), importCard);
    m_importResult->setObjectName(QStringLiteral("importResult"));
    m_importResult->hide();
    imp->addWidget(m_importResult);
    l->addWidget(importCard);
    // Parses the kept bytes again on every edit of the source, without reading the file from disk
    // a second time. The bytes are null when no file is pending, before the first choice and after
    // Cancel or a finished import, and then no preview is built.
    connect(m_importSource, &QLineEdit::textChanged, this, [this] {
        if (!m_importBytes.isNull() && m_currency)
            m_import->setPreview(previewRateImport(
                m_importBytes, *m_currency, m_importSource->text(), m_clock.now().date(), [this] {
                    // The preview needs plain recorded rates to compare the file with, so they are
                    // taken out of the history rows already loaded for this currency.
                    QList<RecordedRate> r;
                    for (const ExchangeRateRow &row : m_history->rows())
                        r.append(row.rate);
                    return r;
                }()));
        refreshPreviewSummary();
    });
    // Ticking the box changes which rows are sent and how the summary words them, but not the
    // parsed rows, so the file isn't parsed again.
    connect(m_importReplace, &QCheckBox::toggled, this, [this] { refreshPreviewSummary(); });
    connect(m_importConfirm, &QPushButton::clicked, this, [this] { runImport(); });
    connect(m_importCancel, &QPushButton::clicked, this, [this] {
        // clear() leaves the array null, which is the mark for no pending file that the source
        // field's handler tests. Nothing has been sent at this stage, so dropping the bytes and
        // the preview is all that cancelling takes.
        m_importBytes.clear();
        m_import->setPreview({});
        m_importPanel->hide();
    });

    // The history.
    l->addWidget(heading(QStringLiteral("Recorded rates"), body));
    m_historyState = wrappedLabel(QString(), body, role::mutedText);
    m_historyState->setObjectName(QStringLiteral("historyState"));
    l->addWidget(m_historyState);
    m_historyTable = table(body, QStringLiteral("rateHistory"));
    m_historyTable->setModel(m_history);
    m_historyTable->setMinimumHeight(320);
    l->addWidget(m_historyTable);
    l->addStretch(1);

    // The bar is placed outside the scroll area and stays in view while the cards scroll under it.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(bar);
    outer->addWidget(column.scroll, 1);
    // Today is both the starting day and the latest one the field accepts, so a rate can be
    // entered for a past day but not for a day ahead.
    m_date->setDate(m_clock.now().date());
    m_date->setMaximumDate(m_clock.now().date());
}

// Switches the inputs for recording and the two buttons that start or confirm an import. The
// currency choice is left out on purpose of use: another currency can still be chosen when the
// history of this one could not be read.
void ExchangeRatesScreen::setFormsEnabled(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_date, m_rate, m_source, m_record,
                                                       m_importButton, m_importConfirm})
        w->setEnabled(on);
}

// Refreshes the accepted currencies, settles which one is shown and hands over to loadCurrency.
// The loading flag stays set across both steps and is cleared either here, when there is no
// currency to show, or at the end of loadCurrency.
QCoro::Task<void> ExchangeRatesScreen::load()
{
    // The page can be closed while a request is under way. This guarded pointer lives in the
    // coroutine's own frame and turns null when the page is destroyed, so it can be tested after a
    // wait when members can't be touched.
    QPointer<ExchangeRatesScreen> self(this);
    m_loading = true;
    const AcceptedCurrencies accepted = co_await m_rates.acceptedCurrencies();
    if (!self)
        co_return;
    // Each item carries the currency code as its data. The code, not the visible text, is what
    // findData looks up below and what the choice handler parses.
    m_currencyChoice->clear();
    for (const CurrencyCode &c : accepted.accepted)
        m_currencyChoice->addItem(
            QStringLiteral("%1 (%2) per US dollar").arg(displayName(c), c.code), c.code);
    // With one accepted currency there is nothing to choose, so the row is hidden; with two or
    // more it appears.
    m_currencyRow->setVisible(accepted.accepted.size() > 1);
    if (accepted.accepted.isEmpty()) {
        // Dropping the currency also turns recordRate, previewFile and runImport into no-ops,
        // because each returns early without one.
        m_currency.reset();
        m_notice->setText(QStringLiteral("The school accepts US dollars only. Choose the other "
                                         "currencies it accepts in School Settings, then record "
                                         "their rates here."));
        m_notice->show();
        m_history->setRows({});
        m_inForce->setText(QStringLiteral("—"));
        m_inForceAge->clear();
        setFormsEnabled(false);
        m_loading = false;
        co_return;
    }
    m_notice->hide();
    // A refresh keeps the currency being looked at if it is still accepted. With B shown and A and
    // B accepted, B stays; if only A is left, the page moves to A. The list is known not to be
    // empty here, so first() is valid.
    if (!m_currency || !accepted.accepted.contains(*m_currency))
        m_currency = accepted.accepted.first();
    m_currencyChoice->setCurrentIndex(m_currencyChoice->findData(m_currency->code));
    co_await loadCurrency();
}

// Reads the rate in force, then the history, for the current currency, showing the first result
// before the second request starts. Runs after a load, a change of currency, a recording and an
// import.
QCoro::Task<void> ExchangeRatesScreen::loadCurrency()
{
    QPointer<ExchangeRatesScreen> self(this);
    if (!m_currency)
        co_return;
    m_loading = true;
    // Copied before the first wait, so both requests and the message about an empty history speak
    // of the same currency even if the member changes meanwhile.
    const CurrencyCode currency = *m_currency;
    const QDate today = m_clock.now().date();
    const RateInForce inForce = co_await m_rates.rateInForce(currency, today);
    if (!self)
        co_return;
    showInForce(inForce);
    const ApiResult<QList<ExchangeRateRow>> rows = co_await m_rates.history(currency);
    if (!self)
        co_return;
    // An empty history is a success with its own message, distinct from a failed read. The source
    // of the first row is offered for the next entry only while the rate field is empty, so a
    // source typed alongside a rate isn't overwritten.
    if (rows) {
        m_history->setRows(*rows);
        m_historyState->setVisible(rows->isEmpty());
        m_historyState->setText(
            QStringLiteral("No rate of %1 is recorded yet.").arg(displayName(currency)));
        // The source most recently used is the likeliest for the next day.
        if (!rows->isEmpty() && !rows->first().rate.source.isEmpty() && m_rate->text().isEmpty())
            m_source->setText(rows->first().rate.source);
    } else {
        // The old rows are removed on failure; otherwise the rates of a previously shown currency
        // could stay under the new one's name.
        m_history->setRows({});
        m_historyState->setText(QStringLiteral("The recorded rates could not be read: ") +
                                rows.error);
        m_historyState->show();
    }
    // The import preview compares a file with the loaded history. Without that history it would
    // take rates already recorded for new ones, so the forms stay off until a read succeeds.
    setFormsEnabled(rows.ok());
    m_loading = false;
}

// Fills the large figure and the line below it from one result, in one of three tones: negative
// when there is no rate, muted when it is current, caution when it is old or comes from an earlier
// read.
void ExchangeRatesScreen::showInForce(const RateInForce &r)
{
    const QDate today = m_clock.now().date();
    const QString name = m_currency ? displayName(*m_currency) : QString();
    // A missing rate has two causes. An empty problem text means none is recorded up to today;
    // otherwise the text tells why no rate could be given, and is shown as it is.
    if (!r.rate) {
        m_inForce->setText(QStringLiteral("No rate"));
        m_inForceAge->setText(
            r.problem.isEmpty()
                ? QStringLiteral("No rate of %1 is recorded on or before today.").arg(name)
                : r.problem);
        m_inForceAge->setStyleSheet(QStringLiteral("color: %1;").arg(tone::negative.css()));
        return;
    }
    m_inForce->setText(QStringLiteral("%1 %2 per US$1").arg(r.rate->rate.toText(), name));
    // The line is built up in parts: age, then source if there is one, then the remark that the
    // server can't be reached.
    QString age = rateAgeText(r.rate->date, today);
    if (!r.rate->source.isEmpty())
        age += QStringLiteral(" · ") + r.rate->source;
    if (r.asLastRead)
        age += QStringLiteral(" · as last read; the server cannot be reached");
    m_inForceAge->setText(age);
    // A rate not recorded for today is in force, but the bursar should see it is old.
    m_inForceAge->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg((r.rate->date == today && !r.asLastRead ? tone::muted : tone::caution).css()));
}

// Checks the entry, sends it without permission to replace, and asks the user only if the server
// reports a rate already there. Each way out after sending, except the page being gone, enables
// the button again.
QCoro::Task<void> ExchangeRatesScreen::recordRate()
{
    QPointer<ExchangeRatesScreen> self(this);
    // The disabled button doubles as the lock against a second send: it stays disabled from the
    // first request until the answer, including the time the dialog is open.
    if (!m_currency || !m_record->isEnabled())
        co_return;
    m_recordError->hide();
    // The parse result is empty for text that is no acceptable rate, and that complaint comes
    // before the one about the source, so one problem is shown at a time.
    const auto rate = ExchangeRate::parse(m_rate->text(), *m_currency);
    QString problem;
    if (!rate)
        problem = QStringLiteral("Enter the units of %1 per US dollar, above zero with at most "
                                 "six decimal places")
                      .arg(displayName(*m_currency));
    else if (m_source->text().trimmed().isEmpty())
        problem = QStringLiteral("Say where the rate was published");
    if (!problem.isEmpty()) {
        m_recordError->setText(problem);
        m_recordError->show();
        co_return;
    }
    // The entry is fixed here. Edits made in the fields during the request or the dialog don't
    // alter what a later replacing request sends.
    const RecordedRate recorded{m_date->date(), *rate, m_source->text().trimmed()};
    m_record->setEnabled(false);
    ApiResult<ExchangeRateRow> saved = co_await m_rates.record(recorded, false);
    if (!self)
        co_return;
    // Status 409 is HTTP's conflict answer, here meaning the day already has a rate. Other
    // failures skip the dialog and are reported below.
    if (!saved && saved.status == 409) {
        auto *ask = new AlertDialog(QStringLiteral("A rate is recorded for this day"),
                                    {QStringLiteral("Keep It"), QStringLiteral("Replace")}, this);
        ask->setObjectName(QStringLiteral("replaceRateDialog"));
        ask->addText(saved.error + QStringLiteral("\n\nReplace it with %1? Receipts already taken "
                                                  "at the recorded rate keep it.")
                                       .arg(rate->toText()));
        const QString answer = co_await ask->ask();
        if (!self)
            co_return;
        // The dialog is a child of the page, so it may be touched only after the check above; if
        // the page is gone, the dialog went with it.
        ask->deleteLater();
        if (answer == QLatin1String("Replace"))
            saved = co_await m_rates.record(recorded, true);
        if (!self)
            co_return;
        // Any answer but Replace, not just Keep It, leaves the recorded rate alone. The typed
        // values stay in the fields and no error is shown.
        if (answer != QLatin1String("Replace")) {
            m_record->setEnabled(true);
            co_return;
        }
    }
    m_record->setEnabled(true);
    // After a replacement this tests the second request's result, since it was assigned over the
    // first.
    if (!saved) {
        m_recordError->setText(QStringLiteral("The rate was not recorded: ") + saved.error);
        m_recordError->show();
        co_return;
    }
    // Clearing comes before the reload: loadCurrency updates the source field only while the rate
    // field is empty.
    m_rate->clear();
    showToast(QStringLiteral("%1 %2 per US$1 recorded for %3")
                  .arg(saved->rate.rate.toText(), displayName(*m_currency),
                       saved->rate.date.toString(Qt::ISODate)),
              ToastKind::Success);
    co_await loadCurrency();
}

// Gets a path from the injected picker if one is set, otherwise from the file dialog. The dialog
// returns an empty string when cancelled, which becomes no path at all, so nothing is previewed.
void ExchangeRatesScreen::pickFile()
{
    std::optional<QString> path;
    if (m_picker) {
        path = m_picker(this);
    } else {
        const QString chosen =
            QFileDialog::getOpenFileName(this, QStringLiteral("Import published rates"), QString(),
                                         QStringLiteral("CSV files (*.csv *.txt);;All files (*)"));
        if (!chosen.isEmpty())
            path = chosen;
    }
    if (path)
        previewFile(*path);
}

void ExchangeRatesScreen::previewFile(const QString &path)
{
    if (!m_currency)
        return;
    m_importResult->hide();
    QFile f(path);
    // The size is checked before reading, so a huge file is never loaded into memory. A file that
    // doesn't exist has size 0, passes here and is reported by the failed open below.
    if (QFileInfo(path).size() > kMaxImportBytes) {
        showToast(QStringLiteral("The file is larger than 2 MB: not a list of rates"),
                  ToastKind::Error);
        return;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        showToast(QStringLiteral("The file could not be read: ") + f.errorString(),
                  ToastKind::Error);
        return;
    }
    m_importBytes = f.readAll();
    // An empty file must still count as chosen. Null means no file pending, so empty content is
    // stored as an empty array that is not null, and the source field keeps updating its preview.
    if (m_importBytes.isNull())
        m_importBytes = QByteArray("");
    QList<RecordedRate> recorded;
    for (const ExchangeRateRow &row : m_history->rows())
        recorded.append(row.rate);
    m_import->setPreview(previewRateImport(m_importBytes, *m_currency, m_importSource->text(),
                                           m_clock.now().date(), recorded));
    m_importPanel->show();
    // Permission to replace is given for each file afresh. Unticking signals a change only if the
    // box was ticked, so the summary is refreshed explicitly afterwards.
    m_importReplace->setChecked(false);
    refreshPreviewSummary();
}

// Words the current preview and sets the confirm button to match. Runs whenever the file, the
// source text or the replace box changes.
void ExchangeRatesScreen::refreshPreviewSummary()
{
    const RateImportPreview &p = m_import->preview();
    using A = RateImportRow::Action;
    // An error for the whole file rules out every row, so the counts are skipped and the button is
    // turned off.
    if (!p.error.isEmpty()) {
        m_importSummary->setText(QStringLiteral("Nothing can be imported: ") + p.error);
        m_importConfirm->setText(QStringLiteral("Import"));
        m_importConfirm->setEnabled(false);
        return;
    }
    const bool replace = m_importReplace->isChecked();
    QStringList parts;
    // The new count is shown even at zero, the others only when above it. With 3 new, 2 differing
    // and 1 equal row and the box unticked, the text reads "3 new, 2 left as recorded, differing
    // from a recorded rate, 1 the same as recorded."
    parts << QStringLiteral("%1 new").arg(p.count(A::Record));
    if (p.count(A::Replace))
        parts << QStringLiteral("%1 %2 a recorded rate")
                     .arg(p.count(A::Replace))
                     .arg(replace ? QStringLiteral("replacing")
                                  : QStringLiteral("left as recorded, differing from"));
    if (p.count(A::Same))
        parts << QStringLiteral("%1 the same as recorded").arg(p.count(A::Same));
    if (p.count(A::Refuse))
        parts << QStringLiteral("%1 refused (see below)").arg(p.count(A::Refuse));
    m_importSummary->setText(parts.join(QStringLiteral(", ")) + u'.');
    // The number on the button comes from the same toSend call that runImport makes, so it states
    // how many rates a click will send.
    const int n = int(p.toSend(replace).size());
    m_importConfirm->setText(n == 1 ? QStringLiteral("Record 1 Rate")
                                    : QStringLiteral("Record %1 Rates").arg(n));
    m_importConfirm->setEnabled(n > 0 && !m_importing);
}

// Sends the previewed rows, reports the outcome in full below the button and ends by reloading the
// currency. The importing flag keeps a second run from starting while one is waiting.
QCoro::Task<void> ExchangeRatesScreen::runImport()
{
    QPointer<ExchangeRatesScreen> self(this);
    if (m_importing || !m_currency)
        co_return;
    const bool replace = m_importReplace->isChecked();
    // The rows are taken as a list before the wait, so typing in the source field during the
    // import changes the preview but not what is being sent.
    const QList<RecordedRate> rows = m_import->preview().toSend(replace);
    if (rows.isEmpty())
        co_return;
    m_importing = true;
    m_importConfirm->setEnabled(false);
    m_importCancel->setEnabled(false);
    m_importButton->setEnabled(false);
    // One step of the bar is one rate, so the sent count can be passed to it unscaled.
    m_importProgress->setRange(0, int(rows.size()));
    m_importProgress->setValue(0);
    m_importProgress->show();
    // The progress callback may be called when the page is already gone, so it holds a guarded
    // pointer to the bar and doesn't capture the page.
    QPointer<QProgressBar> bar(m_importProgress);
    const auto progress = [bar](int sent, int) {
        if (bar)
            bar->setValue(sent);
    };
    const ExchangeRateClient::ImportOutcome out =
        co_await m_rates.importRates(rows, replace, progress);
    if (!self)
        co_return;
    m_importing = false;
    m_importCancel->setEnabled(true);
    m_importButton->setEnabled(true);
    m_importProgress->hide();
    QStringList lines;
    // With 5 created, 2 replaced and 1 unchanged this gives "Recorded 5 new, replaced 2, 1 already
    // as recorded."; the last part is left out at zero.
    lines << QStringLiteral("Recorded %1 new, replaced %2").arg(out.created).arg(out.replaced) +
                 (out.unchanged ? QStringLiteral(", %1 already as recorded").arg(out.unchanged)
                                : QString()) +
                 u'.';
    for (const auto &[rate, detail] : out.refused)
        lines << QStringLiteral("Refused %1: %2").arg(rate.date.toString(Qt::ISODate), detail);
    // A refusal concerns one rate and gets its own line, while a failure ended the run early. If
    // 40 of 100 were sent, the line starts "Stopped after 40 of 100 rates".
    if (!out.failure.isEmpty())
        lines << QStringLiteral("Stopped after %1 of %2 rates: %3. The rates sent before are "
                                "recorded; choose the file again to send the rest.")
                     .arg(out.sent)
                     .arg(rows.size())
                     .arg(out.failure);
    const bool clean = out.refused.isEmpty() && out.failure.isEmpty();
    m_importResult->setText(lines.join(u'\n'));
    m_importResult->setStyleSheet(
        QStringLiteral("color: %1;").arg((clean ? tone::positive : tone::negative).css()));
    m_importResult->show();
    // The pending file is dropped after a failure too. Choosing it again compares it with the
    // history reloaded below, so rates that did get through are recognised as recorded.
    m_importBytes.clear();
    m_import->setPreview({});
    m_importPanel->hide();
    showToast(clean ? QStringLiteral("Rates imported")
                    : QStringLiteral("Some rates were not imported"),
              clean ? ToastKind::Success : ToastKind::Warning);
    co_await loadCurrency();
}

} // namespace korvane
