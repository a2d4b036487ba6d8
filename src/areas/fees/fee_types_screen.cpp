/*
 * Manages fee types: counters on top, a search field and a status filter, and a card for each fee
 * type that passes both. Data flows one way: loadFeeTypes() puts the server's answer in m_all,
 * applyFilters() derives m_shown from it, and rebuild() draws the counters from m_all and the
 * cards from m_shown. Saving or toggling goes to ApiService, then drops the "fee_types" cache key
 * and reads the list again. The coroutines hold a QPointer to the page and test it after a wait,
 * because the page can be closed meanwhile.
 */
#include "fee_types_screen.h"
#include "ui/field_icons.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "core/json_util.h"
#include "core/money.h"
#include "net/api_service.h"
#include "ui/app_bar.h"
#include "ui/form_combo_box.h"
#include "ui/form_dialog.h"
#include "ui/glyphs.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

const QColor accent = QColor(tone::info);
// Green marks active fee types. Archived ones are orange in the counter and the badge, and grey in
// the card's icon.
const QColor green = QColor(tone::positive);
const QColor orange = QColor(tone::cautionWarm);
const QColor grey = QColor(tone::grey500);

QString text(const QJsonObject &o, const char *key)
{
    return jsonText(o.value(QLatin1String(key)));
}

} // namespace

// Only an explicit false means archived. A missing field, null or a value that is not a boolean,
// such as 0, counts as active. The counters, the filter, the cards, the dialog and the toggle all
// rely on this one rule.
bool FeeTypesScreen::isActive(const QJsonObject &feeType)
{
    const QJsonValue v = feeType.value(QLatin1String("is_active"));
    return !(v.isBool() && !v.toBool());
}

FeeTypesScreen::FeeTypesScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Fee Types Management"), parent), m_api(api)
{
    setObjectName(QStringLiteral("feeTypesScreen"));
    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });

    const CardColumn column = cardColumn(this, QMargins(16, 12, 16, 16));
    m_body = column.body;
    m_bodyLayout = column.layout;

    // Both filter widgets must exist before buildFilters() runs, which configures them and moves
    // them into its own bar.
    m_searchField = new QLineEdit(this);
    m_statusFilter = new QComboBox(this);

    QHBoxLayout *fabRow = nullptr;
    auto *fab = floatingButton(QStringLiteral("+  Add Fee Type"),
                               QStringLiteral("addFeeTypeButton"), this, &fabRow);
    connect(fab, &QPushButton::clicked, this, [this] { showAddEditDialog(); });

    // buildHeader() creates the counter labels that rebuild() looks up by name, so this line has
    // to stay ahead of the rebuild() call below.
    stackPage(this, {bar, buildHeader(), buildFilters()}, column.scroll, fabRow);

    rebuild();
}

// Neither read is awaited here, so they are independent and may finish in either order. That does
// no harm: the cards show no category, and the dialog reads the categories again before it opens.
void FeeTypesScreen::beginLoading()
{
    loadCategories();
    loadFeeTypes();
}

QWidget *FeeTypesScreen::buildHeader()
{
    QFrame *band = headerBand(this);
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(16, 12, 16, 12);
    row->addWidget(
        buildStatCard(QStringLiteral("Total Fee Types"), QStringLiteral("statTotal"), accent));
    row->addWidget(buildStatCard(QStringLiteral("Active"), QStringLiteral("statActive"), green));
    row->addWidget(
        buildStatCard(QStringLiteral("Archived"), QStringLiteral("statArchived"), orange));
    return band;
}

// `name` becomes the object name of the number, not of the card. rebuild() finds the label by it
// and replaces the initial "0".
QWidget *FeeTypesScreen::buildStatCard(const QString &label, const QString &name,
                                       const QColor &color)
{
    QFrame *card = statCard(this);
    auto *l = new QVBoxLayout(card);
    auto *value = wrappedLabel(QStringLiteral("0"), card,
                               QStringLiteral("font-size:%1px;font-weight:bold;color:%2")
                                   .arg(type::stat.px)
                                   .arg(color.name()));
    value->setObjectName(name);
    value->setAlignment(Qt::AlignCenter);
    auto *caption = wrappedLabel(label, card, QStringLiteral("color:%1").arg(tone::grey700.css()));
    caption->setAlignment(Qt::AlignCenter);
    l->addWidget(value);
    l->addWidget(caption);
    return card;
}

QWidget *FeeTypesScreen::buildFilters()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 4);
    m_searchField->setParent(bar);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search fee types..."));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setAccessibleName(QStringLiteral("Search fee types"));
    nameFieldIcons(m_searchField, QStringLiteral("Search"));
    setFirstFocus(m_searchField);
    addFindCommand(m_searchField);
    // Filters the list already in memory at every keystroke; no request is sent.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &t) {
        m_search = t;
        applyFilters();
    });
    m_statusFilter->setParent(bar);
    m_statusFilter->setObjectName(QStringLiteral("statusFilter"));
    // The second argument is the code that applyFilters() compares, so the visible wording can
    // change without touching the filter, while the codes must stay the same in both places.
    m_statusFilter->addItem(QStringLiteral("All Status"), QStringLiteral("ALL"));
    m_statusFilter->addItem(QStringLiteral("Active Only"), QStringLiteral("ACTIVE"));
    m_statusFilter->addItem(QStringLiteral("Archived Only"), QStringLiteral("ARCHIVED"));
    // Connected after the items are added, because the first item put in an empty combo box
    // becomes current and would already emit this signal.
    connect(m_statusFilter, &QComboBox::currentIndexChanged, this, [this] {
        m_status = m_statusFilter->currentData().toString();
        applyFilters();
    });
    row->addWidget(m_searchField, 1);
    row->addWidget(m_statusFilter);
    return bar;
}

// Reads all fee types; search and status are applied on this side. The rebuild() before the wait
// puts the loading state in place of the cards while the request runs.
QCoro::Task<void> FeeTypesScreen::loadFeeTypes()
{
    QPointer self(this);
    m_loading = true;
    rebuild();
    const ApiResult<QJsonArray> answer = co_await m_api.getFeeTypes();
    if (!self)
        co_return;
    // A failed read keeps what is shown and says so; it never empties the list.
    if (answer)
        m_all = *answer;
    else
        showToast(QStringLiteral("Could not load fee types: ") + answer.error, ToastKind::Error);
    m_loading = false;
    // applyFilters() rather than rebuild(): m_shown still comes from the previous m_all and has to
    // be derived again under the current search and status. It calls rebuild() itself.
    applyFilters();
}

// Fills the choices for the dialog and draws nothing. A failure is silent and keeps the categories
// read before.
QCoro::Task<void> FeeTypesScreen::loadCategories()
{
    QPointer self(this);
    const ApiResult<QJsonArray> answer = co_await m_api.getFeeTypeCategories();
    if (self && answer)
        m_categories = *answer;
}

// Derives m_shown from m_all; a fee type must pass both the text and the status test. With "exam"
// typed and Active Only chosen, an archived "Exam Fees" matches the text but is left out. The
// search ignores case, looks in name and description, and takes everything when the field is
// empty. During a load it still updates m_shown, but rebuild() keeps the loading state on screen.
void FeeTypesScreen::applyFilters()
{
    const QString needle = m_search.toLower();
    m_shown.clear();
    for (const QJsonValue &v : std::as_const(m_all)) {
        const QJsonObject f = v.toObject();
        const bool matches = needle.isEmpty() || text(f, "name").toLower().contains(needle) ||
                             text(f, "description").toLower().contains(needle);
        const bool active = isActive(f);
        const bool status = m_status == QLatin1String("ALL") ||
                            (m_status == QLatin1String("ACTIVE") && active) ||
                            (m_status == QLatin1String("ARCHIVED") && !active);
        if (matches && status)
            m_shown.append(f);
    }
    rebuild();
}

// Refreshes the counters and redraws the body. The counters come from m_all, so filtering does not
// change them: 12 fee types, 3 of them with is_active false, give 12, 9 and 3 whatever is typed in
// the search field.
void FeeTypesScreen::rebuild()
{
    int active = 0;
    for (const QJsonValue &v : std::as_const(m_all))
        active += isActive(v.toObject()) ? 1 : 0;
    // The lookups are used without a null test, so the three names must match those given in
    // buildHeader().
    findChild<QLabel *>(QStringLiteral("statTotal"))->setText(QString::number(m_all.size()));
    findChild<QLabel *>(QStringLiteral("statActive"))->setText(QString::number(active));
    findChild<QLabel *>(QStringLiteral("statArchived"))
        ->setText(QString::number(m_all.size() - active));

    clearLayout(m_bodyLayout);
    // Tested before m_shown, so that a list still on its way is not reported as empty.
    if (m_loading) {
        addLoadingState(m_bodyLayout, m_body, accent);
        return;
    }
    if (m_shown.isEmpty()) {
        m_bodyLayout->addWidget(buildEmptyState(), 1);
        return;
    }
    for (const QJsonObject &f : std::as_const(m_shown))
        m_bodyLayout->addWidget(buildFeeTypeCard(f));
    m_bodyLayout->addStretch();
}

QWidget *FeeTypesScreen::buildEmptyState()
{
    const bool searching = !m_search.isEmpty();
    QVBoxLayout *l = nullptr;
    QWidget *w = emptyState(
        m_body,
        searching ? QStringLiteral("No fee types found") : QStringLiteral("No fee types yet"), &l);
    auto *hint = wrappedLabel(searching ? QStringLiteral("Try adjusting your filters")
                                        : QStringLiteral("Add your first fee type to get started"),
                              w, QStringLiteral("color:%1").arg(tone::grey500.css()));
    hint->setAlignment(Qt::AlignCenter);
    l->addWidget(hint);
    l->addStretch();
    return w;
}

// Builds one card. The menu handlers capture the fee type by value, so they work on the data as it
// was drawn, even after m_all and m_shown have been replaced.
QWidget *FeeTypesScreen::buildFeeTypeCard(const QJsonObject &feeType)
{
    const bool active = isActive(feeType);
    QFrame *card = listCard(m_body, QStringLiteral("feeTypeCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 8, 12);
    auto *icon = new QLabel(card);
    icon->setPixmap(paintGlyph(Glyph::Tag, active ? green : grey, 28));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *titleRow = new QHBoxLayout;
    const QString name = text(feeType, "name");
    auto *nameLabel =
        wrappedLabel(name.isEmpty() ? QStringLiteral("Unnamed Fee Type") : name, card,
                     QStringLiteral("font-weight:bold;font-size:%1px").arg(type::button.px));
    nameLabel->setObjectName(QStringLiteral("feeTypeName"));
    titleRow->addWidget(nameLabel);
    // The markers are filled by number, not by position: radius in %1, font size in %2 and colour
    // in %3, although %3 comes first in the text.
    auto *badge = wrappedLabel(active ? QStringLiteral("ACTIVE") : QStringLiteral("ARCHIVED"), card,
                               QStringLiteral("color:white;background:%3;border-radius:%1px;"
                                              "padding:2px 6px;font-size:%2px;font-weight:bold")
                                   .arg(radius::bar)
                                   .arg(type::small.px)
                                   .arg((active ? green : orange).name()));
    badge->setObjectName(QStringLiteral("statusBadge"));
    badge->setWordWrap(false);
    titleRow->addWidget(badge);
    titleRow->addStretch();
    texts->addLayout(titleRow);
    const QString description = text(feeType, "description");
    if (!description.isEmpty())
        texts->addWidget(
            wrappedLabel(description, card, QStringLiteral("color:%1").arg(tone::grey600.css())));
    // Only null or a missing field means that there is no default amount. A stored 0 is an amount
    // and is displayed as one.
    const QJsonValue amount = feeType.value(QLatin1String("default_amount"));
    const bool hasAmount = !(amount.isNull() || amount.isUndefined());
    auto *amountLabel = wrappedLabel(
        (hasAmount ? Money::fromJson(amount).display() : QStringLiteral("No default amount")), card,
        QStringLiteral("color:%1").arg(tone::grey800.css()));
    amountLabel->setObjectName(QStringLiteral("feeTypeAmount"));
    texts->addWidget(amountLabel);
    row->addLayout(texts, 1);

    QToolButton *menuButton = cardMenuButton(card, QStringLiteral("feeTypeMenu"));
    QMenu *menu = menuButton->menu();
    menu->addAction(QStringLiteral("Edit"), this, [this, feeType] { showAddEditDialog(feeType); });
    // The entry names the change, not the present state: an active fee type offers Archive, an
    // archived one Activate.
    menu->addAction(active ? QStringLiteral("Archive") : QStringLiteral("Activate"), this,
                    [this, feeType] { toggleFeeTypeStatus(feeType); });
    row->addWidget(menuButton, 0, Qt::AlignTop);
    return card;
}

// Reads the categories first, so that the dialog offers the current ones; if that read fails it
// opens with those already held. The fee type is taken by value because the card it came from may
// be gone by the time the wait ends.
QCoro::Task<void> FeeTypesScreen::showAddEditDialog(QJsonObject feeType)
{
    QPointer self(this);
    co_await loadCategories();
    if (!self)
        co_return;
    const bool editing = !feeType.isEmpty();
    auto *dialog = new FormDialog(
        editing ? QStringLiteral("Edit Fee Type") : QStringLiteral("Add Fee Type"), this);
    dialog->setObjectName(QStringLiteral("feeTypeDialog"));
    dialog->setFixedWidth(460);

    auto *name = new QLineEdit(text(feeType, "name"), dialog);
    // The object names given to the inputs are the link to saveDialog(), which finds them by these
    // names and does not test for null.
    name->setObjectName(QStringLiteral("nameField"));
    name->setPlaceholderText(QStringLiteral("e.g., Tuition, Exam Fees, Sports Levy"));
    dialog->addField(QStringLiteral("Fee Type Name *"), name);

    auto *category = new FormComboBox(dialog);
    category->setObjectName(QStringLiteral("categoryField"));
    category->setPlaceholderText(QStringLiteral("Select a category"));
    // The first entry carries an empty id, which saveDialog() sends as null.
    category->addItem(QStringLiteral("No Category"), QString());
    for (const QJsonValue &v : std::as_const(m_categories)) {
        const QJsonObject c = v.toObject();
        category->addItem(text(c, "name"), text(c, "id"));
    }
    const QString current = text(feeType, "category");
    int index = category->findData(current);
    // With three categories loaded the entries are 0 to 3. If the fee type has an id that is not
    // among them, findData() gives -1, the extra entry is added as number 4, and count() - 1
    // selects it.
    if (index < 0 && !current.isEmpty()) {
        // A category that no longer exists stays chosen, so saving does not drop it unasked.
        category->addItem(QStringLiteral("Unknown category (%1)").arg(current), current);
        index = category->count() - 1;
    }
    // Without a stored category, -1 becomes 0, which is "No Category".
    category->setCurrentIndex(std::max(index, 0));
    dialog->addField(QStringLiteral("Category"), category);
    dialog->addNote(QStringLiteral("Groups fee types in master receipt books"));

    auto *description = new QPlainTextEdit(text(feeType, "description"), dialog);
    description->setObjectName(QStringLiteral("descriptionField"));
    description->setPlaceholderText(QStringLiteral("Brief description of this fee type"));
    description->setFixedHeight(description->fontMetrics().lineSpacing() * 3 + 16);
    dialog->addField(QStringLiteral("Description"), description);

    // An absent amount leaves the field empty instead of showing 0, and an empty field is saved as
    // null, so editing something else does not turn "no amount" into zero.
    const QJsonValue stored = feeType.value(QLatin1String("default_amount"));
    auto *amount = new QLineEdit(
        stored.isNull() || stored.isUndefined() ? QString() : jsonText(stored), dialog);
    amount->setObjectName(QStringLiteral("amountField"));
    amount->setPlaceholderText(QStringLiteral("$ 0.00"));
    amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    dialog->addField(QStringLiteral("Default Amount"), amount);
    dialog->addNote(QStringLiteral("Optional - can be changed when creating invoices"));

    auto *activeSwitch = new QCheckBox(QStringLiteral("Active"), dialog);
    activeSwitch->setObjectName(QStringLiteral("activeSwitch"));
    // A new fee type starts active; an existing one shows its own state.
    activeSwitch->setChecked(!editing || isActive(feeType));
    dialog->addWidget(activeSwitch);
    QLabel *subtitle = dialog->addNote(QString());
    subtitle->setObjectName(QStringLiteral("activeSubtitle"));
    auto updateSubtitle = [activeSwitch, subtitle] {
        subtitle->setText(activeSwitch->isChecked()
                              ? QStringLiteral("Available for creating invoices")
                              : QStringLiteral("Archived - not available for new invoices"));
    };
    // Called once by hand, because toggled() fires only on a change and the box already has its
    // state. The dialog is the context of the connection, so it ends when the dialog is destroyed.
    updateSubtitle();
    connect(activeSwitch, &QCheckBox::toggled, dialog, updateSubtitle);

    dialog->addButtons(editing ? QStringLiteral("Update") : QStringLiteral("Create"));
    const QString id = editing ? text(feeType, "id") : QString();
    connect(dialog, &FormDialog::saveRequested, this,
            [this, dialog, id] { saveDialog(QPointer<FormDialog>(dialog), id); });
    m_dialog = dialog;
    dialog->open();
}

// Checks the inputs, sends them, then reloads the list. An empty id creates a fee type, any other
// updates that one. Each failed check returns before a request is made, so what was typed stays in
// the dialog.
QCoro::Task<void> FeeTypesScreen::saveDialog(QPointer<FormDialog> dialog, QString id)
{
    QPointer self(this);
    if (!dialog)
        co_return;
    // Uses the dialog without testing it, so it may be called only before the first wait;
    // afterwards the dialog may be gone, and errors go to the toast alone.
    auto say = [&](const QString &message) {
        dialog->showError(message);
        showToast(message, ToastKind::Error);
    };
    const QString name =
        dialog->findChild<QLineEdit *>(QStringLiteral("nameField"))->text().trimmed();
    if (name.isEmpty()) {
        say(QStringLiteral("Fee type name is required"));
        co_return;
    }
    const QString amountText =
        dialog->findChild<QLineEdit *>(QStringLiteral("amountField"))->text().trimmed();
    // An empty field leaves this null. On an update the null is sent too and so takes the place of
    // a stored amount.
    QJsonValue amount = QJsonValue::Null;
    if (!amountText.isEmpty()) {
        const auto parsed = Money::parseTyped(amountText);
        // The narrower case comes first: text that parse() accepts and parseTyped() refuses, with
        // a fraction of a cent in it, gets the message about decimal places. Below the general
        // test it could not be reached, and the user would be told that a number is not a number.
        if (!parsed && Money::hasFractionOfCent(amountText) && Money::parse(amountText)) {
            say(Money::decimalPlacesError(QStringLiteral("Default amount")));
            co_return;
        }
        if (!parsed) {
            say(QStringLiteral("Default amount must be a number"));
            co_return;
        }
        amount = parsed->toJson();
    }
    const QString category =
        dialog->findChild<QComboBox *>(QStringLiteral("categoryField"))->currentData().toString();
    // An update sends all five fields, not only the changed ones, so a field added to the dialog
    // must be added here as well. A default-constructed QJsonValue is null, which stands for "No
    // Category".
    const QJsonObject body{
        {QStringLiteral("name"), name},
        {QStringLiteral("description"),
         dialog->findChild<QPlainTextEdit *>(QStringLiteral("descriptionField"))
             ->toPlainText()
             .trimmed()},
        {QStringLiteral("default_amount"), amount},
        {QStringLiteral("is_active"),
         dialog->findChild<QCheckBox *>(QStringLiteral("activeSwitch"))->isChecked()},
        {QStringLiteral("category"), category.isEmpty() ? QJsonValue() : QJsonValue(category)},
    };
    auto request = id.isEmpty() ? m_api.createFeeType(body) : m_api.updateFeeType(id, body);
    const QString error =
        co_await FormDialog::submit(dialog, std::move(request), QStringLiteral("Error: "));
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        showToast(error, ToastKind::Error);
        co_return;
    }
    showToast(id.isEmpty() ? QStringLiteral("✓ Fee type created successfully! It will now "
                                            "appear in Invoice Generation.")
                           : QStringLiteral("✓ Fee type updated successfully"),
              ToastKind::Success);
    // What is cached under this key predates the change, so it is dropped before the list is read
    // again, not after. The toggle below keeps the same order.
    m_api.clearCacheKey(QStringLiteral("fee_types"));
    co_await loadFeeTypes();
}

// Flips the state without a dialog. The new value is the opposite of isActive(), so a fee type
// without an is_active field counts as active and is archived by sending false. Unlike
// saveDialog(), it sends that one field alone.
QCoro::Task<void> FeeTypesScreen::toggleFeeTypeStatus(QJsonObject feeType)
{
    QPointer self(this);
    const bool next = !isActive(feeType);
    QJsonObject change;
    change.insert(QLatin1String("is_active"), next);
    const auto result = co_await m_api.updateFeeType(text(feeType, "id"), change);
    if (!self)
        co_return;
    if (!result.ok()) {
        showToast(QStringLiteral("Error: ") + result.error, ToastKind::Error);
        co_return;
    }
    m_api.clearCacheKey(QStringLiteral("fee_types"));
    co_await loadFeeTypes();
    // Tested once more, because loadFeeTypes() waits too and returns normally when the page has
    // gone.
    if (self)
        showToast(next ? QStringLiteral("Fee type activated") : QStringLiteral("Fee type archived"),
                  ToastKind::Success);
}

} // namespace korvane
