#include "areas/banking/bank_deposits_screen.h"

#include "areas/banking/deposit_list_model.h"

#include "areas/banking/add_deposit_dialog.h"
#include "areas/banking/deposit_detail_screen.h"
#include "net/api_service.h"
#include "ui/app_bar.h"
#include "ui/date_range_dialog.h"
#include "ui/glyphs.h"
#include "ui/icons.h"
#include "ui/list_page.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/theme.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QComboBox>
#include <QCoroSignal>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

const QDate kEarliestDay(2020, 1, 1);

enum BodyPage { Loading, Failed, Empty, Cards };

QString shortDate(const QDate &d)
{
    return d.toString(QStringLiteral("dd/MM/yy"));
}

QLabel *statTile(QWidget *parent, QHBoxLayout *row, const QString &caption,
                 const QString &objectName)
{
    QFrame *tile = statCard(parent);
    auto *v = new QVBoxLayout(tile);
    v->setContentsMargins(12, 8, 12, 8);
    v->setSpacing(2);
    v->addWidget(plainLabel(caption, tile, role::subtleText));
    QLabel *value = plainLabel(QString(), tile,
                               QStringLiteral("font-size:%1px;font-weight:700;color:%2;")
                                   .arg(type::title.px)
                                   .arg(tone::ink.css()),
                               objectName);
    v->addWidget(value);
    row->addWidget(tile, 1);
    return value;
}

} // namespace

BankDepositsScreen::BankDepositsScreen(ApiService &api, SyncManager *queue, QWidget *parent)
    : Page(QStringLiteral("Bank Deposits Confirmation"), parent), m_api(api), m_queue(queue)
{
    setObjectName(QStringLiteral("bankDepositsScreen"));
    const QDateTime now = m_api.clock().now();
    m_to = now.date();
    m_from = now.addDays(-30).date();

    auto *bar = new AppBar(title(), this);
    QToolButton *refresh = addBarAction(bar, QStringLiteral("refreshAction"),
                                        QStringLiteral("Refresh"), Glyph::Refresh);
    addCommand(PageCommand::Refresh, refresh);

    // Filters.
    auto *filters = new QFrame(this);
    filters->setObjectName(QStringLiteral("filterBand"));
    auto *fh = new QHBoxLayout(filters);
    fh->setContentsMargins(16, 10, 16, 6);
    m_rangeButton = new QPushButton(filters);
    m_rangeButton->setObjectName(QStringLiteral("rangeButton"));
    m_rangeButton->setIcon(glyphIcon(Glyph::Calendar, tone::brand, 18));
    m_rangeButton->setProperty("secondary", true);
    fh->addWidget(m_rangeButton);
    fh->addSpacing(8);
    fh->addWidget(plainLabel(QStringLiteral("Bank"), filters));
    m_bankFilter = new QComboBox(filters);
    m_bankFilter->setObjectName(QStringLiteral("bankFilter"));
    m_bankFilter->setMinimumWidth(160);
    fh->addWidget(m_bankFilter, 1);
    fh->addSpacing(8);
    fh->addWidget(plainLabel(QStringLiteral("Status"), filters));
    m_statusFilter = new QComboBox(filters);
    m_statusFilter->setObjectName(QStringLiteral("statusFilter"));
    m_statusFilter->addItem(QStringLiteral("All Status"), QStringLiteral("ALL"));
    m_statusFilter->addItem(QStringLiteral("Matched"), QStringLiteral("MATCHED"));
    m_statusFilter->addItem(QStringLiteral("Partial"), QStringLiteral("PARTIAL"));
    m_statusFilter->addItem(QStringLiteral("Unmatched"), QStringLiteral("UNMATCHED"));
    fh->addWidget(m_statusFilter, 1);
    fillBankFilter();

    // The five figures.
    auto *band = headerBand(this);
    auto *sh = new QHBoxLayout(band);
    sh->setContentsMargins(16, 10, 16, 10);
    sh->setSpacing(10);
    m_statCount =
        statTile(band, sh, QStringLiteral("Total Deposits"), QStringLiteral("statTotalDeposits"));
    m_statAmount =
        statTile(band, sh, QStringLiteral("Total Amount"), QStringLiteral("statTotalAmount"));
    m_statMatched = statTile(band, sh, QStringLiteral("Matched"), QStringLiteral("statMatched"));
    m_statUnmatched =
        statTile(band, sh, QStringLiteral("Unmatched"), QStringLiteral("statUnmatched"));
    m_statVariance = statTile(band, sh, QStringLiteral("Variance"), QStringLiteral("statVariance"));

    // The body.
    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    auto *ll = new QVBoxLayout(loading);
    addLoadingState(ll, loading, AppThemes::lightTheme().primary);
    m_body->insertWidget(Loading, loading);

    const LoadFailedState failed =
        loadFailedState(m_body, QStringLiteral("Could not load bank deposits"));
    m_errorText = failed.reason;
    m_body->insertWidget(Failed, failed.widget);

    auto *empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto *el = new QVBoxLayout(empty);
    el->addStretch();
    auto *icon = new QLabel(empty);
    icon->setPixmap(paintIcon(IconKind::Bank, tone::grey400, 72));
    el->addWidget(icon, 0, Qt::AlignCenter);
    el->addWidget(plainLabel(QStringLiteral("No bank deposits found"), empty,
                             QStringLiteral("font-size:%1px;color:%2;")
                                 .arg(type::figure.px)
                                 .arg(tone::grey700.css()),
                             QStringLiteral("emptyTitle")),
                  0, Qt::AlignCenter);
    el->addWidget(plainLabel(QStringLiteral("Add a deposit to start matching receipts"), empty,
                             role::mutedText),
                  0, Qt::AlignCenter);
    auto *addFirst = new QPushButton(QStringLiteral("Add First Deposit"), empty);
    addFirst->setObjectName(QStringLiteral("addFirstDepositButton"));
    addFirst->setProperty("primary", true);
    el->addWidget(addFirst, 0, Qt::AlignCenter);
    el->addStretch();
    m_body->insertWidget(Empty, empty);

    m_model = new DepositListModel(this);
    auto *delegate = new DepositCardDelegate(this);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("depositCards"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(delegate);
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->verticalScrollBar()->setSingleStep(24);
    m_list->setCursor(Qt::PointingHandCursor);
    m_list->setStyleSheet(
        QStringLiteral("QListView#depositCards{background:transparent;border:none;"
                       "padding-top:10px}"));
    m_body->insertWidget(Cards, m_list);
    connect(delegate, &DepositCardDelegate::cardClicked, this,
            [this](int row) { viewDepositDetail(m_model->depositAt(row)); });

    QHBoxLayout *fabRow = nullptr;
    m_newDeposit = floatingButton(QStringLiteral("+  New Deposit"),
                                  QStringLiteral("newDepositButton"), this, &fabRow);
    stackPage(this, {bar, filters, band}, m_body, fabRow);

    connect(refresh, &QToolButton::clicked, this, [this] { loadDeposits(); });
    connectRetry(failed, this, m_api, [this] { loadDeposits(); });
    connect(m_rangeButton, &QPushButton::clicked, this, [this] { selectDateRange(); });
    connect(m_bankFilter, &QComboBox::activated, this,
            [this](int index) { setBankFilter(m_bankFilter->itemData(index).toString()); });
    connect(m_statusFilter, &QComboBox::activated, this,
            [this](int index) { setStatusFilter(m_statusFilter->itemData(index).toString()); });
    connect(addFirst, &QPushButton::clicked, this, [this] { showAddDepositDialog(); });
    connect(m_newDeposit, &QPushButton::clicked, this, [this] { showAddDepositDialog(); });

    render();
}

void BankDepositsScreen::beginLoading()
{
    loadDeposits();
}

QCoro::Task<void> BankDepositsScreen::loadDeposits()
{
    QPointer<BankDepositsScreen> self(this);
    const quint64 generation = ++m_generation;
    m_loading = true;
    render();
    const ApiResult<QJsonArray> answer = co_await m_api.getBankDeposits(m_from, m_to);
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    m_all.clear();
    if (!answer) {
        // Not read is not "none": the figures stay unknown rather than showing zeros.
        m_failed = true;
        m_error = answer.error;
        fillBankFilter();
        applyFilters();
        showToast(QStringLiteral("Error loading deposits: ") +
                      QString(answer.error).remove(QStringLiteral("Exception: ")),
                  ToastKind::Error);
        co_return;
    }
    m_failed = false;
    m_error.clear();
    for (const QJsonValue &v : *answer)
        if (v.isObject())
            m_all << v.toObject();
    fillBankFilter();
    applyFilters();
}

void BankDepositsScreen::fillBankFilter()
{
    const QStringList banks = bankFilterItems(m_all);
    // A bank no longer among the loaded deposits would hide every deposit: back to all.
    if (m_bank != QLatin1String("ALL") && !banks.contains(m_bank))
        m_bank = QStringLiteral("ALL");
    m_bankFilter->clear();
    m_bankFilter->addItem(QStringLiteral("All Banks"), QStringLiteral("ALL"));
    for (const QString &b : banks)
        m_bankFilter->addItem(b, b);
    m_bankFilter->setCurrentIndex(std::max(0, m_bankFilter->findData(m_bank)));
}

void BankDepositsScreen::setBankFilter(const QString &bank)
{
    m_bank = bank.isEmpty() ? QStringLiteral("ALL") : bank;
    m_bankFilter->setCurrentIndex(std::max(0, m_bankFilter->findData(m_bank)));
    applyFilters();
}

void BankDepositsScreen::setStatusFilter(const QString &state)
{
    m_state = state.isEmpty() ? QStringLiteral("ALL") : state;
    m_statusFilter->setCurrentIndex(std::max(0, m_statusFilter->findData(m_state)));
    applyFilters();
}

void BankDepositsScreen::applyFilters()
{
    m_filtered = filterDeposits(m_all, m_bank, m_state);
    m_stats = depositStatistics(m_filtered);
    render();
}

void BankDepositsScreen::setRange(const QDate &from, const QDate &to)
{
    if (!from.isValid() || !to.isValid())
        return;
    m_from = std::min(from, to);
    m_to = std::max(from, to);
    loadDeposits();
}

QCoro::Task<void> BankDepositsScreen::selectDateRange()
{
    QPointer<BankDepositsScreen> self(this);
    const auto range = co_await askDateRange(this, m_from, m_to, kEarliestDay,
                                             m_api.clock().now().addDays(365).date(),
                                             QStringLiteral("dd/MM/yyyy"));
    if (self && range)
        setRange(range->first, range->second);
}

QCoro::Task<void> BankDepositsScreen::showAddDepositDialog()
{
    QPointer<BankDepositsScreen> self(this);
    QPointer<AddDepositDialog> dialog = new AddDepositDialog(m_api, this, m_queue);
    connect(dialog, &AddDepositDialog::message, this,
            [this](const QString &text, ToastKind kind) { showToast(text, kind); });
    dialog->open();
    dialog->loadBanks();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!self)
        co_return;
    if (dialog)
        dialog->deleteLater();
    if (result == QDialog::Accepted) {
        co_await loadDeposits();
        if (self)
            showToast(QStringLiteral("✓ Deposit created successfully"), ToastKind::Success);
    }
}

void BankDepositsScreen::viewDepositDetail(const QJsonObject &deposit)
{
    if (!navigator())
        return;
    navigator()->push(new DepositDetailScreen(m_api, deposit), [self = QPointer(this)](bool) {
        if (self)
            self->loadDeposits();
    });
}

void BankDepositsScreen::render()
{
    m_rangeButton->setText(shortDate(m_from) + QStringLiteral(" - ") + shortDate(m_to));
    const bool known = !m_loading && !m_failed;
    const QString unknown = QStringLiteral("—");
    m_statCount->setText(known ? QString::number(m_stats.count) : unknown);
    m_statAmount->setText(known ? m_stats.totalAmount.display() : unknown);
    m_statMatched->setText(known ? QString::number(m_stats.matched) : unknown);
    m_statUnmatched->setText(known ? QString::number(m_stats.unmatched) : unknown);
    m_statVariance->setText(known ? m_stats.variance.display() : unknown);
    if (m_loading) {
        m_body->setCurrentIndex(Loading);
        return;
    }
    if (m_failed) {
        m_errorText->setText(m_error);
        m_body->setCurrentIndex(Failed);
        return;
    }
    if (m_filtered.isEmpty()) {
        m_body->setCurrentIndex(Empty);
        return;
    }
    m_model->setDeposits(m_filtered);
    m_body->setCurrentIndex(Cards);
}

} // namespace korvane
