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
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace korvane {

namespace {

enum BodyPage { Loading, Failed, Content };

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

QWidget *noteCard(QWidget *parent, const QString &text, const QString &name)
{
    QFrame *card = listCard(parent, name);
    auto *h = new QHBoxLayout(card);
    h->setContentsMargins(14, 14, 14, 14);
    h->addWidget(plainLabel(text, card, QStringLiteral("color:%1;").arg(tone::muted.css())), 0,
                 Qt::AlignCenter);
    return card;
}

Money sumOf(const QList<QJsonObject> &receipts)
{
    Money total;
    for (const QJsonObject &r : receipts)
        total += receiptAmountOf(r);
    return total;
}

} // namespace

DepositDetailScreen::DepositDetailScreen(ApiService &api, QJsonObject deposit, QWidget *parent)
    : Page(QStringLiteral("Deposit Details & Matching"), parent), m_api(api),
      m_deposit(std::move(deposit))
{
    setObjectName(QStringLiteral("depositDetailScreen"));
    auto *bar = new AppBar(title(), this);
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
                             QStringLiteral("font-size:22px;font-weight:800;"),
                             QStringLiteral("summaryBank")));
    sv->addWidget(plainLabel(longDate(m_deposit.value(QLatin1String("deposit_date")).toString()),
                             summary, QStringLiteral("color:%1;").arg(tone::muted.css()),
                             QStringLiteral("summaryDate")));
    auto *figures = new QHBoxLayout;
    const auto figure = [summary, figures](const QString &caption, const QString &name) {
        auto *col = new QVBoxLayout;
        col->setSpacing(0);
        col->addWidget(
            plainLabel(caption, summary, QStringLiteral("color:%1;").arg(tone::muted.css())), 0,
            Qt::AlignHCenter);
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
    m_availableView->setUniformItemSizes(true);
    m_availableView->setFrameShape(QFrame::NoFrame);
    m_availableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_availableView->setFocusPolicy(Qt::NoFocus);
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
    m_availableModel->setEndInSight([this] {
        // A screen ahead of the end, so rows are there before they are reached.
        const QScrollBar *bar = m_scroll->verticalScrollBar();
        return bar->value() >= bar->maximum() - bar->pageStep();
    });
    connect(m_availableModel, &AvailableReceiptModel::tickChanged, this,
            [this](qint64 id, bool on) { setSelected(id, on); });
    connect(m_availableModel, &QAbstractItemModel::rowsInserted, this,
            &DepositDetailScreen::fitAvailableView);
    connect(m_availableModel, &QAbstractItemModel::modelReset, this,
            &DepositDetailScreen::fitAvailableView);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &DepositDetailScreen::fetchMoreAvailable);

    // The selection and its actions stay in sight under the list, however long it is.
    m_matchBar = new QFrame(this);
    m_matchBar->setObjectName(QStringLiteral("matchBar"));
    m_matchBar->setStyleSheet(
        QStringLiteral("#matchBar { background: %1; border-top: 1px solid %2; }")
            .arg(QStringLiteral("#FFFFFF"), tone::line.css()));
    auto *barRow = new QHBoxLayout(m_matchBar);
    barRow->setContentsMargins(16, 8, 16, 8);
    auto *barTexts = new QVBoxLayout;
    barTexts->setSpacing(0);
    m_selectionTotal = plainLabel(QString(), m_matchBar, QStringLiteral("font-weight:700;"),
                                  QStringLiteral("selectionTotal"));
    barTexts->addWidget(m_selectionTotal);
    m_suggestion =
        wrappedLabel(QString(), m_matchBar, QStringLiteral("color:%1;").arg(tone::subtle.css()));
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
    for (QComboBox *filter : {m_dayFilter, m_methodFilter})
        connect(filter, &QComboBox::activated, this, [this] { renderAvailable(); });

    render();
}

void DepositDetailScreen::beginLoading()
{
    loadData();
}

Money DepositDetailScreen::lacking() const
{
    return depositAmount(m_deposit) - sumOf(m_matched);
}

QCoro::Task<void> DepositDetailScreen::loadData()
{
    QPointer<DepositDetailScreen> self(this);
    const quint64 generation = ++m_generation;
    m_loading = true;
    render();
    const QString id = jsonText(m_deposit.value(QLatin1String("id")));
    const ApiResult<QJsonArray> matched = co_await m_api.getDepositReceipts(id);
    if (!self || generation != m_generation)
        co_return;
    std::optional<QDate> day;
    const QString dateText = m_deposit.value(QLatin1String("deposit_date")).toString();
    if (!dateText.isEmpty())
        day = QDate::fromString(dateText.left(10), Qt::ISODate);
    ApiResult<QJsonArray> available = ApiResult<QJsonArray>::failureOf(matched);
    if (matched)
        available = co_await m_api.getUnmatchedReceipts(depositBankId(m_deposit), day);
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
    const auto objects = [](const QJsonArray &list) {
        QList<QJsonObject> out;
        for (const QJsonValue &v : list)
            if (v.isObject())
                out << v.toObject();
        return out;
    };
    m_matched = objects(*matched);
    m_available = objects(*available);
    // A ticked receipt that is no longer available (matched elsewhere meanwhile) is let go.
    QList<qint64> still;
    for (const QJsonObject &r : std::as_const(m_available))
        if (m_selected.contains(receiptIdOf(r)))
            still << receiptIdOf(r);
    QList<qint64> kept;
    for (const qint64 id : std::as_const(m_selected))
        if (still.contains(id))
            kept << id;
    m_selected = kept;
    render();
}

void DepositDetailScreen::setSelected(qint64 receiptId, bool selected)
{
    if (selected && !m_selected.contains(receiptId))
        m_selected << receiptId;
    else if (!selected)
        m_selected.removeAll(receiptId);
    renderSelection();
}

MatchSuggestion DepositDetailScreen::suggest()
{
    const QDate day = QDate::fromString(
        m_deposit.value(QLatin1String("deposit_date")).toString().left(10), Qt::ISODate);
    SuggestionScope scope{depositBankId(m_deposit), day, m_matched, std::nullopt};
    // A method picked in the filter says which kind of slip this is.
    const QString method = m_methodFilter->currentData().toString();
    if (!method.isEmpty())
        scope.kind =
            method == u"Cash" || method == u"Cheque" ? ReceiptKind::Cash : ReceiptKind::Bank;
    const MatchSuggestion s = suggestMatch(lacking(), m_available, scope);
    QString note;
    switch (s.outcome) {
    case MatchSuggestion::Outcome::Found:
        m_selected = s.receiptIds;
        // Which kind of money was taken, so a slip of the other kind is noticed at once.
        note = QStringLiteral("Suggested %1 %2 receipt%3 adding up to %4")
                   .arg(s.receiptIds.size())
                   .arg(s.kind == ReceiptKind::Cash ? QStringLiteral("cash and cheque")
                                                    : QStringLiteral("bank"))
                   .arg(s.receiptIds.size() == 1 ? QString() : QStringLiteral("s"))
                   .arg(depositMoneyText(m_deposit, s.lacking));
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
    return s;
}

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
        renderSelection();
        // Refused: what is on the deposit or still free may have changed under us.
        if (result.status == 409)
            co_await loadData();
        co_return;
    }
    m_changed = true;
    m_selected.clear();
    m_suggestion->hide();
    showToast(QStringLiteral("✓ Receipts matched successfully"), ToastKind::Success);
    co_await loadData();
}

void DepositDetailScreen::render()
{
    if (m_loading || m_failed) {
        m_body->setCurrentIndex(m_loading ? Loading : Failed);
        m_matchBar->hide();
        return;
    }
    const Money matched = sumOf(m_matched);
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
    for (const QDate &d : receiptDays(m_available))
        m_dayFilter->addItem(d.toString(QStringLiteral("dd/MM/yyyy")), d);
    m_dayFilter->setCurrentIndex(std::max(0, m_dayFilter->findData(day)));
    m_methodFilter->clear();
    m_methodFilter->addItem(QStringLiteral("All methods"), QString());
    for (const QString &m : receiptMethods(m_available))
        m_methodFilter->addItem(m, m);
    m_methodFilter->setCurrentIndex(std::max(0, m_methodFilter->findData(method)));
    renderAvailable();
    m_body->setCurrentIndex(Content);
    renderSelection();
}

void DepositDetailScreen::renderAvailable()
{
    // The notes go; the list stays in the layout.
    for (const char *name : {"noAvailableCard", "noFilteredCard"})
        if (QWidget *note = m_availableList->parentWidget()->findChild<QWidget *>(
                QLatin1String(name), Qt::FindDirectChildrenOnly))
            delete note;
    QWidget *availableHost = m_availableList->parentWidget();
    QList<QJsonObject> shown = filterReceipts(m_available, m_dayFilter->currentData().toDate(),
                                              m_methodFilter->currentData().toString());
    if (m_available.isEmpty())
        m_availableList->addWidget(noteCard(availableHost,
                                            QStringLiteral("No unmatched receipts available"),
                                            QStringLiteral("noAvailableCard")));
    else if (shown.isEmpty())
        m_availableList->addWidget(noteCard(availableHost,
                                            QStringLiteral("No available receipts of that day "
                                                           "and method"),
                                            QStringLiteral("noFilteredCard")));
    m_availableModel->setReceipts(std::move(shown));
    m_availableModel->setTicked(m_selected);
    m_availableView->setVisible(m_availableModel->rowCount() > 0);
}

void DepositDetailScreen::fitAvailableView()
{
    const int rows = m_availableModel->rowCount();
    m_availableView->setFixedHeight(
        rows * (AvailableReceiptDelegate::cardHeight + AvailableReceiptDelegate::spacing));
    m_availableView->setVisible(rows > 0);
}

void DepositDetailScreen::fetchMoreAvailable()
{
    if (m_availableModel->canFetchMore({}))
        m_availableModel->fetchMore({});
}

void DepositDetailScreen::renderSelection()
{
    Money ticked;
    for (const QJsonObject &r : std::as_const(m_available))
        if (m_selected.contains(receiptIdOf(r)))
            ticked += receiptAmountOf(r);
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
    m_availableModel->setTicked(m_selected);
}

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
                                card, QStringLiteral("color:%1;").arg(tone::muted.css()),
                                QStringLiteral("receiptStudent")));
    h->addLayout(texts, 1);
    h->addWidget(plainLabel(paymentMethodText(receipt), card,
                            QStringLiteral("color:%1;").arg(tone::muted.css()),
                            QStringLiteral("receiptMethod")));
    h->addWidget(plainLabel(receiptMoneyText(receipt), card, QStringLiteral("font-weight:700;"),
                            QStringLiteral("receiptAmount")));
    if (!matched)
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) { setSelected(id, on); });
    return card;
}

} // namespace korvane
