/*
 * Shows the fee type categories as cards and passes adding, editing, deleting and the creation of
 * defaults on to ApiService. m_categories holds the last list read successfully and m_loading
 * selects the loading view; rebuild() draws the body from these two alone. A successful change is
 * not patched into m_categories: the handlers call loadCategories() again and the server's answer
 * is drawn. This work runs in coroutines that the page may not outlive, so each holds a QPointer
 * to the page and tests it after a wait before touching members.
 */
#include "fee_categories_screen.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "core/json_util.h"
#include "net/api_service.h"
#include "ui/app_bar.h"
#include "ui/form_dialog.h"
#include "ui/glyphs.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

const QColor accent = QColor(tone::info);

// Reads a field as text whether the server sent a string or a number. Fifteen significant digits
// keep whole numbers plain and hide binary rounding: 12 gives "12" and 0.1 gives "0.1". A missing
// key, null, a boolean, an object or an array gives an empty string.
QString text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return {};
}

// The key under which two names count as the same category: " ssf " and "SSF" both become "ssf".
// It is for comparing only; the names sent to the server keep their spelling.
QString normalisedName(const QString &name)
{
    return name.trimmed().toCaseFolded();
}

} // namespace

// Built on the first call and shared by later ones, so the returned reference stays valid.
// loadDefaultCategories() creates the entries in this order.
const QList<FeeCategoriesScreen::DefaultCategory> &FeeCategoriesScreen::defaultCategories()
{
    static const QList<DefaultCategory> list{
        {"SSF", "School Support Fund - Tuition and Basic Levies"},
        {"SDC", "School Development Committee - Special Levies"},
        {"Development Fund", "General Purpose Fund and Infrastructure"},
        {"Sports & Activities", "Sports and Extra-curricular Activities"},
        {"Examinations", "Examination and Registration Fees"},
    };
    return list;
}

// rebuild() comes last because it uses m_defaultsAction, m_fab and m_bodyLayout, which have no
// value until the lines above set them. m_loading starts out true, so this first call draws the
// loading state; the request itself waits for beginLoading().
FeeCategoriesScreen::FeeCategoriesScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Fee Type Categories"), parent), m_api(api)
{
    setObjectName(QStringLiteral("feeCategoriesScreen"));
    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    m_defaultsAction = addBarAction(bar, QStringLiteral("loadDefaultsAction"),
                                    QStringLiteral("Load Default Categories"), Glyph::Upload);
    connect(m_defaultsAction, &QToolButton::clicked, this, [this] { loadDefaultCategories(); });
    auto *refresh = addBarAction(bar, QStringLiteral("refreshAction"), QStringLiteral("Refresh"),
                                 Glyph::Refresh);
    connect(refresh, &QToolButton::clicked, this, [this] { loadCategories(); });
    addCommand(PageCommand::Refresh, refresh);

    const CardColumn column = cardColumn(this, QMargins(16, 16, 16, 16));
    m_body = column.body;
    m_bodyLayout = column.layout;

    QHBoxLayout *fabRow = nullptr;
    m_fab = floatingButton(QStringLiteral("+  Add Category"), QStringLiteral("addCategoryButton"),
                           this, &fabRow);
    connect(m_fab, &QPushButton::clicked, this, [this] { showAddEditDialog(); });

    stackPage(this, {bar}, column.scroll, fabRow);

    rebuild();
}

void FeeCategoriesScreen::beginLoading()
{
    loadCategories();
}

// Draws the loading state, waits for the list, then draws whatever m_categories holds. m_loading
// is reset after a failure as well, otherwise the page would stay in the loading state with its
// buttons hidden.
QCoro::Task<void> FeeCategoriesScreen::loadCategories()
{
    QPointer self(this);
    m_loading = true;
    rebuild();
    const ApiResult<QJsonArray> answer = co_await m_api.getFeeTypeCategories();
    if (!self)
        co_return;
    // A failed read keeps what is shown and says so; it never empties the list.
    if (answer)
        m_categories = *answer;
    else
        showToast(QStringLiteral("Could not load categories: ") + answer.error, ToastKind::Error);
    m_loading = false;
    rebuild();
}

// Redraws the body from scratch in one of three states. While loading, both the defaults action
// and the add button are hidden; with an empty list only the defaults action is shown, as the
// empty state has its own button for adding; with cards only the add button is shown. A first read
// that failed also ends in the empty state, since m_categories is still empty.
void FeeCategoriesScreen::rebuild()
{
    clearLayout(m_bodyLayout);
    const bool empty = !m_loading && m_categories.isEmpty();
    m_defaultsAction->setVisible(empty);
    m_fab->setVisible(!m_loading && !m_categories.isEmpty());
    if (m_loading) {
        addLoadingState(m_bodyLayout, m_body, accent);
        return;
    }
    if (empty) {
        m_bodyLayout->addWidget(buildEmptyState(), 1);
        return;
    }
    // as_const keeps the loop from detaching the array, whose data is implicitly shared.
    for (const QJsonValue &v : std::as_const(m_categories))
        m_bodyLayout->addWidget(buildCard(v.toObject()));
    m_bodyLayout->addStretch();
}

QWidget *FeeCategoriesScreen::buildEmptyState()
{
    QVBoxLayout *l = nullptr;
    QWidget *w = emptyState(m_body, QStringLiteral("No categories found"), &l);
    auto *load = new QPushButton(QStringLiteral("Load Default Categories"), w);
    load->setObjectName(QStringLiteral("loadDefaultsButton"));
    // arg() fills the lowest numbered marker first, not the leftmost: the radius goes to %1 and
    // the colour to %2, although %2 stands earlier in the text.
    load->setStyleSheet(
        QStringLiteral(
            "QPushButton{background:%2;color:white;border-radius:%1px;padding:10px 18px}")
            .arg(radius::small)
            .arg(tone::info.css()));
    connect(load, &QPushButton::clicked, this, [this] { loadDefaultCategories(); });
    l->addWidget(load, 0, Qt::AlignCenter);
    auto *manual = new QPushButton(QStringLiteral("Or Add Category Manually"), w);
    manual->setObjectName(QStringLiteral("addManuallyButton"));
    manual->setFlat(true);
    manual->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;border:none}").arg(tone::info.css()));
    connect(manual, &QPushButton::clicked, this, [this] { showAddEditDialog(); });
    l->addWidget(manual, 0, Qt::AlignCenter);
    l->addStretch();
    return w;
}

QWidget *FeeCategoriesScreen::buildCard(const QJsonObject &category)
{
    QFrame *card = listCard(m_body, QStringLiteral("categoryCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 8, 12);
    auto *icon = new QLabel(card);
    icon->setPixmap(paintGlyph(Glyph::Tag, accent, 28));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    const QString name = category.contains(QLatin1String("name"))
                             ? text(category, "name")
                             : QStringLiteral("Unknown Category");
    auto *nameLabel = wrappedLabel(
        name, card, QStringLiteral("font-weight:bold;font-size:%1px").arg(type::button.px));
    nameLabel->setObjectName(QStringLiteral("categoryName"));
    texts->addWidget(nameLabel);
    const QString description = text(category, "description");
    if (!description.isEmpty()) {
        auto *d =
            wrappedLabel(description, card, QStringLiteral("color:%1").arg(tone::grey600.css()));
        d->setObjectName(QStringLiteral("categoryDescription"));
        texts->addWidget(d);
    }
    row->addLayout(texts, 1);
    auto *edit = new QToolButton(card);
    edit->setObjectName(QStringLiteral("editCategory"));
    edit->setText(QStringLiteral("✎"));
    edit->setToolTip(QStringLiteral("Edit"));
    edit->setStyleSheet(QStringLiteral("color:%2;font-size:%1px;border:none")
                            .arg(type::figure.px)
                            .arg(tone::info.css()));
    // The handler holds its own copy of the category, so it does not depend on m_categories, which
    // a reload replaces. The delete handler below does the same.
    connect(edit, &QToolButton::clicked, this, [this, category] { showAddEditDialog(category); });
    row->addWidget(edit);
    auto *del = new QToolButton(card);
    del->setObjectName(QStringLiteral("deleteCategory"));
    // Drawn, not a character: not every machine has a font with a bin in it.
    del->setIcon(glyphIcon(Glyph::Delete, QColor(tone::negativeBright), 20));
    del->setIconSize(QSize(20, 20));
    del->setToolTip(QStringLiteral("Delete"));
    del->setAccessibleName(QStringLiteral("Delete"));
    del->setStyleSheet(QStringLiteral("color:%2;font-size:%1px;border:none")
                           .arg(type::figure.px)
                           .arg(tone::negativeBright.css()));
    connect(del, &QToolButton::clicked, this, [this, category] { deleteCategory(category); });
    row->addWidget(del);
    return card;
}

// An empty object has no fields, so the same code that fills the inputs for editing leaves them
// blank for a new category. open() returns at once, without waiting for the user; saving happens
// later through saveRequested.
QDialog *FeeCategoriesScreen::showAddEditDialog(const QJsonObject &category)
{
    const bool editing = !category.isEmpty();
    auto *dialog = new FormDialog(
        editing ? QStringLiteral("Edit Category") : QStringLiteral("Add Category"), this);
    dialog->setObjectName(QStringLiteral("categoryDialog"));
    dialog->setMinimumWidth(420);
    auto *name = new QLineEdit(text(category, "name"), dialog);
    // saveDialog() finds both inputs by object name and uses the result without a test, so a name
    // changed here must be changed there too.
    name->setObjectName(QStringLiteral("categoryNameField"));
    name->setPlaceholderText(QStringLiteral("e.g., SSF, SDC, Development Fund"));
    dialog->addField(QStringLiteral("Category Name"), name);
    auto *desc = new QPlainTextEdit(text(category, "description"), dialog);
    desc->setObjectName(QStringLiteral("categoryDescriptionField"));
    desc->setPlaceholderText(QStringLiteral("Brief description"));
    // Room for two lines of text in the current font, plus 16 pixels for the frame and margins.
    desc->setFixedHeight(desc->fontMetrics().lineSpacing() * 2 + 16);
    dialog->addField(QStringLiteral("Description"), desc);
    dialog->addButtons();
    // An empty id is how saveDialog() knows that it has to create rather than update.
    const QString id = editing ? jsonText(category.value(QLatin1String("id"))) : QString();
    connect(dialog, &FormDialog::saveRequested, this,
            [this, dialog, id] { saveDialog(QPointer<FormDialog>(dialog), id); });
    // m_dialog is a QPointer, so openDialog() returns null once the dialog has been destroyed.
    m_dialog = dialog;
    dialog->open();
    return dialog;
}

// Checks the input, sends it and reloads the list. Both parameters are taken by value because the
// coroutine goes on after the signal handler that started it has returned. A name of only spaces
// is trimmed to nothing and stops here, before a request is made.
QCoro::Task<void> FeeCategoriesScreen::saveDialog(QPointer<FormDialog> dialog, QString id)
{
    QPointer self(this);
    if (!dialog)
        co_return;
    const QString name =
        dialog->findChild<QLineEdit *>(QStringLiteral("categoryNameField"))->text().trimmed();
    const QString description =
        dialog->findChild<QPlainTextEdit *>(QStringLiteral("categoryDescriptionField"))
            ->toPlainText()
            .trimmed();
    if (name.isEmpty()) {
        dialog->showError(QStringLiteral("Category name is required"));
        showToast(QStringLiteral("Category name is required"), ToastKind::Error);
        co_return;
    }
    const QJsonObject body{{QStringLiteral("name"), name},
                           {QStringLiteral("description"), description}};
    auto request =
        id.isEmpty() ? m_api.createFeeTypeCategory(body) : m_api.updateFeeTypeCategory(id, body);
    // submit() yields an error text, empty on success. The dialog is not touched again after this
    // wait; only the page is, once it is known to exist.
    const QString error = co_await FormDialog::submit(dialog, std::move(request),
                                                      QStringLiteral("Error saving category: "));
    if (!self)
        co_return;
    if (!error.isEmpty()) {
        showToast(error, ToastKind::Error);
        co_return;
    }
    co_await loadCategories();
}

// Asks, deletes, then reloads. The category is taken by value: the caller's copy lives in a card's
// button, and a rebuild during one of the waits may remove that card while the id is still needed.
QCoro::Task<void> FeeCategoriesScreen::deleteCategory(QJsonObject category)
{
    QPointer self(this);
    const bool confirmed = co_await confirmDestructive(
        this, QStringLiteral("deleteConfirm"), QStringLiteral("Delete Category"),
        QStringLiteral("Are you sure you want to delete ") + text(category, "name") +
            QStringLiteral("?\n\nFee types in this category will not be deleted."),
        QStringLiteral("Delete"));
    // `self` is tested after each wait, since the page can be closed while the question is open,
    // during the request, or during the reload at the end.
    if (!self || !confirmed)
        co_return;
    const ApiResult<bool> deleted =
        co_await m_api.deleteFeeTypeCategory(jsonText(category.value(QLatin1String("id"))));
    if (!self)
        co_return;
    if (!deleted) {
        // A refusal is said, so that the user does not think the category is gone.
        showToast(QStringLiteral("Category could not be deleted"), ToastKind::Error);
        co_return;
    }
    co_await loadCategories();
    if (self)
        showToast(QStringLiteral("Category deleted successfully"), ToastKind::Success);
}

// Creates those default categories that the server does not have yet. With " ssf" already there,
// "SSF" is skipped and the other four are created; with all five there, no create request is sent
// and the list is just reloaded.
QCoro::Task<void> FeeCategoriesScreen::loadDefaultCategories()
{
    QPointer self(this);
    if (m_defaultsRunning)
        co_return;
    // Set before the first wait, so that a second press returns at once while this run is
    // suspended. A path that leaves the page alive has to clear it again, or the defaults could
    // not be loaded any more on this page.
    m_defaultsRunning = true;
    // Read the list afresh: a second press, or a second window, must not create twice.
    const ApiResult<QJsonArray> existing = co_await m_api.getFeeTypeCategories();
    if (!self)
        co_return;
    // Not knowing what exists, creating the defaults could make each of them twice.
    if (!existing) {
        m_defaultsRunning = false;
        showToast(QStringLiteral("Could not read the categories: ") + existing.error,
                  ToastKind::Error);
        co_return;
    }
    QSet<QString> names;
    for (const QJsonValue &v : *existing)
        names.insert(normalisedName(text(v.toObject(), "name")));
    QString failure;
    // One request at a time, stopping at the first failure. If "SDC" fails, "SSF" has been created
    // and the last three are not tried; pressing again reads the list anew, skips "SSF" and
    // continues with "SDC".
    for (const DefaultCategory &d : defaultCategories()) {
        const QString name = QString::fromUtf8(d.name);
        if (names.contains(normalisedName(name)))
            continue;
        QJsonObject body;
        body.insert(QLatin1String("name"), name);
        body.insert(QLatin1String("description"), QString::fromUtf8(d.description));
        const auto result = co_await m_api.createFeeTypeCategory(body);
        if (!self)
            co_return;
        if (!result.ok()) {
            failure = result.error;
            break;
        }
        // Counts the new category as existing, so a name repeated in the defaults would not be
        // created twice either.
        names.insert(normalisedName(name));
    }
    // The flag covers the reading and creating, not the reload that follows.
    m_defaultsRunning = false;
    // Reloaded after a partial failure too, so the list shows what was created.
    co_await loadCategories();
    if (!self)
        co_return;
    if (failure.isEmpty())
        showToast(QStringLiteral("Default categories loaded successfully"), ToastKind::Success);
    else
        showToast(QStringLiteral("Error loading default categories: ") + failure, ToastKind::Error);
}

} // namespace korvane
