/*
 * Matches receipts to one bank deposit: the user ticks free receipts, or has a set suggested, and
 * sends them. loadData() reads the receipts on the deposit and the first page of free ones,
 * render() draws both, and renderAvailable() fills the list model from memory or from the server.
 * m_selected holds the ticked ids and m_seen the receipts behind them, so a tick and its amount
 * outlast a filter that hides the row. m_generation and m_filterGeneration number the loads and
 * the filtered reads, and an answer to an outdated one is dropped.
 */
#include "areas/banking/deposit_detail_screen.h"

#include "areas/banking/available_receipt_delegate.h"
#include "areas/banking/available_receipt_model.h"

#include "core/json_util.h"
#include "core/receipt_books.h"
#include "core/record_dates.h"
#include "core/record_fields.h"
#include "net/api_service.h"
#include "ui/app_bar.h"
#include "ui/glyphs.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"
#include "ui/theme.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace korvane {

namespace {

// These double as indices into m_body, so the constructor inserts the pages in this same order.
enum BodyPage { Loading, Failed, Content };

// Text that does not parse as a date is shown as it came, so an odd value stays visible instead of
// turning into "N/A", which is kept for blanks.
QString longDate(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("N/A");
    const QDateTime when = parseRecordDateTime(text.trimmed());
    return when.isValid() ? when.date().toString(QStringLiteral("dd MMMM yyyy")) : text;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    return plainLabel(text, parent,
                      type::subheading.css() + QStringLiteral(" color: %1;").arg(tone::ink.css()));
}

// `name` becomes the card's object name, by which showAvailableNotes() finds its old notes again.
QWidget *noteCard(QWidget *parent, const QString &text, const QString &name)
{
    QFrame *card = listCard(parent, name);
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(14, 14, 14, 14);
    h->addWidget(plainLabel(text, card, role::mutedText), 0, Qt::AlignCenter);
    return card;
}

// The methods the server takes, as the filter shows them.
const QStringList kMethodNames = {QStringLiteral("Bank Transfer"), QStringLiteral("Cash"),
                                  QStringLiteral("Cheque"), QStringLiteral("EcoCash")};

// "Bank Transfer" -> "bank_transfer", as the server names a method.
QString methodKey(const QString &shown)
{
    // "EcoCash" becomes "ecocash". The empty data behind "All methods" stays empty, and an empty
    // method is left out of the request.
    return QString(shown).toLower().replace(u' ', u'_');
}

// Cheques count with cash; the other methods count as bank money. An empty choice means no kind
// was picked, which is different from either.
std::optional<ReceiptKind> kindOfMethod(const QString &shown)
{
    if (shown.isEmpty())
        return std::nullopt;
    return shown == u"Cash" || shown == u"Cheque" ? ReceiptKind::Cash : ReceiptKind::Bank;
}

// Entries that are not JSON objects are dropped, so later code can read fields without checking.
QList<QJsonObject> objectsOf(const QJsonArray &list)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : list)
        if (v.isObject())
            out << v.toObject();
    return out;
}

Money sumOf(const QList<QJsonObject> &receipts)
{
    Money total;
    for (const QJsonObject &r : receipts)
        total += receiptAmountOf(r);
    return total;
}

} // namespace

// Builds the page once, fills in the parts that do not change (bank, date, deposit amount) and
// connects the rest. The matched receipts, figures, filters and bar are filled by render().
DepositDetailScreen::DepositDetailScreen(ApiService &api, QJsonObject deposit, QWidget *parent)
    : Page(QStringLiteral("Deposit Details & Matching"), parent), m_api(api), m_deposits(api),
      m_deposit(std::move(deposit))
{
    setObjectName(QStringLiteral("depositDetailScreen"));
    auto *bar = new AppBar(title(), this);
    // The page closes with m_changed as its result, which matchReceipts() sets once a match has
    // gone through.
    connect(bar, &AppBar::backClicked, this, [this] { finish(m_changed); });

    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    auto *ll = new QVBoxLayout(loading);
    addLoadingState(ll, loading, AppThemes::lightTheme().primary);
    m_body->insertWidget(Loading, loading);

    const LoadFailedState failed =
        loadFailedState(m_body, QStringLiteral("Could not load the deposit's receipts"));
    m_errorText = failed.reason;
    m_body->insertWidget(Failed, failed.widget);

    const CardColumn column = cardColumn(m_body, QMargins(16, 12, 16, 16));
    QWidget *content = column.body;
    content->setObjectName(QStringLiteral("depositDetailBody"));
    QVBoxLayout *cv = column.layout;

    // The summary.
    QFrame *summary = listCard(content, QStringLiteral("summaryCard"));
    auto *sv = new QVBoxLayout(summary);
    sv->setContentsMargins(16, 14, 16, 14);
    sv->addWidget(plainLabel(depositBankDisplay(m_deposit), summary,
                             QStringLiteral("font-size:%1px;font-weight:800;").arg(type::stat.px),
                             QStringLiteral("summaryBank")));
    sv->addWidget(plainLabel(longDate(m_deposit.value(QLatin1String("deposit_date")).toString()),
                             summary, role::mutedText, QStringLiteral("summaryDate")));
    auto *figures = new QHBoxLayout;
    // Adds one caption with its value below it and returns the value label. The deposit's own
    // figure is set here for good; the other two are kept as members, as render() rewrites them
    // after a load.
    const auto figure = [summary, figures](const QString &caption, const QString &name) {
        auto *col = new QVBoxLayout;
        col->setSpacing(0);
        col->addWidget(plainLabel(caption, summary, role::mutedText), 0, Qt::AlignHCenter);
        QLabel *value = plainLabel(QString(), summary, QString(), name);
        col->addWidget(value, 0, Qt::AlignHCenter);
        figures->addLayout(col, 1);
        return value;
    };
    QLabel *depositFigure = figure(QStringLiteral("Deposit"), QStringLiteral("depositFigure"));
    depositFigure->setText(depositMoneyText(m_deposit, depositAmount(m_deposit)));
    depositFigure->setStyleSheet(type::figure.css() +
                                 QStringLiteral(" color: %1;").arg(tone::info.css()));
    m_matchedFigure = figure(QStringLiteral("Matched"), QStringLiteral("matchedFigure"));
    m_varianceFigure = figure(QStringLiteral("Variance"), QStringLiteral("varianceFigure"));
    sv->addLayout(figures);
    cv->addWidget(summary);

    // The matched receipts.
    cv->addSpacing(6);
    cv->addWidget(heading(QStringLiteral("Matched Receipts"), content));
    auto *matchedHost = new QWidget(content);
    matchedHost->setObjectName(QStringLiteral("matchedReceipts"));
    m_matchedList = new QVBoxLayout(matchedHost);
    m_matchedList->setContentsMargins(0, 0, 0, 0);
    m_matchedList->setSpacing(8);
    cv->addWidget(matchedHost);

    // The receipts that may still go on the deposit, with a filter by day and method.
    cv->addSpacing(6);
    auto *availableHead = new QHBoxLayout;
    availableHead->addWidget(heading(QStringLiteral("Available Receipts"), content), 1);
    m_search = new QLineEdit(content);
    m_search->setObjectName(QStringLiteral("availableSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search receipts"));
    m_search->setToolTip(QStringLiteral("A receipt number, a student or a bank reference"));
    m_search->setAccessibleName(QStringLiteral("Search available receipts"));
    m_search->setClearButtonEnabled(true);
    availableHead->addWidget(m_search);
    // A search answers as the user types, once the keys pause.
    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(250);
    // start() on a running timer begins the 250 ms again. Five letters typed 100 ms apart thus
    // cause one renderAvailable(), 250 ms after the last. textEdited leaves out text set by code.
    connect(m_search, &QLineEdit::textEdited, m_searchTimer, qOverload<>(&QTimer::start));
    connect(m_searchTimer, &QTimer::timeout, this, [this] { renderAvailable(); });
    m_dayFilter = new QComboBox(content);
    m_dayFilter->setObjectName(QStringLiteral("dayFilter"));
    m_dayFilter->setAccessibleName(QStringLiteral("Day paid"));
    availableHead->addWidget(m_dayFilter);
    m_methodFilter = new QComboBox(content);
    m_methodFilter->setObjectName(QStringLiteral("methodFilter"));
    m_methodFilter->setAccessibleName(QStringLiteral("Payment method"));
    availableHead->addWidget(m_methodFilter);
    cv->addLayout(availableHead);
    auto *availableHost = new QWidget(content);
    availableHost->setObjectName(QStringLiteral("availableReceipts"));
    m_availableList = new QVBoxLayout(availableHost);
    m_availableList->setContentsMargins(0, 0, 0, 0);
    m_availableList->setSpacing(8);
    m_availableModel = new AvailableReceiptModel(this);
    m_availableView = new QListView(availableHost);
    m_availableView->setObjectName(QStringLiteral("availableList"));
    m_availableView->setModel(m_availableModel);
    m_availableView->setItemDelegate(new AvailableReceiptDelegate(m_availableView));
    // The rows share one fixed height, which spares the view from measuring them one by one;
    // fitAvailableView() relies on the same fact.
    m_availableView->setUniformItemSizes(true);
    m_availableView->setFrameShape(QFrame::NoFrame);
    m_availableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_availableView->setFocusPolicy(Qt::NoFocus);
    // The view is made as tall as its rows and the page around it does the scrolling, so bars of
    // its own would have nothing to do.
    m_availableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_availableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_availableView->setStyleSheet(
        QStringLiteral("QListView#availableList{background:transparent;border:none}"));
    m_availableView->hide();
    m_availableList->addWidget(m_availableView);
    cv->addWidget(availableHost);
    cv->addStretch();
    m_scroll = column.scroll;
    m_body->insertWidget(Content, column.scroll);
    // The list does not scroll by itself, so how near its end is can be read only from the outer
    // scroll bar.
    m_availableModel->setEndInSight([this] {
        // A screen ahead of the end, so rows are there before they are reached.
        const QScrollBar *bar = m_scroll->verticalScrollBar();
        // With a maximum of 3000 and a page step of 600 this holds from 2400 on. A page too short
        // to scroll has a maximum of 0, so it holds there too.
        return bar->value() >= bar->maximum() - bar->pageStep();
    });
    connect(m_availableModel, &AvailableReceiptModel::tickChanged, this,
            [this](qint64 id, bool on) { setSelected(id, on); });
    // Receipts from later pages must enter m_seen as well, or ticking one would add nothing to the
    // total.
    connect(m_availableModel, &AvailableReceiptModel::receiptsFetched, this,
            &DepositDetailScreen::remember);
    connect(m_availableModel, &AvailableReceiptModel::fetchFailed, this, [this](const QString &e) {
        showToast(QStringLiteral("Could not load more receipts: ") + e, ToastKind::Error);
    });
    // Both ways in which rows arrive, a page added or the list replaced, have to refit the height,
    // since the view cannot scroll to rows outside it.
    connect(m_availableModel, &QAbstractItemModel::rowsInserted, this,
            &DepositDetailScreen::fitAvailableView);
    connect(m_availableModel, &QAbstractItemModel::modelReset, this,
            &DepositDetailScreen::fitAvailableView);
    // Scrolling the page is what asks for further rows.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DepositDetailScreen::fetchMoreAvailable);

    // The selection and its actions stay in sight under the list, however long it is.
    m_matchBar = new QFrame(this);
    m_matchBar->setObjectName(QStringLiteral("matchBar"));
    m_matchBar->setStyleSheet(
        QStringLiteral("#matchBar { background: %1; border-top: 1px solid %2; }")
            .arg(tone::paper.css(), tone::line.css()));
    auto *barRow = new QHBoxLayout(m_matchBar);
    barRow->setContentsMargins(16, 8, 16, 8);
    auto *barTexts = new QVBoxLayout;
    barTexts->setSpacing(0);
    m_selectionTotal = plainLabel(QString(), m_matchBar, QStringLiteral("font-weight:700;"),
                                  QStringLiteral("selectionTotal"));
    barTexts->addWidget(m_selectionTotal);
    m_suggestion = wrappedLabel(QString(), m_matchBar, role::subtleText);
    m_suggestion->setObjectName(QStringLiteral("suggestionNote"));
    m_suggestion->hide();
    barTexts->addWidget(m_suggestion);
    barRow->addLayout(barTexts, 1);
    m_suggestButton = new QPushButton(QStringLiteral("Suggest"), m_matchBar);
    m_suggestButton->setObjectName(QStringLiteral("suggestButton"));
    m_suggestButton->setToolTip(QStringLiteral(
        "Tick the receipts of this bank, from the deposit's day back, that add up exactly to "
        "what the deposit still lacks"));
    m_suggestButton->setProperty("secondary", true);
    barRow->addWidget(m_suggestButton);
    m_matchButton = new QPushButton(m_matchBar);
    m_matchButton->setObjectName(QStringLiteral("matchButton"));
    m_matchButton->setProperty("primary", true);
    barRow->addWidget(m_matchButton);
    auto *bottom = new QVBoxLayout;
    bottom->addWidget(m_matchBar);

    stackPage(this, {bar}, m_body, bottom);

    connectRetry(failed, this, m_api, [this] { loadData(); });
    connect(m_matchButton, &QPushButton::clicked, this, [this] { matchReceipts(); });
    connect(m_suggestButton, &QPushButton::clicked, this, [this] { suggest(); });
    // activated fires for the user's choice alone. render() clears and refills both boxes, and
    // currentIndexChanged would run renderAvailable() in the middle of that, on half-filled
    // filters.
    for (QComboBox *filter : {m_dayFilter, m_methodFilter})
        connect(filter, &QComboBox::activated, this, [this] { renderAvailable(); });

    render();
}

void DepositDetailScreen::beginLoading()
{
    loadData();
}

// What is still to be matched, without counting the ticks: a deposit of 500 with 320 matched lacks
// 180. It falls below zero when the receipts on the deposit come to more than the deposit, so
// callers test for <= 0.
Money DepositDetailScreen::lacking() const
{
    return depositAmount(m_deposit) - sumOf(m_matched);
}

// Reads the matched receipts, then the first page of free ones, and replaces the page's data only
// when both succeed. On failure the ticks and m_seen are untouched, so they are still there after
// a retry.
QCoro::Task<void> DepositDetailScreen::loadData()
{
    QPointer<DepositDetailScreen> self(this);
    // A load begun later raises m_generation, and this one then returns at its next check. It
    // leaves m_loading set, because the newer load is still running and will clear it.
    const quint64 generation = ++m_generation;
    m_loading = true;
    render();
    const QString id = jsonText(m_deposit.value(QLatin1String("id")));
    const ApiResult<QJsonArray> matched = co_await m_api.getDepositReceipts(id);
    if (!self || generation != m_generation)
        co_return;
    std::optional<QDate> day;
    const QString dateText = m_deposit.value(QLatin1String("deposit_date")).toString();
    // The first ten characters are the yyyy-MM-dd part, whether or not a time follows.
    if (!dateText.isEmpty())
        day = QDate::fromString(dateText.left(10), Qt::ISODate);
    // Starts as a copy of the first read's failure, so a failed first read skips the second
    // request and still leaves a valid result to test below.
    ApiResult<ListPage> available = ApiResult<ListPage>::failureOf(matched);
    if (matched) {
        // Bank and deposit day alone, without the filters on screen: m_available has to be the
        // unfiltered first page, and render() applies the filters afterwards.
        AvailableReceiptQuery query{depositBankId(m_deposit), day, {}, {}, {}};
        available =
            co_await m_deposits.availablePage(query, QString(), AvailableReceiptModel::pageSize);
    }
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    if (!matched || !available) {
        const QString error = matched ? available.error : matched.error;
        m_failed = true;
        m_errorText->setText(error);
        render();
        showToast(QStringLiteral("Error loading data: ") + error, ToastKind::Error);
        co_return;
    }
    m_failed = false;
    m_matched = objectsOf(*matched);
    m_available = objectsOf(available->rows);
    m_availableNext = available->next;
    // No further cursor means the whole list is in memory. Filtering by day and method and making
    // suggestions can then be done without the server.
    m_complete = m_availableNext.isEmpty();
    // m_seen is rebuilt from the new answer, so stale copies do not linger; `before` is kept just
    // long enough to rescue ticked receipts that lie beyond the first page.
    const QHash<qint64, QJsonObject> before = std::exchange(m_seen, {});
    remember(m_available);
    // A ticked receipt that is no longer available (matched elsewhere meanwhile) is let go;
    // over a list read in part, one not in the first page is asked after with the filters.
    QSet<qint64> onDeposit;
    for (const QJsonObject &r : std::as_const(m_matched))
        onDeposit.insert(receiptIdOf(r));
    QList<qint64> kept;
    // Say 4, 7 and 9 are ticked, the new first page holds 4, more pages exist and 7 is on the
    // deposit by now. Then 4 stays, 7 goes, and 9 stays with its old copy put back in m_seen. Had
    // the list been complete, 9 would go too, as its absence would prove it is no longer free.
    for (const qint64 id : std::as_const(m_selected)) {
        if (!m_seen.contains(id) && !m_complete && before.contains(id) && !onDeposit.contains(id))
            m_seen.insert(id, before.value(id));
        if (m_seen.contains(id))
            kept << id;
    }
    m_selected = kept;
    render();
}

// Adds an id once, however often it is ticked, and keeps the order of ticking. The list model's
// signal ends here, so m_selected is the one record of what is ticked.
void DepositDetailScreen::setSelected(qint64 receiptId, bool selected)
{
    if (selected && !m_selected.contains(receiptId))
        m_selected << receiptId;
    else if (!selected)
        m_selected.removeAll(receiptId);
    renderSelection();
}

// Looks for receipts that make exactly what is lacking, and writes a note on the outcome. A
// complete list is searched in memory; a partly read one could miss a set, so the server is asked
// instead. A found set replaces the ticks; the other outcomes leave them as they are. If the
// server call fails, a default suggestion is returned.
QCoro::Task<MatchSuggestion> DepositDetailScreen::suggest()
{
    QPointer<DepositDetailScreen> self(this);
    const QDate day = QDate::fromString(
        m_deposit.value(QLatin1String("deposit_date")).toString().left(10), Qt::ISODate);
    SuggestionScope scope{depositBankId(m_deposit), day, m_matched, std::nullopt};
    // A method picked in the filter says which kind of slip this is.
    scope.kind = kindOfMethod(m_methodFilter->currentData().toString());
    MatchSuggestion s;
    // Nothing lacking needs no request either, even when the list is read in part.
    if (m_complete || lacking().cents() <= 0) {
        s = suggestMatch(lacking(), m_available, scope);
    } else {
        // The receipts on the deposit already say which kind of slip it is.
        if (!scope.kind)
            for (const QJsonObject &r : std::as_const(m_matched))
                if (const ReceiptKind k = receiptKind(r); k != ReceiptKind::Unknown) {
                    // The first matched receipt whose kind is known decides. A method picked in
                    // the filter comes before this, as the loop is skipped when scope.kind is
                    // already set.
                    scope.kind = k;
                    break;
                }
        // Keeps a second question from going out while this one is unanswered.
        m_suggestButton->setEnabled(false);
        const ApiResult<ServerSuggestion> asked =
            co_await m_deposits.suggestion(scope.bankId, day, lacking(), scope.kind);
        if (!self)
            co_return MatchSuggestion{};
        // Not simply true: a match may have been started during the wait, and the button must stay
        // off until it ends.
        m_suggestButton->setEnabled(!m_matching);
        if (!asked) {
            m_suggestion->setText(QStringLiteral("Could not ask the server for a suggestion: ") +
                                  asked.error);
            m_suggestion->setVisible(true);
            co_return MatchSuggestion{};
        }
        s = asked->suggestion;
        // The receipts may lie on pages not read yet. They go into m_seen before their ids go into
        // m_selected, so renderSelection() can add up their amounts, and into the model so their
        // rows can carry the ticks.
        remember(asked->receipts);
        m_availableModel->putFirst(asked->receipts);
    }
    QString note;
    switch (s.outcome) {
    case MatchSuggestion::Outcome::Found:
        // Ticks set by hand are replaced, not added to, because the set by itself makes up the
        // lacking amount.
        m_selected = s.receiptIds;
        // Which kind of money was taken, so a slip of the other kind is noticed at once.
        note = QStringLiteral("Suggested %1 %2 receipt%3 adding up to %4")
                   .arg(s.receiptIds.size())
                   .arg(s.kind == ReceiptKind::Cash ? QStringLiteral("cash and cheque")
                                                    : QStringLiteral("bank"))
                   .arg(s.receiptIds.size() == 1 ? QString() : QStringLiteral("s"))
                   .arg(depositMoneyText(m_deposit, s.lacking));
        // The oldest day is named only when it lies before the deposit's day, which tells the user
        // that the search reached back.
        if (s.oldestDay.isValid() && day.isValid() && s.oldestDay < day)
            note += QStringLiteral(", paid back to ") +
                    s.oldestDay.toString(QStringLiteral("dd/MM/yyyy"));
        break;
    case MatchSuggestion::Outcome::NothingLacking:
        note = QStringLiteral("Nothing left to match: the matched receipts cover the deposit");
        break;
    case MatchSuggestion::Outcome::NoExactSet:
        note = QStringLiteral("No set of this bank's available receipts of one kind adds up "
                              "to exactly %1")
                   .arg(depositMoneyText(m_deposit, s.lacking));
        break;
    case MatchSuggestion::Outcome::SearchLimit:
        note = QStringLiteral("%1 is too large to search for an exact set; tick the receipts "
                              "by hand")
                   .arg(depositMoneyText(m_deposit, s.lacking));
        break;
    }
    m_suggestion->setText(note);
    m_suggestion->setVisible(true);
    renderSelection();
    co_return s;
}

// Sends the ticked ids, and on success clears them and loads again, so that the figures come from
// the server. An empty selection or a match already running ends it before a request is made.
QCoro::Task<void> DepositDetailScreen::matchReceipts()
{
    QPointer<DepositDetailScreen> self(this);
    if (m_selected.isEmpty()) {
        showToast(QStringLiteral("Please select receipts to match"), ToastKind::Error);
        co_return;
    }
    if (m_matching)
        co_return;
    m_matching = true;
    // With m_matching set, this disables both Match and Suggest for as long as the request is out.
    renderSelection();
    const ApiResult<bool> result = co_await m_api.matchReceiptsToDeposit(
        jsonText(m_deposit.value(QLatin1String("id"))), m_selected);
    if (!self)
        co_return;
    m_matching = false;
    if (!result) {
        // Nothing was matched: the ticks stay, so Match can be pressed again once it is back.
        showToast(result.unreachable
                      ? QStringLiteral("The server cannot be reached; nothing was matched. "
                                       "Press Match again when it is back.")
                      : QStringLiteral("Failed to match receipts: ") + result.error,
                  ToastKind::Error);
        // m_matching is false again by now, so this gives the buttons back with the ticks
        // unchanged.
        renderSelection();
        // Refused: what is on the deposit or still free may have changed under us.
        if (result.status == 409)
            co_await loadData();
        co_return;
    }
    // Stays set until the page closes, even if the reload below fails, because the deposit has
    // changed on the server.
    m_changed = true;
    m_selected.clear();
    // The note speaks of a lacking amount that no longer holds.
    m_suggestion->hide();
    showToast(QStringLiteral("✓ Receipts matched successfully"), ToastKind::Success);
    co_await loadData();
}

// Redraws the page from the loaded state. The filter boxes must be refilled before
// renderAvailable(), which reads them, and the selection comes last because its total depends on
// the matched receipts.
void DepositDetailScreen::render()
{
    // Loading goes before failed: during a retry m_failed is still set from the last attempt, yet
    // the spinner should show.
    if (m_loading || m_failed) {
        m_body->setCurrentIndex(m_loading ? Loading : Failed);
        m_matchBar->hide();
        return;
    }
    const Money matched = sumOf(m_matched);
    // Coloured as good at exactly zero. A deposit with too much matched has a negative variance
    // and is marked like one with too little.
    const Money variance = depositAmount(m_deposit) - matched;
    m_matchedFigure->setText(depositMoneyText(m_deposit, matched));
    m_matchedFigure->setStyleSheet(type::figure.css() +
                                   QStringLiteral(" color: %1;").arg(tone::positive.css()));
    m_varianceFigure->setText(depositMoneyText(m_deposit, variance));
    m_varianceFigure->setStyleSheet(type::figure.css() + QStringLiteral(" color: %1;")
                                                             .arg(variance.isZero()
                                                                      ? tone::positive.css()
                                                                      : tone::negative.css()));

    clearLayout(m_matchedList);
    QWidget *matchedHost = m_matchedList->parentWidget();
    if (m_matched.isEmpty())
        m_matchedList->addWidget(noteCard(matchedHost, QStringLiteral("No receipts matched yet"),
                                          QStringLiteral("noMatchedCard")));
    for (const QJsonObject &r : std::as_const(m_matched))
        m_matchedList->addWidget(receiptCard(matchedHost, r, true));

    // The filter keeps what was chosen while those days and methods are still there.
    const QVariant day = m_dayFilter->currentData();
    const QString method = m_methodFilter->currentData().toString();
    m_dayFilter->clear();
    m_dayFilter->addItem(QStringLiteral("All days"), QDate());
    // Over a list read in part, the days are those read so far (the chosen one kept) and the
    // methods every one the server takes.
    QList<QDate> days = receiptDays(m_available);
    // A chosen day may come from a page not read again yet. Dropping it would silently switch the
    // filter back to "All days", so it is put in and the list sorted again with the latest day
    // first.
    if (!m_complete && day.toDate().isValid() && !days.contains(day.toDate())) {
        days << day.toDate();
        std::sort(days.begin(), days.end(), std::greater<>());
    }
    for (const QDate &d : std::as_const(days))
        m_dayFilter->addItem(d.toString(QStringLiteral("dd/MM/yyyy")), d);
    // findData() gives -1 for a choice that is gone, and max() turns that into 0, the "All days"
    // entry.
    m_dayFilter->setCurrentIndex(std::max(0, m_dayFilter->findData(day)));
    m_methodFilter->clear();
    m_methodFilter->addItem(QStringLiteral("All methods"), QString());
    // From a complete list, just the methods that occur in it are offered. From a partial one that
    // would hide methods found on later pages, so the fixed list is used.
    for (const QString &m : m_complete ? receiptMethods(m_available) : kMethodNames)
        m_methodFilter->addItem(m, m);
    m_methodFilter->setCurrentIndex(std::max(0, m_methodFilter->findData(method)));
    renderAvailable();
    m_body->setCurrentIndex(Content);
    renderSelection();
}

// Joins the deposit's bank and day with what the three filters say now. The method goes in under
// the server's name for it, not the one on show.
AvailableReceiptQuery DepositDetailScreen::filterQuery() const
{
    std::optional<QDate> day;
    const QString dateText = m_deposit.value(QLatin1String("deposit_date")).toString();
    if (!dateText.isEmpty())
        day = QDate::fromString(dateText.left(10), Qt::ISODate);
    return {depositBankId(m_deposit), day, m_search->text().trimmed(),
            m_dayFilter->currentData().toDate(),
            methodKey(m_methodFilter->currentData().toString())};
}

// Fills the list in one of three ways. A complete list without a search is filtered in memory. A
// partial list without filters shows the first page and gets a function for reading the rest.
// Otherwise the server does the filtering; this includes a search over a complete list.
void DepositDetailScreen::renderAvailable()
{
    const AvailableReceiptQuery query = filterQuery();
    const bool narrowed = !query.search.isEmpty() || query.day.isValid() || !query.method.isEmpty();
    if (m_complete && query.search.isEmpty()) {
        // Outdates a filtered read that may still be out; its late answer would otherwise replace
        // the rows set here.
        ++m_filterGeneration;
        m_availableModel->setReceipts(
            filterReceipts(m_available, query.day, m_methodFilter->currentData().toString()));
    } else if (!narrowed) {
        ++m_filterGeneration;
        // The function given to the model gets its own copy of the client and the query, so it
        // does not reach back into the screen.
        DepositClient client = m_deposits;
        m_availableModel->setReceipts(
            m_available, m_availableNext, [client, query](QString cursor) mutable {
                return client.availablePage(query, std::move(cursor),
                                            AvailableReceiptModel::pageSize);
            });
    } else {
        // The answer comes later, and readFiltered() updates the notes itself once the new rows
        // are in.
        readFiltered();
        return;
    }
    showAvailableNotes();
}

// Reads the first page for the current filters. The old rows stay on show until the answer
// arrives, and also when it fails.
QCoro::Task<void> DepositDetailScreen::readFiltered()
{
    QPointer<DepositDetailScreen> self(this);
    const quint64 generation = ++m_filterGeneration;
    const AvailableReceiptQuery query = filterQuery();
    const ApiResult<ListPage> page =
        co_await m_deposits.availablePage(query, QString(), AvailableReceiptModel::pageSize);
    // When the filters change twice quickly, the first answer finds a higher m_filterGeneration
    // and is dropped, even if it arrives last.
    if (!self || generation != m_filterGeneration)
        co_return;
    if (!page) {
        // The list stays as it was.
        showToast(QStringLiteral("Could not load the available receipts: ") + page.error,
                  ToastKind::Error);
        co_return;
    }
    const QList<QJsonObject> rows = objectsOf(page->rows);
    // Rows found by a search need not be in m_available, so they are remembered here for the
    // selection total.
    remember(rows);
    DepositClient client = m_deposits;
    // Later pages use the query this read began with, because the cursor belongs to that query and
    // not to what the filters say by then.
    m_availableModel->setReceipts(rows, page->next, [client, query](QString cursor) mutable {
        return client.availablePage(query, std::move(cursor), AvailableReceiptModel::pageSize);
    });
    showAvailableNotes();
}

// Run after the model has its new rows, since both the choice of note and the visibility of the
// list depend on the row count.
void DepositDetailScreen::showAvailableNotes()
{
    // The notes go; the list stays in the layout.
    for (const char *name : {"noAvailableCard", "noFilteredCard"})
        if (QWidget *note = m_availableList->parentWidget()->findChild<QWidget *>(
                QLatin1String(name), Qt::FindDirectChildrenOnly))
            delete note;
    QWidget *availableHost = m_availableList->parentWidget();
    // m_available is the unfiltered first page, so its being empty means there is nothing free for
    // this deposit at all. With receipts there but no rows in the model, the filter or the search
    // has hidden them, and the note says which.
    if (m_available.isEmpty())
        m_availableList->addWidget(noteCard(availableHost,
                                            QStringLiteral("No unmatched receipts available"),
                                            QStringLiteral("noAvailableCard")));
    else if (m_availableModel->rowCount() == 0)
        m_availableList->addWidget(
            noteCard(availableHost,
                     m_search->text().trimmed().isEmpty()
                         ? QStringLiteral("No available receipts of that day and method")
                         : QStringLiteral("No available receipts match that search"),
                     QStringLiteral("noFilteredCard")));
    // The rows have just been replaced, so the ticks are handed to the model again.
    m_availableModel->setTicked(m_selected);
    m_availableView->setVisible(m_availableModel->rowCount() > 0);
}

// Keeps the latest copy of a receipt under its id. Receipts without a positive id are left out, as
// they could not be named when matching.
void DepositDetailScreen::remember(const QList<QJsonObject> &receipts)
{
    for (const QJsonObject &r : receipts)
        if (const qint64 id = receiptIdOf(r); id > 0)
            m_seen.insert(id, r);
}

// Makes the view exactly as high as its rows, so 12 rows take 12 times card height plus spacing. A
// row height that differs from the delegate's constants would cut off the last rows or leave a
// gap.
void DepositDetailScreen::fitAvailableView()
{
    const int rows = m_availableModel->rowCount();
    m_availableView->setFixedHeight(
        rows * (AvailableReceiptDelegate::cardHeight + AvailableReceiptDelegate::spacing));
    m_availableView->setVisible(rows > 0);
}

// The empty index stands for the root of the flat list. canFetchMore() is asked first because this
// runs on every movement of the scroll bar.
void DepositDetailScreen::fetchMoreAvailable()
{
    if (m_availableModel->canFetchMore({}))
        m_availableModel->fetchMore({});
}

// Brings the bar and the ticks in the list into line with m_selected, so it has to follow a change
// to the selection, to m_matching or to the matched receipts.
void DepositDetailScreen::renderSelection()
{
    Money ticked;
    // Amounts come from m_seen and not from the rows on show, so ticked receipts hidden by a
    // filter still count.
    for (const qint64 id : std::as_const(m_selected))
        ticked += receiptAmountOf(m_seen.value(id));
    // Two ticks of 30 and 50 against 120 lacking read as 2 ticked, 80 of 120 lacking.
    m_selectionTotal->setText(m_selected.isEmpty()
                                  ? QStringLiteral("Nothing ticked · %1 lacking")
                                        .arg(depositMoneyText(m_deposit, lacking()))
                                  : QStringLiteral("%1 ticked · %2 of %3 lacking")
                                        .arg(m_selected.size())
                                        .arg(depositMoneyText(m_deposit, ticked),
                                             depositMoneyText(m_deposit, lacking())));
    m_matchBar->setVisible(!m_loading && !m_failed);
    m_matchButton->setText(QStringLiteral("🔗 Match %1").arg(m_selected.size()));
    m_matchButton->setVisible(!m_selected.isEmpty());
    m_matchButton->setEnabled(!m_matching);
    m_suggestButton->setVisible(!m_available.isEmpty());
    m_suggestButton->setEnabled(!m_matching);
    // Covers selections that did not come from a click on a row, such as a suggestion or the
    // clearing after a match.
    m_availableModel->setTicked(m_selected);
}

// For a receipt already on the deposit the box is ticked and locked, as it shows a state and
// offers no choice.
QWidget *DepositDetailScreen::receiptCard(QWidget *parent, const QJsonObject &receipt, bool matched)
{
    QFrame *card = listCard(parent, matched ? QStringLiteral("matchedReceiptCard")
                                            : QStringLiteral("availableReceiptCard"));
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(10, 8, 14, 8);
    auto *box = new QCheckBox(card);
    box->setObjectName(QStringLiteral("receiptCheck"));
    const qint64 id = receiptIdOf(receipt);
    box->setProperty("receiptId", id);
    box->setChecked(matched || m_selected.contains(id));
    // A receipt without a valid id cannot be sent for matching, so its box is locked.
    box->setEnabled(!matched && id > 0);
    h->addWidget(box);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(plainLabel(
        firstFieldText(receipt, {QLatin1StringView("receipt_number")}, QStringLiteral("Unknown")),
        card, QStringLiteral("font-weight:700;"), QStringLiteral("receiptNumber")));
    const QString student = firstFieldText(receipt, {QLatin1StringView("student_name")},
                                           QStringLiteral("Unknown Student"));
    texts->addWidget(plainLabel(student + QStringLiteral(" - ") +
                                    cardDate(fieldText(receipt, QLatin1StringView("date_paid"))),
                                card, role::mutedText, QStringLiteral("receiptStudent")));
    h->addLayout(texts, 1);
    h->addWidget(plainLabel(paymentMethodText(receipt), card, role::mutedText,
                            QStringLiteral("receiptMethod")));
    h->addWidget(plainLabel(receiptMoneyText(receipt), card, QStringLiteral("font-weight:700;"),
                            QStringLiteral("receiptAmount")));
    // Connected after setChecked() above, so setting the first state does not count as a click by
    // the user.
    if (!matched)
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) { setSelected(id, on); });
    return card;
}

} // namespace korvane
