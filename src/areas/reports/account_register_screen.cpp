/*
 * Shows the entries of one ledger account over a period, with the opening and closing balance, in
 * a table that cannot be edited. loadAccounts fills the choice of accounts, picks the first and
 * goes on to loadRegister, which is also what a new account, a new period and the refresh button
 * run. Both loads record their progress in m_loading, m_failure and m_register and leave it to
 * render to pick the pane and fill it from these. They share the counter m_generation, by which an
 * answer is dropped once a newer load has started.
 */
#include "areas/reports/account_register_screen.h"

#include "net/api_service.h"
#include "ui/app_bar.h"
#include "ui/date_range_dialog.h"
#include "ui/glyphs.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"
#include "ui/theme_colors.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Must match the order of the insertWidget calls in the constructor.
enum Pane { LoadingPane, FailurePane, RegisterPane };

QString shortDate(const QDate &d)
{
    return QLocale::c().toString(d, QStringLiteral("MMM dd, yyyy"));
}

} // namespace

// The entries of the register shown, one row each, painted by the view.
class RegisterModel : public QAbstractTableModel {
public:
    // The order counts: the names in headerData follow it, and data() aligns everything from Debit
    // on to the right. ColumnCount must stay last, as it is the number of columns.
    enum Column { Date, Type, Number, Description, Fund, Debit, Credit, Balance, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setEntries(QList<RegisterEntry> entries)
    {
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_entries.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : ColumnCount;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char *names[] = {"Date", "Type",  "Number", "Description",
                                      "Fund", "Debit", "Credit", "Balance"};
        return section >= 0 && section < ColumnCount ? QLatin1String(names[section]) : QString();
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_entries.size())
            return {};
        const RegisterEntry &e = m_entries.at(index.row());
        if (role == Qt::TextAlignmentRole)
            return index.column() >= Debit ? int(Qt::AlignRight | Qt::AlignVCenter)
                                           : int(Qt::AlignLeft | Qt::AlignVCenter);
        // Other cells, and a balance of zero or more, go on to the next check, which returns no
        // colour, so the view uses its own.
        if (role == Qt::ForegroundRole && index.column() == Balance && e.balance.isNegative())
            return tone::negative.color();
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
            return {};
        switch (index.column()) {
        case Date:
            return shortDate(e.date);
        case Type:
            return recordTypeLabel(e.recordType, e.reversal);
        case Number:
            return e.number;
        case Description:
            return e.description;
        case Fund:
            return e.fund;
        case Debit:
            // A zero side is left blank: an entry with a debit of 15.00 and no credit shows one
            // figure beside its balance. The balance is shown even at zero.
            return e.debit.isZero() ? QString() : e.debit.display();
        case Credit:
            return e.credit.isZero() ? QString() : e.credit.display();
        case Balance:
            return e.balance.display();
        default:
            return {};
        }
    }

private:
    QList<RegisterEntry> m_entries;
};

AccountRegisterScreen::AccountRegisterScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Account Register"), parent), m_api(api)
{
    setObjectName(QStringLiteral("accountRegisterScreen"));
    const QDate today = m_api.clock().now().date();
    // From the first of the month to today by the service's clock: on 17 March this is 1 to 17
    // March.
    m_start = QDate(today.year(), today.month(), 1);
    m_end = today;

    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    QToolButton *refresh = addBarAction(bar, QStringLiteral("refreshRegister"),
                                        QStringLiteral("Refresh"), Glyph::Refresh);
    connect(refresh, &QToolButton::clicked, this, [this] { loadRegister(); });

    auto *choice = new QFrame(this);
    choice->setObjectName(QStringLiteral("registerChoice"));
    choice->setStyleSheet(
        QStringLiteral("#registerChoice{background:white;border-bottom:1px solid %1;}")
            .arg(tone::line.css()));
    auto *row = new QHBoxLayout(choice);
    row->setContentsMargins(16, 10, 16, 10);
    row->addWidget(
        plainLabel(QStringLiteral("Account:"), choice, QStringLiteral("font-weight:700;")));
    m_accountBox = new QComboBox(choice);
    m_accountBox->setObjectName(QStringLiteral("accountBox"));
    m_accountBox->setMinimumWidth(320);
    row->addWidget(m_accountBox, 1);
    row->addSpacing(12);
    row->addWidget(glyphLabel(Glyph::Calendar, tone::brand, 20, choice));
    m_startButton = new QPushButton(choice);
    m_startButton->setObjectName(QStringLiteral("registerStartButton"));
    m_startButton->setProperty("secondary", true);
    row->addWidget(m_startButton);
    row->addWidget(plainLabel(QStringLiteral("→"), choice));
    m_endButton = new QPushButton(choice);
    m_endButton->setObjectName(QStringLiteral("registerEndButton"));
    m_endButton->setProperty("secondary", true);
    row->addWidget(m_endButton);
    // activated comes from the user's choice and not from setCurrentIndex, so filling the box
    // starts no read, and chooseAccount can set the index without being called again.
    connect(m_accountBox, &QComboBox::activated, this, [this](int i) { chooseAccount(i); });
    connect(m_startButton, &QPushButton::clicked, this, [this] { pickStart(); });
    connect(m_endButton, &QPushButton::clicked, this, [this] { pickEnd(); });

    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    auto *loadingColumn = new QVBoxLayout(loading);
    addLoadingState(loadingColumn, loading, tone::action);
    m_body->insertWidget(LoadingPane, loading);

    auto *failed = new QWidget(m_body);
    auto *failedColumn = new QVBoxLayout(failed);
    failedColumn->addStretch();
    failedColumn->addWidget(glyphLabel(Glyph::Error, tone::negative, 40, failed), 0,
                            Qt::AlignHCenter);
    m_failureText = wrappedLabel(
        QString(), failed, QStringLiteral("color:%1;font-weight:600;").arg(tone::negative.css()));
    m_failureText->setObjectName(QStringLiteral("registerFailure"));
    m_failureText->setAlignment(Qt::AlignCenter);
    failedColumn->addWidget(m_failureText);
    auto *retry = new QPushButton(QStringLiteral("Retry"), failed);
    retry->setObjectName(QStringLiteral("registerRetry"));
    connect(retry, &QPushButton::clicked, this, [this] {
        // Either read may have failed. Without accounts there is nothing for loadRegister to ask
        // for, so they come first.
        if (m_accounts.isEmpty())
            loadAccounts();
        else
            loadRegister();
    });
    failedColumn->addWidget(retry, 0, Qt::AlignHCenter);
    failedColumn->addStretch();
    m_body->insertWidget(FailurePane, failed);

    auto *pane = new QWidget(m_body);
    auto *column = new QVBoxLayout(pane);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    const QString figure = QStringLiteral("font-weight:700;color:%1;").arg(tone::ink.css());
    m_opening = plainLabel(QString(), pane, figure, QStringLiteral("registerOpening"));
    column->addWidget(m_opening);
    m_table = new QTableView(pane);
    m_table->setObjectName(QStringLiteral("registerTable"));
    m_model = new RegisterModel(this);
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    for (int c : {RegisterModel::Date, RegisterModel::Type, RegisterModel::Number})
        m_table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(RegisterModel::Description,
                                                      QHeaderView::Stretch);
    m_table->verticalHeader()->setDefaultSectionSize(28);
    column->addWidget(m_table, 1);
    m_closing = plainLabel(QString(), pane, figure, QStringLiteral("registerClosing"));
    m_closing->setAlignment(Qt::AlignRight);
    column->addWidget(m_closing);
    m_body->insertWidget(RegisterPane, pane);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(bar);
    outer->addWidget(choice);
    outer->addWidget(m_body, 1);
    // Last, since render writes to the buttons, labels and table made above. With no register and
    // no failure yet it shows the loading pane.
    render();
}

AccountRegisterScreen::~AccountRegisterScreen() = default;

QCoro::Task<void> AccountRegisterScreen::loadAccounts()
{
    QPointer<AccountRegisterScreen> self(this);
    // The latest load wins: starting another raises m_generation, and this one then finds its
    // number old and stops.
    const quint64 generation = ++m_generation;
    m_loading = true;
    m_failure.clear();
    render();
    const ApiResult<QJsonObject> answer = co_await m_api.getLedgerAccounts();
    // An outdated load leaves without touching m_loading, which by then belongs to the newer one.
    if (!self || generation != m_generation)
        co_return;
    QString unreadable;
    // There are two ways to fail: the request itself, told by answer.error, or an answer that
    // cannot be read, with the reason in unreadable.
    const auto accounts = answer ? ledgerAccountsFrom(*answer, &unreadable) : std::nullopt;
    if (!accounts) {
        m_loading = false;
        m_failure =
            QStringLiteral("Could not load the accounts: ") + (answer ? unreadable : answer.error);
        render();
        co_return;
    }
    m_accounts = *accounts;
    m_accountBox->clear();
    // Items go in list order, so an index of the box is also an index into m_accounts;
    // chooseAccount relies on this.
    for (const LedgerAccount &a : m_accounts)
        m_accountBox->addItem(accountChoiceText(a));
    m_chosen = m_accounts.isEmpty() ? -1 : 0;
    m_accountBox->setCurrentIndex(m_chosen);
    // A ledger without accounts is shown as a failure; Retry then reads the accounts again, since
    // m_accounts is empty.
    if (m_chosen < 0) {
        m_loading = false;
        m_failure = QStringLiteral("The ledger has no accounts yet.");
        render();
        co_return;
    }
    // m_loading is still set, so the loading pane stays until the register is in. loadRegister
    // takes a number of its own.
    co_await loadRegister();
}

QCoro::Task<void> AccountRegisterScreen::loadRegister()
{
    // Without a chosen account nothing is touched, so the pane on show stays.
    if (m_chosen < 0 || m_chosen >= m_accounts.size())
        co_return;
    QPointer<AccountRegisterScreen> self(this);
    // Say account A is asked for as number 5 and then B as number 6: A's answer, even if it comes
    // last, finds m_generation at 6 and is dropped.
    const quint64 generation = ++m_generation;
    const qint64 id = m_accounts.at(m_chosen).id;
    m_loading = true;
    m_failure.clear();
    // The old figures go at once, so a failed read cannot leave one account's entries under
    // another's name.
    m_register.reset();
    render();
    const ApiResult<QJsonObject> answer = co_await m_api.getAccountRegister(id, m_start, m_end);
    if (!self || generation != m_generation)
        co_return;
    m_loading = false;
    QString unreadable;
    m_register = answer ? accountRegisterFrom(*answer, &unreadable) : std::nullopt;
    if (!m_register)
        m_failure =
            QStringLiteral("Could not load the register: ") + (answer ? unreadable : answer.error);
    render();
}

void AccountRegisterScreen::chooseAccount(int index)
{
    if (index < 0 || index >= m_accounts.size())
        return;
    m_chosen = index;
    // Keeps the box in step when the call does not come from the box itself.
    m_accountBox->setCurrentIndex(index);
    loadRegister();
}

void AccountRegisterScreen::setPeriod(const QDate &start, const QDate &end)
{
    // The days may come in either order: 10 March and 3 March give 3 to 10 March.
    m_start = std::min(start, end);
    m_end = std::max(start, end);
    loadRegister();
    // loadRegister renders by itself, but returns early when no account is chosen; the buttons
    // then get the new dates here.
    render();
}

QCoro::Task<void> AccountRegisterScreen::pickStart()
{
    QPointer<AccountRegisterScreen> self(this);
    const auto day =
        co_await askDay(this, QStringLiteral("registerStartPicker"), QStringLiteral("From"),
                        m_start, QDate(2000, 1, 1), m_api.clock().now().date());
    // A start past the end takes the end with it: 1 to 10 March with a new start on 15 March
    // becomes that one day.
    if (self && day)
        setPeriod(*day, std::max(*day, m_end));
}

QCoro::Task<void> AccountRegisterScreen::pickEnd()
{
    QPointer<AccountRegisterScreen> self(this);
    const auto day =
        co_await askDay(this, QStringLiteral("registerEndPicker"), QStringLiteral("To"), m_end,
                        m_start, m_api.clock().now().date());
    // The start is kept. With the page gone or no day chosen, the period stays and nothing is
    // read.
    if (self && day)
        setPeriod(m_start, *day);
}

void AccountRegisterScreen::render()
{
    m_startButton->setText(shortDate(m_start));
    m_endButton->setText(shortDate(m_end));
    // Loading is checked first: loadAccounts does not clear m_register, so a register from an
    // earlier read may still be there.
    if (m_loading) {
        m_body->setCurrentIndex(LoadingPane);
        return;
    }
    if (!m_failure.isEmpty() || !m_register) {
        m_model->setEntries({});
        m_failureText->setText(m_failure);
        // No register and no failure means that nothing was read yet, which is shown as loading.
        m_body->setCurrentIndex(m_failure.isEmpty() ? LoadingPane : FailurePane);
        return;
    }
    m_model->setEntries(m_register->entries);
    // The dates here and in the closing line are those of the register read, not those on the
    // buttons.
    m_opening->setText(QStringLiteral("Opening balance on %1: %2")
                           .arg(shortDate(m_register->start), m_register->opening.display()));
    m_closing->setText(QStringLiteral("Closing balance on %1: %2")
                           .arg(shortDate(m_register->end), m_register->closing.display()));
    m_body->setCurrentIndex(RegisterPane);
}

} // namespace korvane
