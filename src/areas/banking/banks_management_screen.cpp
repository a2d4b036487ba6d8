/*
 * Lists the school's banks and lets the user add, edit or delete them, or load a built-in list
 * when there are none. Reads and writes go through ApiService as coroutines: loadBanks() fills
 * m_banks, m_currencies and the m_loading and m_loadFailed flags, and render() turns those into
 * one of four stacked pages. A finished save, delete or defaults load ends in a new loadBanks(),
 * so the cards show the server's answer and not a local edit. m_busy keeps a save and a defaults
 * load from overlapping. The coroutines hold a QPointer to the screen and test it after waiting,
 * because the screen can be closed while a request is out.
 */
#include "banks_management_screen.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "core/json_util.h"
#include "net/api_service.h"
#include "ui/app_bar.h"
#include "ui/icons.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// An empty name gets a fallback text, so the card and the delete question still have something to
// call the bank.
QString bankName(const QJsonObject &bank)
{
    const QString name = jsonText(bank.value(QLatin1String("name")));
    return name.isEmpty() ? QStringLiteral("Unknown Bank") : name;
}

} // namespace

// Without a `bank` this is an add form: the fields stay empty and the currency box rests on its
// first entry, the first of `currencies`. With one, the fields are filled from it and the box is
// moved to the currency it holds.
BankEditDialog::BankEditDialog(const std::optional<QJsonObject> &bank,
                               const QList<CurrencyCode> &currencies, QWidget *parent)
    : QDialog(parent), m_bank(bank), m_name(new QLineEdit(this)), m_account(new QLineEdit(this)),
      m_branch(new QLineEdit(this)), m_currency(new QComboBox(this))
{
    m_currency->setObjectName(QStringLiteral("bankCurrencyField"));
    // A copy, since the bank's own currency may have to be appended and the caller's list must
    // stay as it is.
    QList<CurrencyCode> offered = currencies;
    // A bank's own currency stays offered even when the school no longer lists it.
    const auto held = bank ? CurrencyCode::fromWire(bank->value(QLatin1String("currency")))
                           : std::optional<CurrencyCode>();
    // With A and B passed in and a bank held in C, the box offers A, B, C; a bank held in B adds
    // nothing, so no currency is listed twice.
    if (held && !offered.contains(*held))
        offered.append(*held);
    // The code goes in as item data and the readable name as the label. body() sends the data, so
    // the label can change without touching what the server gets.
    for (const CurrencyCode &c : offered)
        m_currency->addItem(
            displayName(c) + (c.isUsd() ? QString() : QStringLiteral(" (%1)").arg(c.code)), c.code);
    // findData() is sure to hit here, because a held currency missing from the list was appended
    // above.
    if (held)
        m_currency->setCurrentIndex(m_currency->findData(held->code));
    setObjectName(QStringLiteral("bankDialog"));
    setWindowTitle(bank ? QStringLiteral("Edit Bank") : QStringLiteral("Add Bank"));
    setMinimumWidth(380);
    m_name->setObjectName(QStringLiteral("bankNameField"));
    m_account->setObjectName(QStringLiteral("accountNumberField"));
    m_branch->setObjectName(QStringLiteral("branchField"));
    m_name->setPlaceholderText(QStringLiteral("e.g., CBZ Bank"));
    m_account->setPlaceholderText(QStringLiteral("e.g., 12345678"));
    m_branch->setPlaceholderText(QStringLiteral("e.g., Harare Main"));
    if (bank) {
        m_name->setText(jsonText(bank->value(QLatin1String("name"))));
        m_account->setText(jsonText(bank->value(QLatin1String("account_number"))));
        m_branch->setText(jsonText(bank->value(QLatin1String("branch"))));
    }

    auto *layout = new QVBoxLayout(this);
    auto *heading = plainLabel(windowTitle(), this);
    heading->setProperty("heading", true);
    layout->addWidget(heading);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Bank Name"), m_name);
    form->addRow(QStringLiteral("Account Number"), m_account);
    form->addRow(QStringLiteral("Branch"), m_branch);
    form->addRow(QStringLiteral("Currency"), m_currency);
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(this);
    auto *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    auto *save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    save->setObjectName(QStringLiteral("saveButton"));
    save->setProperty("primary", true);
    // Return pressed in one of the line edits now triggers Save.
    save->setDefault(true);
    layout->addWidget(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Save is wired to the signal and not to accept(). The AcceptRole above just places the
    // button, so pressing it leaves the dialog open until the screen calls accept().
    connect(save, &QPushButton::clicked, this, &BankEditDialog::saveRequested);
}

// Trimming turns a name made of blanks into an empty string, which is what saveFromDialog() tests
// for. The currency is the code kept as item data, not the text on show.
QJsonObject BankEditDialog::body() const
{
    return QJsonObject{{QStringLiteral("name"), m_name->text().trimmed()},
                       {QStringLiteral("account_number"), m_account->text().trimmed()},
                       {QStringLiteral("branch"), m_branch->text().trimmed()},
                       {QStringLiteral("currency"), m_currency->currentData().toString()}};
}

// Built on the first call and kept for the life of the program. loadDefaultBanks() walks the
// returned reference across several co_awaits, so it must not refer to a temporary.
const QStringList &BanksManagementScreen::defaultBankNames()
{
    static const QStringList names{QStringLiteral("CBZ Bank"),
                                   QStringLiteral("Stanbic Bank"),
                                   QStringLiteral("ZB Bank"),
                                   QStringLiteral("NMB Bank"),
                                   QStringLiteral("First Capital Bank"),
                                   QStringLiteral("Steward Bank"),
                                   QStringLiteral("BancABC"),
                                   QStringLiteral("FBC Bank"),
                                   QStringLiteral("CABS"),
                                   QStringLiteral("Agribank"),
                                   QStringLiteral("POSB"),
                                   QStringLiteral("Ecocash"),
                                   QStringLiteral("OneMoney"),
                                   QStringLiteral("Mukuru")};
    return names;
}

// Builds the whole page once; later changes go through render(). The four pages must be added to
// m_body in the order numbered below, because render() picks them by plain index. No request is
// sent from here; reading starts in beginLoading().
BanksManagementScreen::BanksManagementScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Banks Management"), parent), m_api(api)
{
    setObjectName(QStringLiteral("banksManagementScreen"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    layout->addWidget(bar);

    // Shown and hidden by render(): it is in sight when a finished, successful read found no bank.
    m_defaultsAction = new QToolButton(bar);
    m_defaultsAction->setObjectName(QStringLiteral("loadDefaultsAction"));
    m_defaultsAction->setText(QStringLiteral("⬇"));
    m_defaultsAction->setToolTip(QStringLiteral("Load Default Zimbabwe Banks"));
    m_defaultsAction->setAccessibleName(QStringLiteral("Load Default Zimbabwe Banks"));
    bar->addAction(m_defaultsAction);
    auto *refresh = new QToolButton(bar);
    refresh->setObjectName(QStringLiteral("refreshAction"));
    refresh->setText(QStringLiteral("⟳"));
    refresh->setToolTip(QStringLiteral("Refresh"));
    refresh->setAccessibleName(QStringLiteral("Refresh"));
    addCommand(PageCommand::Refresh, refresh);
    bar->addAction(refresh);

    m_body = new QStackedWidget(this);
    layout->addWidget(m_body, 1);

    // 0: loading
    auto *loading = new QWidget(m_body);
    auto *ll = new QVBoxLayout(loading);
    ll->addStretch();
    ll->addWidget(new Spinner(AppThemes::lightTheme().primary, 36, loading), 0, Qt::AlignCenter);
    ll->addStretch();
    m_body->addWidget(loading);

    // 1: empty
    auto *empty = new QWidget(m_body);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto *el = new QVBoxLayout(empty);
    el->addStretch();
    auto *icon = new QLabel(empty);
    icon->setPixmap(paintIcon(IconKind::Bank, QColor(tone::faint), 72));
    el->addWidget(icon, 0, Qt::AlignCenter);
    el->addWidget(plainLabel(QStringLiteral("No banks found"), empty,
                             QStringLiteral("font-size: %1px; color: %2;")
                                 .arg(type::figure.px)
                                 .arg(tone::muted.css())),
                  0, Qt::AlignCenter);
    auto *loadDefaults = new QPushButton(QStringLiteral("Load Default Zimbabwe Banks"), empty);
    loadDefaults->setObjectName(QStringLiteral("loadDefaultsButton"));
    loadDefaults->setProperty("primary", true);
    el->addWidget(loadDefaults, 0, Qt::AlignCenter);
    auto *manual = new QPushButton(QStringLiteral("Or Add Bank Manually"), empty);
    manual->setObjectName(QStringLiteral("addManuallyButton"));
    manual->setFlat(true);
    el->addWidget(manual, 0, Qt::AlignCenter);
    el->addStretch();
    m_body->addWidget(empty);

    // 2: list
    auto *listPage = new QWidget(m_body);
    auto *lp = new QVBoxLayout(listPage);
    lp->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(listPage);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listHost = new QWidget(scroll);
    m_listHost->setObjectName(QStringLiteral("bankList"));
    m_listLayout = new QVBoxLayout(m_listHost);
    m_listLayout->setContentsMargins(16, 16, 16, 16);
    m_listLayout->setSpacing(10);
    scroll->setWidget(m_listHost);
    lp->addWidget(scroll, 1);
    // Placed under the scroll area and not inside it, so the button stays in view while the cards
    // scroll. It belongs to the list page; the empty page has its own button for adding.
    m_addButton = new QPushButton(QStringLiteral("+  Add Bank"), listPage);
    m_addButton->setObjectName(QStringLiteral("addBankButton"));
    m_addButton->setProperty("primary", true);
    auto *fabRow = new QHBoxLayout;
    fabRow->setContentsMargins(16, 8, 16, 16);
    fabRow->addStretch();
    fabRow->addWidget(m_addButton);
    lp->addLayout(fabRow);
    m_body->addWidget(listPage);

    // 3: not read. Nothing is offered in its place: the school may well have its banks.
    const LoadFailedState failed = loadFailedState(m_body, QStringLiteral("Could not load banks"));
    // This label sits inside the failed page. loadBanks() and loadDefaultBanks() put the server's
    // error in it before they call render().
    m_loadError = failed.reason;
    m_body->addWidget(failed.widget);
    connectRetry(failed, this, m_api, [this] { loadBanks(); });

    // The toolbar action and the button on the empty page share one handler, so both pass the same
    // checks in loadDefaultBanks().
    auto defaults = [this] { loadDefaultBanks(); };
    connect(m_defaultsAction, &QToolButton::clicked, this, defaults);
    connect(loadDefaults, &QPushButton::clicked, this, defaults);
    connect(refresh, &QToolButton::clicked, this, [this] { loadBanks(); });
    // Called without an argument, showAddEditDialog() gets no bank, which makes it an add.
    connect(manual, &QPushButton::clicked, this, [this] { showAddEditDialog(); });
    connect(m_addButton, &QPushButton::clicked, this, [this] { showAddEditDialog(); });

    // m_loading starts out true, so this first call shows the spinner and hides the defaults
    // action before a request has gone out.
    render();
}

// The returned task is dropped on purpose: QCoro starts it at once, and it runs on after its
// handle is gone.
void BanksManagementScreen::beginLoading()
{
    loadBanks();
}

// Reads the banks, then the settings, one after the other, and redraws once both have answered.
// The spinner therefore stays until the second answer is in. A settings failure is not reported
// and does not count as a failed load; m_loadFailed follows the banks alone.
QCoro::Task<void> BanksManagementScreen::loadBanks()
{
    // Turns null when the screen is destroyed, which can happen during either wait. `this` must
    // not be used after a co_await until it has been tested.
    QPointer<BanksManagementScreen> self(this);
    m_loading = true;
    render();
    const ApiResult<QJsonArray> banks = co_await m_api.getBanks();
    if (!self)
        co_return;
    // The currencies a bank may keep; a failed read offers dollars, and the server refuses
    // any the school does not accept.
    const ApiResult<QJsonObject> settings = co_await m_api.getSchoolSettings();
    if (!self)
        co_return;
    // When the settings cannot be read, m_currencies keeps its value: USD at first, later what the
    // last good read gave.
    if (settings) {
        // Rebuilt from nothing, with USD in front, so a new bank's dialog starts on USD. Codes
        // that do not parse and repeats are skipped: an answer of USD, X, X gives USD, X if X
        // parses.
        m_currencies = {CurrencyCode::usd()};
        for (const QJsonValue &c : settings->value(QLatin1String("accepted_currencies")).toArray())
            if (const auto code = CurrencyCode::parse(c.toString());
                code && !m_currencies.contains(*code))
                m_currencies.append(*code);
    }
    // A failed read keeps what is shown and never offers the defaults: the school may well
    // have its banks already.
    m_loadFailed = !banks;
    // On failure m_banks is left alone. If it holds banks, render() draws those cards again and
    // the toast alone tells of the error; if it is empty, the failed page shows the text set here.
    if (banks) {
        m_banks = *banks;
    } else {
        m_loadError->setText(banks.error);
        showToast(QStringLiteral("Could not load banks: ") + banks.error, ToastKind::Error);
    }
    // Must be cleared before render(), which would otherwise go back to the spinner.
    m_loading = false;
    render();
}

// Picks the page from m_loading, m_loadFailed and m_banks, in that order of weight, so a caller
// sets those first and then calls this.
void BanksManagementScreen::render()
{
    // The same conditions that loadDefaultBanks() checks, apart from m_busy, so the action is not
    // on show when pressing it would do nothing for those reasons.
    m_defaultsAction->setVisible(!m_loading && !m_loadFailed && m_banks.isEmpty());
    if (m_loading) {
        m_body->setCurrentIndex(0);
        return;
    }
    // An empty list means "no banks" only after a good read; after a failed one it means "not
    // known", which gets page 3 and no offer of the defaults. With five banks from an earlier
    // read, a failed refresh goes past this test and still shows five cards.
    if (m_banks.isEmpty()) {
        m_body->setCurrentIndex(m_loadFailed ? 3 : 1);
        return;
    }
    // The cards are rebuilt from scratch, the trailing stretch included; without clearing, a
    // second render would add the list again below the first.
    clearLayout(m_listLayout);
    for (const QJsonValue &v : std::as_const(m_banks))
        m_listLayout->addWidget(makeCard(v.toObject()));
    // Takes up the spare height, so a few cards sit at the top and are not spread over the page.
    m_listLayout->addStretch();
    m_body->setCurrentIndex(2);
}

// Builds one card from the bank's JSON. Empty account and branch values get no line, which keeps
// cards made from the defaults short, as those are created with both empty.
QWidget *BanksManagementScreen::makeCard(const QJsonObject &bank)
{
    auto *card = new QFrame(m_listHost);
    card->setObjectName(QStringLiteral("bankCard"));
    role::setRole(card, role::card);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 10, 12);
    auto *icon = new QLabel(card);
    icon->setPixmap(paintIcon(IconKind::Bank, AppThemes::lightTheme().primary, 32));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name =
        plainLabel(bankName(bank), card,
                   QStringLiteral("font-weight: 700; font-size: %1px;").arg(type::button.px));
    name->setObjectName(QStringLiteral("bankName"));
    texts->addWidget(name);
    const QString account = jsonText(bank.value(QLatin1String("account_number")));
    const QString branch = jsonText(bank.value(QLatin1String("branch")));
    if (!account.isEmpty())
        texts->addWidget(plainLabel(QStringLiteral("Account: ") + account, card, role::subtleText));
    if (!branch.isEmpty())
        texts->addWidget(plainLabel(QStringLiteral("Branch: ") + branch, card, role::subtleText));
    // A currency that cannot be read is named as unknown and not passed off as USD.
    const auto currency = CurrencyCode::fromWire(bank.value(QLatin1String("currency")));
    auto *kept =
        plainLabel(QStringLiteral("Keeps ") +
                       (currency ? displayName(*currency) : QStringLiteral("an unknown currency")),
                   card, role::subtleText);
    kept->setObjectName(QStringLiteral("bankCurrency"));
    texts->addWidget(kept);
    row->addLayout(texts, 1);
    auto *edit = new QToolButton(card);
    edit->setObjectName(QStringLiteral("editBankButton"));
    edit->setText(QStringLiteral("✎"));
    edit->setToolTip(QStringLiteral("Edit"));
    auto *del = new QToolButton(card);
    del->setObjectName(QStringLiteral("deleteBankButton"));
    del->setText(QStringLiteral("🗑"));
    del->setToolTip(QStringLiteral("Delete"));
    del->setStyleSheet(QStringLiteral("color: %1;").arg(tone::negativeAlert.css()));
    row->addWidget(edit);
    row->addWidget(del);
    // Both handlers copy `bank`: render() passes a temporary object that is gone once the card is
    // built, long before a click.
    connect(edit, &QToolButton::clicked, this, [this, bank] { showAddEditDialog(bank); });
    connect(del, &QToolButton::clicked, this, [this, bank] { deleteBank(bank); });
    return card;
}

// Returns at once with the dialog still open, since open() does not block. The dialog deletes
// itself on closing, so a caller must not keep the bare pointer beyond that. The currencies are
// read into it here; a later settings read does not alter a dialog already open.
BankEditDialog *BanksManagementScreen::showAddEditDialog(const std::optional<QJsonObject> &bank)
{
    auto *dialog = new BankEditDialog(bank, m_currencies, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The connection lasts as long as the dialog, so Save can be pressed again after a failed
    // attempt.
    connect(dialog, &BankEditDialog::saveRequested, this, [this, d = QPointer(dialog)] {
        if (d)
            saveFromDialog(d);
    });
    dialog->open();
    return dialog;
}

// Sends what the dialog holds: an update if it was opened on a bank, a create otherwise. The body
// is read before the first wait, so typing that goes on while the request is out does not change
// what is sent.
QCoro::Task<void> BanksManagementScreen::saveFromDialog(BankEditDialog *dialog)
{
    // Two guards, because the two can go separately: the user may cancel the dialog during the
    // request while the screen lives on.
    QPointer<BankEditDialog> d(dialog);
    QPointer<BanksManagementScreen> self(this);
    const QJsonObject body = dialog->body();
    if (body.value(QLatin1String("name")).toString().isEmpty()) {
        showToast(QStringLiteral("Bank name is required"), ToastKind::Error);
        co_return;
    }
    // A second press of Save while the first request is out is dropped, which keeps one new bank
    // from being created twice.
    if (m_busy)
        co_return;
    m_busy = true;
    ApiResult<QJsonObject> result;
    if (const auto bank = dialog->bank())
        result = co_await m_api.updateBank(jsonText(bank->value(QLatin1String("id"))), body);
    else
        result = co_await m_api.createBank(body);
    if (!self)
        co_return;
    // Cleared ahead of both outcomes, so a failed save can be tried again from the same dialog.
    m_busy = false;
    if (!result) {
        showToast(QStringLiteral("Error saving bank: ") + result.error, ToastKind::Error);
        co_return;
    }
    // The dialog may have been cancelled meanwhile. The server has saved the bank all the same, so
    // the list is read again either way.
    if (d)
        d->accept();
    co_await loadBanks();
}

// Returns while the question is still open; the answer arrives through buttonClicked.
void BanksManagementScreen::deleteBank(const QJsonObject &bank)
{
    auto *box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteConfirm"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QStringLiteral("Delete Bank"));
    // QMessageBox would otherwise guess the format, and a bank name with tags in it would be drawn
    // as rich text.
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("Are you sure you want to delete ") + bankName(bank) +
                 QStringLiteral("?"));
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    auto *del = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    del->setObjectName(QStringLiteral("confirmDeleteButton"));
    // arg() fills the lowest number left, so the radius goes to %1 and the colour to %2 although
    // %2 stands first in the text.
    del->setStyleSheet(QStringLiteral("color: white; background: %2; border-radius: %1px;"
                                      " padding: 6px 14px;")
                           .arg(radius::small)
                           .arg(tone::negativeAlert.css()));
    // Cancel reaches this handler too and matches nothing. `bank` is copied because the box
    // outlives this call.
    connect(box, &QMessageBox::buttonClicked, this, [this, bank, del](QAbstractButton *clicked) {
        if (clicked == del)
            confirmedDelete(bank);
    });
    box->open();
}

// The bank comes by value: a coroutine keeps a reference parameter as a mere reference, and the
// copy held by the handler goes away with the message box while the request is still out.
QCoro::Task<void> BanksManagementScreen::confirmedDelete(QJsonObject bank)
{
    QPointer<BanksManagementScreen> self(this);
    const ApiResult<bool> deleted =
        co_await m_api.deleteBank(jsonText(bank.value(QLatin1String("id"))));
    if (!self || !deleted)
        co_return;
    // Read again before the toast, so the message appears over a list that has been redrawn.
    co_await loadBanks();
    if (self)
        showToast(QStringLiteral("Bank deleted successfully"), ToastKind::Success);
}

// Creates the built-in banks one request at a time, in list order. m_busy is held from the first
// check through the last create, so an early return after it is set has to clear it, except where
// the screen itself is gone.
QCoro::Task<void> BanksManagementScreen::loadDefaultBanks()
{
    QPointer<BanksManagementScreen> self(this);
    // Goes on only when the screen has finished a good read and that read was empty.
    if (m_busy || m_loading || m_loadFailed || !m_banks.isEmpty())
        co_return;
    m_busy = true;
    // Only a fresh read that succeeds and finds no bank lets the defaults in.
    const ApiResult<QJsonArray> before = co_await m_api.getBanks();
    if (!self)
        co_return;
    // The defaults are called off either because the read failed or because it found banks. The
    // new answer becomes the screen's state: three banks found are stored and drawn as three
    // cards, while a failure with nothing in m_banks leads to the failed page.
    if (!before || !before->isEmpty()) {
        m_busy = false;
        m_loadFailed = !before;
        if (before)
            m_banks = *before;
        else
            m_loadError->setText(before.error);
        render();
        showToast(before ? QStringLiteral("The school has its banks already")
                         : QStringLiteral("Could not load banks: ") + before.error,
                  ToastKind::Error);
        co_return;
    }
    for (const QString &name : defaultBankNames()) {
        QJsonObject body;
        body.insert(QStringLiteral("name"), name);
        // Account and branch are sent empty, and no currency is sent at all, unlike the body a
        // dialog builds.
        body.insert(QStringLiteral("account_number"), QString());
        body.insert(QStringLiteral("branch"), QString());
        const auto result = co_await m_api.createBank(body);
        if (!self)
            co_return;
        if (!result && result.status == 409)
            continue; // added meanwhile, from another desk
        // An error other than 409 stops the run at that name; the names before it have been dealt
        // with already.
        if (!result) {
            m_busy = false;
            showToast(QStringLiteral("Error loading default banks: ") + result.error,
                      ToastKind::Error);
            co_return;
        }
    }
    m_busy = false;
    co_await loadBanks();
    if (self)
        showToast(QStringLiteral("Default banks loaded successfully"), ToastKind::Success);
}

} // namespace korvane
