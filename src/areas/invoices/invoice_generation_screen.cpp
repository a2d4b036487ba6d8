/*
 * Lets a user fill in an invoice form and send it to the server for one student, one grade or all
 * students. The form data lives in m_form; the build... methods create widgets from it, and the
 * set..., select... and line item methods change it and then refresh the widgets that show it.
 * Students, fee types and categories arrive through coroutines that rebuild the affected section
 * before and after the wait. Since the page can be closed during a wait, each coroutine holds a
 * QPointer to it and checks that before touching members again. Generation validates the form,
 * sends it, and ends in finish(true) or in a dialog that may start the run again.
 */
#include "invoice_generation_screen.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "areas/invoices/invoice_preview_screen.h"
#include "core/json_util.h"
#include "core/local_ids.h"
#include "core/log.h"
#include "net/api_service.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/form_combo_box.h"
#include "ui/glyphs.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/plain_label.h"
#include "ui/progress_dialog.h"
#include "ui/spinner.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Shared by the styles and icons below; the style sheets take them as text through name().
const QColor accent(tone::info);
const QColor green(tone::positive);
const QColor red(tone::negativeBright);

// The roles start at UserRole + 1 because Qt::UserRole itself holds the value given to addItem,
// which is the one findData searches by default.
constexpr int TitleRole = Qt::UserRole + 1;   // bold first line of an entry
constexpr int DetailsRole = Qt::UserRole + 2; // small grey lines under it
constexpr int TagRole = Qt::UserRole + 3;     // green tag at the right
constexpr int IdRole = Qt::UserRole + 4;

QString text(const QJsonObject &o, const char *key)
{
    // A missing key reaches jsonText as an undefined value, so callers need no check of their own.
    return jsonText(o.value(QLatin1String(key)));
}

// The object name is what findChild and style sheet selectors go by; a card without a name of its
// own shares "sectionCard".
QFrame *card(QWidget *parent, const QString &name = {})
{
    auto *c = new QFrame(parent);
    c->setObjectName(name.isEmpty() ? QStringLiteral("sectionCard") : name);
    role::setRole(c, role::tile);
    return c;
}

QLabel *heading(const QString &t, QWidget *parent)
{
    return wrappedLabel(
        t, parent, type::subheading.css() + QStringLiteral(" color: %1;").arg(tone::grey900.css()));
}

// Without colours it is an informational note; callers pass the caution pair for a state the user
// has to resolve first, such as an empty student list.
QLabel *notice(const QString &t, QWidget *parent, const QString &colour = tone::infoDeep.css(),
               const QString &background = tone::infoWash.css())
{
    // arg fills the lowest numbered marker left, so the radius takes %1 first, then the colour
    // goes into %2 and the background into %3. The markers may therefore stand in any order in the
    // text.
    return wrappedLabel(t, parent,
                        QStringLiteral("color:%2;background:%3;border-radius:%1px;padding:8px")
                            .arg(radius::small)
                            .arg(colour, background));
}

// Empties a layout, nested layouts included; the widgets leave at once (out of findChild's
// reach) and are deleted once their signals have returned.
void clearLayout(QLayout *layout)
{
    // takeAt(0) moves the remaining items down, so the loop ends when the layout is empty. It also
    // hands the item over to this function, which has to delete it.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            clearLayout(inner);
        }
        // For a nested layout the item is that layout itself, emptied just before. For a widget it
        // is only the wrapper, and the widget is deleted separately by deleteLater.
        delete item;
    }
}

// A drop-down entry of several lines: a bold title, small grey details and an optional tag.
class EntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws in two passes: the style paints the row's background and selection, then the title,
    // details and tag are written over it from the custom roles. The heights used here have to
    // agree with sizeHint, or the last detail line runs out of the row.
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // initStyleOption has just filled in the display text; it is cleared so that the style
        // does not draw it underneath the lines painted below.
        o.text.clear();
        QStyle *style = o.widget ? o.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        const QRect r = option.rect.adjusted(10, 4, -10, -4);
        // The view uses the same painter for the other rows, so font, pen and brush are put back
        // by the restore at the end.
        p->save();
        QFont bold = option.font;
        bold.setBold(true);
        p->setFont(bold);
        p->setPen(option.palette.color(QPalette::Text));
        const QFontMetrics fm(bold);
        p->drawText(QRect(r.left(), r.top(), r.width(), fm.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, index.data(TitleRole).toString());
        // The same 0.85 factor stands in sizeHint; change both together.
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        p->setFont(small);
        p->setPen(QColor(tone::grey600));
        int y = r.top() + fm.height();
        const QFontMetrics sm(small);
        for (const QString &line : index.data(DetailsRole).toStringList()) {
            p->drawText(QRect(r.left(), y, r.width(), sm.height()), Qt::AlignLeft, line);
            y += sm.height();
        }
        const QString tag = index.data(TagRole).toString();
        if (!tag.isEmpty()) {
            // The box is the text width plus 6 pixels on either side: a tag 40 pixels wide gets a
            // box of 52, placed against the right edge. It is painted last and so covers the end
            // of a title that reaches this far.
            const int w = sm.horizontalAdvance(tag) + 12;
            const QRect box(r.right() - w, r.top() + 2, w, sm.height() + 4);
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(tone::positiveTint));
            p->drawRoundedRect(box, radius::bar, radius::bar);
            p->setPen(green);
            p->drawText(box, Qt::AlignCenter, tag);
        }
        p->restore();
    }

    // One title line, the small lines and 10 pixels, of which paint uses 4 above and 4 below. With
    // a title height of 16 and two details of 14 each the row is 16 + 28 + 10 = 54 high.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QFont small = option.font;
        small.setPointSizeF(small.pointSizeF() * 0.85);
        const int lines = int(index.data(DetailsRole).toStringList().size());
        return QSize(200, QFontMetrics(option.font).height() +
                              lines * QFontMetrics(small).height() + 10);
    }
};

// The delegate draws only the rows of the open list. The closed box shows the plain display text,
// or the hint while no entry is chosen.
QComboBox *entryCombo(QWidget *parent, const QString &hint)
{
    auto *combo = new FormComboBox(parent);
    combo->setItemDelegate(new EntryDelegate(combo));
    combo->setPlaceholderText(hint);
    combo->setMinimumHeight(34);
    return combo;
}

// `shown` is the text of the closed box and what a completer matches against, while title, details
// and tag are what EntryDelegate paints. The id is stored twice: as the item's user data for
// findData, and under IdRole for handlers that read it back.
void addEntry(QComboBox *combo, const QString &shown, const QString &id, const QString &title,
              const QStringList &details, const QString &tag = {})
{
    combo->addItem(shown, id);
    // addItem appends, so the new entry is the last one.
    const int i = combo->count() - 1;
    combo->setItemData(i, title, TitleRole);
    combo->setItemData(i, details, DetailsRole);
    combo->setItemData(i, tag, TagRole);
    combo->setItemData(i, id, IdRole);
}

} // namespace

// Builds all the sections first and fills them afterwards. Nothing is requested from the server
// here; that is left to beginLoading.
InvoiceGenerationScreen::InvoiceGenerationScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Generate Invoices"), parent), m_api(api)
{
    setObjectName(QStringLiteral("invoiceGenerationScreen"));
    // Has to be set before buildDueDateSelector runs, which writes this date into its label. The
    // date comes from the service's clock, the same one the date picker and the preview use.
    m_form.dueDate = m_api.clock().now().date().addDays(30);

    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    auto *refresh = new QToolButton(bar);
    refresh->setObjectName(QStringLiteral("refreshFeeTypes"));
    refresh->setIcon(glyphIcon(Glyph::Refresh, Qt::white));
    refresh->setToolTip(QStringLiteral("Refresh Fee Types & Categories"));
    refresh->setAccessibleName(QStringLiteral("Refresh Fee Types & Categories"));
    refresh->setAutoRaise(true);
    connect(refresh, &QToolButton::clicked, this, [this] { reloadFeeSetup(); });
    bar->addAction(refresh);
    auto *preview = new QToolButton(bar);
    preview->setObjectName(QStringLiteral("previewButton"));
    preview->setText(QStringLiteral("◉  Preview"));
    preview->setToolButtonStyle(Qt::ToolButtonTextOnly);
    preview->setAutoRaise(true);
    preview->setStyleSheet(QStringLiteral("QToolButton{color:white;font-weight:600}"));
    connect(preview, &QToolButton::clicked, this, [this] { previewInvoice(); });
    bar->addAction(preview);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("generationBody"));
    // The selector names this one widget, so the grey background is not inherited by the cards
    // inside it.
    body->setStyleSheet(QStringLiteral("#generationBody{background:%1}").arg(tone::grey100.css()));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    scroll->setWidget(body);

    column->addWidget(buildGenerationModeSelector());
    // Only the empty card is made here. buildTargetSelector fills it, and does so again whenever
    // the mode, the grade or the student list changes.
    m_targetCard = card(body, QStringLiteral("targetCard"));
    m_targetLayout = new QVBoxLayout(m_targetCard);
    m_targetLayout->setContentsMargins(16, 14, 16, 14);
    column->addWidget(m_targetCard);
    column->addWidget(buildDueDateSelector());
    column->addWidget(buildLineItemsSection());
    column->addWidget(buildTotalsSection());
    column->addWidget(buildNotesSection());
    column->addWidget(buildActionButtons());
    column->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll, 1);

    // These calls write to widgets that the sections above create, so they come last.
    // buildLineItems, for one, needs the separate invoices box and, through refreshTotals, both
    // total labels.
    refreshModeButtons();
    buildTargetSelector();
    buildLineItems();
    refreshTotals();
    refreshGenerateButton();
}

// The tasks are started and not awaited, so this returns while the answers are still on their way.
// Each task checks for itself whether the page still exists when its answer comes.
void InvoiceGenerationScreen::beginLoading()
{
    // Requested together; none waits for another.
    loadCategories();
    loadFeeTypes();
    loadStudents();
}

// The duration counts only when the page sits in a navigator; without one the message is shown by
// the page itself with the default time.
void InvoiceGenerationScreen::toast(const QString &text, ToastKind kind, int durationMs)
{
    if (Navigator *nav = navigator())
        nav->showToast(text, kind, durationMs);
    else
        showToast(text, kind);
}

// ---- Loading -------------------------------------------------------------------------------

QCoro::Task<void> InvoiceGenerationScreen::loadCategories()
{
    // The page can be destroyed while the answer is awaited. The pointer then turns null, and the
    // member below must not be written.
    QPointer self(this);
    // Categories only group the fee types; without them the types show ungrouped.
    const QJsonArray answer = orEmpty(co_await m_api.getFeeTypeCategories());
    if (self)
        m_categories = answer;
}

QCoro::Task<void> InvoiceGenerationScreen::loadFeeTypes()
{
    QPointer self(this);
    // The flag is set before the rebuild so that each row shows a spinner in place of its fee type
    // list. Lines already entered are kept, because the rows are drawn from m_form.lines.
    m_loadingFeeTypes = true;
    buildLineItems();
    const ApiResult<QJsonArray> read = co_await m_api.getFeeTypes();
    if (!self)
        co_return;
    // A failed read does not return early: the flag still has to be cleared and the rows rebuilt,
    // or the spinners would stay.
    if (!read)
        showToast(QStringLiteral("Could not load fee types: ") + read.error, ToastKind::Error);
    const QJsonArray answer = orEmpty(read);
    // The join uses the categories held at this moment; categories that arrive later do not change
    // m_feeTypes until the next load.
    m_feeTypes = activeFeeTypesWithCategories(answer, m_categories);
    m_loadingFeeTypes = false;
    if (m_feeTypes.isEmpty())
        toast(QStringLiteral("No active fee types. Go to Fee Types screen to create fee types."),
              ToastKind::Warning);
    buildLineItems();
}

// Runs the two loads one after the other, because loadFeeTypes joins the fee types with
// m_categories and should find the fresh ones there. Both the button in the bar and the one inside
// a line row come here.
QCoro::Task<void> InvoiceGenerationScreen::reloadFeeSetup()
{
    QPointer self(this);
    co_await loadCategories();
    if (self)
        co_await loadFeeTypes();
}

// Refills both the students and the grades derived from them, so the two lists stay in step. The
// target card is rebuilt twice: with a spinner while waiting and with the result afterwards.
QCoro::Task<void> InvoiceGenerationScreen::loadStudents()
{
    QPointer self(this);
    m_loadingStudents = true;
    buildTargetSelector();
    const MirroredListResult read = co_await m_api.getStudents();
    if (!self)
        co_return;
    if (!read)
        showToast(QStringLiteral("Could not load students: ") + read.error, ToastKind::Error);
    const QJsonArray answer = orEmpty(read);
    m_students = answer;
    m_grades = distinctGrades(answer);
    m_loadingStudents = false;
    // The list is read again on each switch to the single student or grade mode, so the message is
    // kept to the first load that brings students.
    if (!answer.isEmpty() && !m_studentsMessageShown) {
        m_studentsMessageShown = true;
        toast(QStringLiteral("✓ %1 students loaded").arg(answer.size()), ToastKind::Success, 2000);
    }
    buildTargetSelector();
}

// ---- Mode and target -----------------------------------------------------------------------

QWidget *InvoiceGenerationScreen::buildGenerationModeSelector()
{
    auto *c = card(this, QStringLiteral("modeCard"));
    auto *l = new QVBoxLayout(c);
    l->setContentsMargins(16, 14, 16, 14);
    l->addWidget(heading(QStringLiteral("Generation Mode"), c));
    // The three buttons get equal stretch and share the width evenly. The icons given here are
    // replaced by refreshModeButtons, which colours them to suit the chosen state.
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(buildModeButton(GenerationMode::Individual, QStringLiteral("Single Student"),
                                   themedIcon(IconKind::Person, accent, 22)),
                   1);
    row->addWidget(buildModeButton(GenerationMode::Grade, QStringLiteral("By Grade"),
                                   glyphIcon(Glyph::School, accent, 22)),
                   1);
    row->addWidget(buildModeButton(GenerationMode::Bulk, QStringLiteral("All Students"),
                                   glyphIcon(Glyph::People, accent, 22)),
                   1);
    l->addLayout(row);
    return c;
}

// The mode is kept as a property on the button so that refreshModeButtons can go through
// m_modeButtons without knowing which button stands for which mode.
QPushButton *InvoiceGenerationScreen::buildModeButton(GenerationMode mode, const QString &text,
                                                      const QIcon &icon)
{
    auto *b = new QPushButton(icon, text, this);
    b->setObjectName(QStringLiteral("mode:") + generationModeText(mode));
    b->setCheckable(true);
    b->setMinimumHeight(56);
    b->setIconSize(QSize(22, 22));
    b->setProperty("mode", int(mode));
    connect(b, &QPushButton::clicked, this, [this, mode] { setMode(mode); });
    m_modeButtons << b;
    return b;
}

// Derives the look of all mode buttons from m_form.mode, so the form is the one place that says
// which mode is chosen.
void InvoiceGenerationScreen::refreshModeButtons()
{
    for (QPushButton *b : std::as_const(m_modeButtons)) {
        const bool chosen = b->property("mode").toInt() == int(m_form.mode);
        // A checkable button flips itself when clicked. Clicking the chosen mode again would
        // switch it off, so the state is put back from the form.
        b->setChecked(chosen);
        b->setStyleSheet(chosen
                             ? QStringLiteral("QPushButton{background:%2;color:white;border:none;"
                                              "border-radius:%1px;font-weight:600}")
                                   .arg(radius::button)
                                   .arg(accent.name())
                             : QStringLiteral("QPushButton{background:white;color:%2;"
                                              "border:1px solid %3;border-radius:%1px}")
                                   .arg(radius::button)
                                   .arg(tone::grey800.css(), tone::grey400.css()));
        const GenerationMode mode = GenerationMode(b->property("mode").toInt());
        const QColor iconColour = chosen ? QColor(Qt::white) : accent;
        b->setIcon(mode == GenerationMode::Individual ? themedIcon(IconKind::Person, iconColour, 22)
                   : mode == GenerationMode::Grade    ? glyphIcon(Glyph::School, iconColour, 22)
                                                      : glyphIcon(Glyph::People, iconColour, 22));
    }
}

// A student or grade picked earlier is dropped, so a target of one mode cannot slip into a request
// of another. This holds even when the same mode is pressed again.
void InvoiceGenerationScreen::setMode(GenerationMode mode)
{
    m_form.mode = mode;
    m_form.studentId.reset();
    m_form.grade.reset();
    refreshModeButtons();
    refreshGenerateButton();
    buildTargetSelector();
    // The all students mode shows just a notice and needs no list. The other two read the students
    // afresh, which also redraws the card with a spinner.
    if (mode != GenerationMode::Bulk)
        loadStudents();
}

// Changes the combo in place rather than rebuilding the card, since it is called straight from
// that combo's own signal. An id that is not in the list gives index -1 and leaves the combo
// without a choice.
void InvoiceGenerationScreen::selectStudent(const QString &id)
{
    m_form.studentId = id;
    // Outside the single student mode, or while the list is loading, there is no such combo and
    // only the form changes. A combo removed by clearLayout is not found either, as it no longer
    // has a parent.
    if (auto *combo = findChild<QComboBox *>(QStringLiteral("studentCombo"))) {
        const int i = combo->findData(id);
        if (i != combo->currentIndex()) {
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(i);
        }
    }
}

// Rebuilds the card because the notice below the combo names the chosen grade. For that reason it
// must not run inside the combo's signal.
void InvoiceGenerationScreen::selectGrade(const QString &grade)
{
    m_form.grade = grade;
    buildTargetSelector();
}

// Empties the card and fills it for the current mode from m_form, m_students and m_grades. In the
// two modes that need the list, a running load is checked before an empty list; otherwise "No
// students found" would flash up during loading.
void InvoiceGenerationScreen::buildTargetSelector()
{
    clearLayout(m_targetLayout);
    QWidget *c = m_targetCard;
    const auto spinnerRow = [&] {
        m_targetLayout->addWidget(new Spinner(accent, 28, c), 0, Qt::AlignHCenter);
    };
    switch (m_form.mode) {
    case GenerationMode::Individual: {
        m_targetLayout->addWidget(heading(QStringLiteral("Select Student"), c));
        if (m_loadingStudents) {
            spinnerRow();
            break;
        }
        if (m_students.isEmpty()) {
            auto *n = notice(QStringLiteral("No students found. Please add students first."), c,
                             tone::cautionBright.css(), tone::cautionWash.css());
            n->setObjectName(QStringLiteral("targetNotice"));
            m_targetLayout->addWidget(n);
            break;
        }
        auto *combo = entryCombo(c, QStringLiteral("Choose a student"));
        combo->setObjectName(QStringLiteral("studentCombo"));
        for (const QJsonValue &v : std::as_const(m_students)) {
            const QJsonObject s = v.toObject();
            addEntry(combo, studentChoiceText(s), text(s, "id"), studentDisplayName(s),
                     studentEntryDetails(s));
        }
        // Hundreds of students: typing part of a name, grade or number narrows the list.
        combo->setEditable(true);
        // The line edit and the completer exist only once the combo is editable, so these settings
        // have to follow setEditable. NoInsert keeps typed text from becoming an entry when Enter
        // is pressed.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->lineEdit()->setPlaceholderText(QStringLiteral("Type to search students"));
        combo->completer()->setCompletionMode(QCompleter::PopupCompletion);
        combo->completer()->setFilterMode(Qt::MatchContains);
        combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
        // An index of -1 means no choice, which is also what findData returns when the chosen
        // student is not in the list.
        combo->setCurrentIndex(m_form.studentId ? combo->findData(*m_form.studentId) : -1);
        combo->view()->window()->setMaximumHeight(400);
        // activated is sent for a choice by the user and not for setCurrentIndex, so restoring the
        // choice above does not call selectStudent.
        connect(combo, &QComboBox::activated, this,
                [this, combo](int i) { selectStudent(combo->itemData(i, IdRole).toString()); });
        auto *row = new QHBoxLayout;
        auto *icon = new QLabel(c);
        icon->setPixmap(paintIcon(IconKind::Person, QColor(tone::grey600), 20));
        row->addWidget(icon);
        row->addWidget(combo, 1);
        m_targetLayout->addLayout(row);
        break;
    }
    case GenerationMode::Grade: {
        m_targetLayout->addWidget(heading(QStringLiteral("Select Grade"), c));
        if (m_loadingStudents) {
            spinnerRow();
            break;
        }
        if (m_grades.isEmpty()) {
            auto *n = notice(QStringLiteral("No grades found. Please add students with grade "
                                            "information first."),
                             c, tone::cautionBright.css(), tone::cautionWash.css());
            n->setObjectName(QStringLiteral("targetNotice"));
            m_targetLayout->addWidget(n);
            break;
        }
        auto *combo = new FormComboBox(c);
        combo->setObjectName(QStringLiteral("gradeCombo"));
        combo->setPlaceholderText(QStringLiteral("Choose a grade"));
        combo->setMinimumHeight(34);
        // The label carries the head count while the item data is the bare grade: grade "5" with
        // 12 students reads "5 (12 students)" and selects "5".
        for (const QString &g : std::as_const(m_grades))
            combo->addItem(
                QStringLiteral("%1 (%2 students)").arg(g).arg(studentsInGrade(m_students, g)), g);
        combo->setCurrentIndex(m_form.grade ? combo->findData(*m_form.grade) : -1);
        // The grade is copied out of the combo now, because the combo is gone by the time the
        // queued call has rebuilt the card.
        connect(combo, &QComboBox::activated, this, [this, combo](int i) {
            const QString g = combo->itemData(i).toString();
            // Rebuilding the card deletes this combo: do it after the signal has returned.
            QMetaObject::invokeMethod(
                this, [this, g] { selectGrade(g); }, Qt::QueuedConnection);
        });
        auto *row = new QHBoxLayout;
        auto *icon = new QLabel(c);
        icon->setPixmap(paintGlyph(Glyph::School, QColor(tone::grey600), 20));
        row->addWidget(icon);
        row->addWidget(combo, 1);
        m_targetLayout->addLayout(row);
        // Appears only after a grade is chosen, which is why selectGrade rebuilds the whole card.
        if (m_form.grade) {
            auto *n = notice(QStringLiteral("Invoices will be generated for all students in ") +
                                 *m_form.grade,
                             c);
            n->setObjectName(QStringLiteral("targetNotice"));
            m_targetLayout->addWidget(n);
        }
        break;
    }
    case GenerationMode::Bulk: {
        auto *n = notice(QStringLiteral("This invoice will be generated for all active students in "
                                        "the system."),
                         c);
        n->setObjectName(QStringLiteral("targetNotice"));
        m_targetLayout->addWidget(n);
        break;
    }
    }
}

// ---- Due date ------------------------------------------------------------------------------

QWidget *InvoiceGenerationScreen::buildDueDateSelector()
{
    auto *c = card(this, QStringLiteral("dueDateCard"));
    auto *row = new QHBoxLayout(c);
    row->setContentsMargins(16, 12, 16, 12);
    auto *icon = new QLabel(c);
    icon->setPixmap(paintGlyph(Glyph::Calendar, accent, 22));
    row->addWidget(icon);
    auto *col = new QVBoxLayout;
    col->addWidget(wrappedLabel(QStringLiteral("Due Date"), c,
                                QStringLiteral("color:%1").arg(tone::grey600.css())));
    m_dueDateLabel = wrappedLabel(
        QString(), c, QStringLiteral("font-size:%1px;font-weight:bold").arg(type::button.px));
    m_dueDateLabel->setObjectName(QStringLiteral("dueDateText"));
    col->addWidget(m_dueDateLabel);
    row->addLayout(col, 1);
    auto *change = new QPushButton(QStringLiteral("Change"), c);
    change->setObjectName(QStringLiteral("changeDueDate"));
    connect(change, &QPushButton::clicked, this, [this] { chooseDueDate(); });
    row->addWidget(change);
    // Fills the label just created with the date the constructor put in the form.
    setDueDate(m_form.dueDate);
    return c;
}

// Keeps the form and its label together; change the due date through here. The label must exist
// already. The English locale is fixed, so month names do not follow the system language, and days
// have two digits: day 5 shows as 05.
void InvoiceGenerationScreen::setDueDate(const QDate &date)
{
    m_form.dueDate = date;
    m_dueDateLabel->setText(
        QLocale(QLocale::English).toString(date, QStringLiteral("MMMM dd, yyyy")));
}

// Opens the picker without blocking; the form changes only when OK is pressed. WA_DeleteOnClose
// removes the dialog after either button, so nothing keeps a pointer to it.
void InvoiceGenerationScreen::chooseDueDate()
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("dueDatePicker"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Due Date"));
    auto *l = new QVBoxLayout(dialog);
    auto *calendar = new QCalendarWidget(dialog);
    const QDate today = m_api.clock().now().date();
    // Limits the choice to the span from today to 365 days ahead.
    calendar->setDateRange(today, today.addDays(365));
    calendar->setSelectedDate(m_form.dueDate);
    l->addWidget(calendar);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    l->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, calendar] {
        // Read the calendar before accept, which closes the dialog and schedules its deletion
        // together with the calendar.
        setDueDate(calendar->selectedDate());
        dialog->accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    dialog->open();
}

// ---- Lines ---------------------------------------------------------------------------------

QWidget *InvoiceGenerationScreen::buildLineItemsSection()
{
    auto *c = card(this, QStringLiteral("linesCard"));
    auto *l = new QVBoxLayout(c);
    l->setContentsMargins(16, 14, 16, 14);
    auto *top = new QHBoxLayout;
    top->addWidget(heading(QStringLiteral("Invoice Line Items"), c), 1);
    auto *add =
        new QPushButton(glyphIcon(Glyph::Plus, Qt::white, 16), QStringLiteral("Add Item"), c);
    add->setObjectName(QStringLiteral("addItemButton"));
    add->setStyleSheet(QStringLiteral("QPushButton{background:%2;color:white;border-radius:%1px;"
                                      "padding:6px 12px}")
                           .arg(radius::small)
                           .arg(accent.name()));
    connect(add, &QPushButton::clicked, this, [this] { addLineItem(); });
    top->addWidget(add);
    l->addLayout(top);
    l->addWidget(notice(QStringLiteral("Each line item must have a fee type selected and amount "
                                       "greater than 0"),
                        c));

    // Made once and then shown or hidden by buildLineItems, since separate invoices make a
    // difference only with two or more lines.
    m_separateBox = new QFrame(c);
    m_separateBox->setObjectName(QStringLiteral("separateBox"));
    m_separateBox->setStyleSheet(QStringLiteral("#separateBox{background:%2;border-radius:%1px}")
                                     .arg(radius::small)
                                     .arg(tone::separateWash.css()));
    auto *sl = new QVBoxLayout(m_separateBox);
    sl->setContentsMargins(10, 8, 10, 8);
    m_separateCheck =
        new QCheckBox(QStringLiteral("Create separate invoice for each fee type"), m_separateBox);
    m_separateCheck->setObjectName(QStringLiteral("separateInvoicesCheck"));
    connect(m_separateCheck, &QCheckBox::toggled, this,
            [this](bool on) { setSeparateInvoices(on); });
    m_separateSubtitle =
        wrappedLabel(QString(), m_separateBox, QStringLiteral("color:%1").arg(tone::grey600.css()));
    m_separateSubtitle->setObjectName(QStringLiteral("separateSubtitle"));
    sl->addWidget(m_separateCheck);
    sl->addWidget(m_separateSubtitle);
    l->addWidget(m_separateBox);

    // The rows have a box and layout of their own, so buildLineItems can clear them without
    // touching the heading, the notice or the check box.
    m_linesBox = new QWidget(c);
    m_linesLayout = new QVBoxLayout(m_linesBox);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(10);
    l->addWidget(m_linesBox);
    return c;
}

// Serves both the user's click and calls from code, and brings form, check box and subtitle into
// line. The subtitle depends on the number of lines too, so it is rewritten even when the choice
// stays the same.
void InvoiceGenerationScreen::setSeparateInvoices(bool separate)
{
    m_form.separateInvoices = separate;
    if (m_separateCheck->isChecked() != separate) {
        // Without the blocker setChecked would send toggled, which calls this method again.
        const QSignalBlocker block(m_separateCheck);
        m_separateCheck->setChecked(separate);
    }
    m_separateSubtitle->setText(separateInvoicesSubtitle(int(m_form.lines.size()), separate));
}

// Recreates all rows from m_form.lines. The handlers of a row remember its index, so this has to
// run after a line is added, removed or replaced; otherwise a row could edit its neighbour. Typing
// in a field does not come through here.
void InvoiceGenerationScreen::buildLineItems()
{
    clearLayout(m_linesLayout);
    const int count = int(m_form.lines.size());
    m_separateBox->setVisible(count >= 2);
    // Passes the value unchanged: the call is there to refresh the subtitle for the new line
    // count.
    setSeparateInvoices(m_form.separateInvoices);
    if (count == 0) {
        auto *empty = new QWidget(m_linesBox);
        empty->setObjectName(QStringLiteral("noLineItems"));
        auto *el = new QVBoxLayout(empty);
        auto *icon = new QLabel(empty);
        icon->setPixmap(paintGlyph(Glyph::Receipt, QColor(tone::grey400), 48));
        el->addWidget(icon, 0, Qt::AlignHCenter);
        el->addWidget(wrappedLabel(QStringLiteral("No line items added yet"), empty,
                                   QStringLiteral("color:%1").arg(tone::grey500.css())),
                      0, Qt::AlignHCenter);
        m_linesLayout->addWidget(empty);
    }
    for (int i = 0; i < count; ++i)
        m_linesLayout->addWidget(buildLineItemRow(i));
    refreshTotals();
}

// Builds the widgets for one line. Choosing a fee type or removing the line goes through a queued
// call and a full rebuild, while typing writes straight into the form and refreshes just the
// amount and the totals.
QWidget *InvoiceGenerationScreen::buildLineItemRow(int index)
{
    // A reference into the list, good only while the row is being built. The handlers below look
    // the line up again by index, because the list may have changed by then.
    const InvoiceLine &line = m_form.lines.at(index);
    auto *row = new QFrame(m_linesBox);
    row->setObjectName(QStringLiteral("lineRow"));
    row->setStyleSheet(QStringLiteral("#lineRow{background:%2;border:1px solid %3;"
                                      "border-radius:%1px}")
                           .arg(radius::small)
                           .arg(tone::lineRowWash.css(), tone::grey200.css()));
    auto *grid = new QGridLayout(row);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setHorizontalSpacing(8);
    const auto caption = [row](const QString &t) {
        return wrappedLabel(
            t, row,
            QStringLiteral("color:%2;font-size:%1px").arg(type::small.px).arg(tone::grey600.css()));
    };

    grid->addWidget(caption(QStringLiteral("Fee Type")), 0, 0);
    // The first column has three states: a spinner while loading, a hint with a refresh button
    // when there are no fee types, and otherwise the list.
    if (m_loadingFeeTypes) {
        grid->addWidget(new Spinner(accent, 20, row), 1, 0, Qt::AlignLeft);
    } else if (m_feeTypes.isEmpty()) {
        auto *warn = new QFrame(row);
        warn->setObjectName(QStringLiteral("noFeeTypes"));
        warn->setStyleSheet(QStringLiteral("#noFeeTypes{background:%2;border-radius:%1px}")
                                .arg(radius::small)
                                .arg(tone::cautionWash.css()));
        auto *wl = new QVBoxLayout(warn);
        wl->addWidget(wrappedLabel(
            QStringLiteral("No fee types available"), warn,
            QStringLiteral("color:%1;font-weight:bold").arg(tone::cautionBright.css())));
        wl->addWidget(
            wrappedLabel(QStringLiteral("Go to Fee Types screen (via Menu) to create fee types "
                                        "first"),
                         warn,
                         QStringLiteral("color:%2;font-size:%1px")
                             .arg(type::small.px)
                             .arg(tone::cautionBright.css())));
        auto *again = new QPushButton(QStringLiteral("Refresh"), warn);
        again->setObjectName(QStringLiteral("refreshFeeTypesInline"));
        connect(again, &QPushButton::clicked, this, [this] { reloadFeeSetup(); });
        wl->addWidget(again, 0, Qt::AlignLeft);
        grid->addWidget(warn, 1, 0);
    } else {
        auto *combo = entryCombo(row, QStringLiteral("Fee Type"));
        combo->setObjectName(QStringLiteral("feeTypeCombo"));
        // Entries are added in the order of m_feeTypes, and the handler below relies on that when
        // it uses the entry's index to look up the fee type.
        for (const QJsonObject &f : std::as_const(m_feeTypes)) {
            const Money amount = feeTypeDefaultAmount(f);
            const QString category = text(f, "category_name");
            // The category becomes a detail line and the default amount a tag; an empty category
            // or an amount that is not above zero leaves its part out.
            addEntry(combo, feeTypeChoiceText(f), text(f, "id"), text(f, "name"),
                     category.isEmpty() ? QStringList() : QStringList{category},
                     amount > Money() ? amount.display() : QString());
        }
        combo->setCurrentIndex(line.feeTypeId ? combo->findData(*line.feeTypeId) : -1);
        connect(combo, &QComboBox::activated, this, [this, index](int i) {
            // The fee type is copied here, so a reload that replaces m_feeTypes before the queued
            // call runs does no harm. value gives an empty object for an index outside the list
            // instead of failing.
            const QJsonObject feeType = m_feeTypes.value(i);
            // The row is rebuilt with the new price: do it after the signal has returned.
            QMetaObject::invokeMethod(
                this,
                [this, index, feeType] {
                    // Checked when the call runs, not when it is queued, as the line may have been
                    // removed in between.
                    if (index < m_form.lines.size())
                        updateLineItem(index, withFeeType(m_form.lines.at(index), feeType));
                },
                Qt::QueuedConnection);
        });
        grid->addWidget(combo, 1, 0);
    }

    grid->addWidget(caption(QStringLiteral("Quantity")), 0, 1);
    auto *quantity = new QLineEdit(QString::number(line.quantity), row);
    quantity->setObjectName(QStringLiteral("quantityField"));
    quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    grid->addWidget(quantity, 1, 1);

    grid->addWidget(caption(QStringLiteral("Unit Price")), 0, 2);
    auto *price =
        new QLineEdit(line.unitPrice.isZero() ? QString() : line.unitPrice.toPlainText(), row);
    price->setObjectName(QStringLiteral("unitPriceField"));
    price->setPlaceholderText(QStringLiteral("0.00"));
    price->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto *pricePrefix = new QHBoxLayout;
    pricePrefix->setSpacing(2);
    pricePrefix->addWidget(wrappedLabel(QStringLiteral("$ "), row));
    pricePrefix->addWidget(price, 1);
    grid->addLayout(pricePrefix, 1, 2);

    grid->addWidget(caption(QStringLiteral("Amount")), 0, 3);
    // When invoiceLineAmount has no amount to give, the row shows a zero amount.
    auto *amount = wrappedLabel(invoiceLineAmount(line).value_or(Money()).display(), row,
                                QStringLiteral("font-weight:bold;color:%1").arg(green.name()));
    amount->setObjectName(QStringLiteral("lineAmount"));
    grid->addWidget(amount, 1, 3);

    auto *remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("removeLine"));
    remove->setText(QStringLiteral("✕"));
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setAutoRaise(true);
    remove->setStyleSheet(QStringLiteral("QToolButton{color:%2;font-size:%1px;font-weight:bold}")
                              .arg(type::figure.px)
                              .arg(red.name()));
    // Removing rebuilds the rows, this button among them, so the work waits until the click signal
    // has returned.
    connect(remove, &QToolButton::clicked, this, [this, index] {
        QMetaObject::invokeMethod(
            this, [this, index] { removeLineItem(index); }, Qt::QueuedConnection);
    });
    grid->addWidget(remove, 1, 4);

    auto *description = new QLineEdit(line.description, row);
    description->setObjectName(QStringLiteral("descriptionField"));
    description->setPlaceholderText(QStringLiteral("Description (optional)"));
    // Spans the first four columns and leaves the fifth to the remove button.
    grid->addWidget(description, 2, 0, 1, 4);

    // The stretches add up to 9, so the fee type gets about a third of the width and the other
    // three fields two ninths each. The remove column has no stretch and keeps its own width.
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 2);
    grid->setColumnStretch(3, 2);

    // Typing changes the line in place, so the field keeps its focus.
    const auto edit = [this, index, amount](auto change) {
        // A successful generation clears the lines without rebuilding the rows, so a field can
        // still exist whose line is gone.
        if (index >= m_form.lines.size())
            return;
        // Works on a copy: `change` alters the fields it knows about, the whole line is put back,
        // and the amount is worked out from the same copy.
        InvoiceLine l = m_form.lines.at(index);
        change(l);
        m_form.lines[index] = l;
        amount->setText(invoiceLineAmount(l).value_or(Money()).display());
        refreshTotals();
    };
    // textEdited is sent for typing and not for setText, so filling a field from code would not
    // write back into the form.
    connect(quantity, &QLineEdit::textEdited, this, [edit](const QString &t) {
        edit([&](InvoiceLine &l) { l.quantity = readQuantity(t); });
    });
    // The typed text is read twice: once for the price, and once to note whether it held a
    // fraction of a cent. Both results are stored together, so the flag belongs to the price
    // beside it.
    connect(price, &QLineEdit::textEdited, this, [edit](const QString &t) {
        edit([&](InvoiceLine &l) {
            l.unitPrice = readUnitPrice(t);
            l.priceHasFractionOfCent = Money::hasFractionOfCent(t);
        });
    });
    connect(description, &QLineEdit::textEdited, this,
            [edit](const QString &t) { edit([&](InvoiceLine &l) { l.description = t; }); });
    return row;
}

// Appends a line with default values; the user fills it in through the new row.
void InvoiceGenerationScreen::addLineItem()
{
    m_form.lines.append(InvoiceLine{});
    buildLineItems();
}

// Replaces a whole line and redraws. An index outside the list is ignored, because calls can
// arrive queued after the list has shrunk.
void InvoiceGenerationScreen::updateLineItem(int index, const InvoiceLine &line)
{
    if (index < 0 || index >= m_form.lines.size())
        return;
    m_form.lines[index] = line;
    buildLineItems();
}

void InvoiceGenerationScreen::removeLineItem(int index)
{
    if (index < 0 || index >= m_form.lines.size())
        return;
    m_form.lines.removeAt(index);
    buildLineItems();
}

// Calculated from the lines on each call and not stored, so there is no second figure to keep up
// to date.
Money InvoiceGenerationScreen::subtotal() const
{
    return invoiceSubtotal(m_form.lines);
}

// ---- Totals, notes, buttons ----------------------------------------------------------------

QWidget *InvoiceGenerationScreen::buildTotalsSection()
{
    auto *c = card(this, QStringLiteral("totalsCard"));
    auto *l = new QVBoxLayout(c);
    l->setContentsMargins(16, 12, 16, 12);
    l->addWidget(buildTotalRow(QStringLiteral("Subtotal:"), QStringLiteral("subtotalText"), false));
    auto *rule = new QFrame(c);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background:%1").arg(tone::grey300.css()));
    l->addWidget(rule);
    l->addWidget(buildTotalRow(QStringLiteral("Total Amount:"), QStringLiteral("totalText"), true));
    // Adding the rows to the card's layout has made them children of the card, so they can be
    // found by name here. The names must match those passed to buildTotalRow, or refreshTotals
    // would have no label to write to.
    m_subtotalLabel = c->findChild<QLabel *>(QStringLiteral("subtotalText"));
    m_totalLabel = c->findChild<QLabel *>(QStringLiteral("totalText"));
    return c;
}

// The value label gets `name` as its object name, which is how the caller finds it again. The zero
// is just a start value until refreshTotals runs.
QWidget *InvoiceGenerationScreen::buildTotalRow(const QString &caption, const QString &name,
                                                bool large)
{
    auto *w = new QWidget(this);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 2, 0, 2);
    const QString style =
        large ? QStringLiteral("font-size:%1px;font-weight:bold").arg(type::figure.px)
              : QStringLiteral("font-size:%1px").arg(type::body.px);
    row->addWidget(wrappedLabel(caption, w, style), 1);
    auto *value = wrappedLabel(QStringLiteral("$0.00"), w,
                               large ? style + QStringLiteral(";color:") + accent.name() : style);
    value->setObjectName(name);
    row->addWidget(value);
    return w;
}

// Both labels show the same sum, as nothing is added to or taken off the subtotal on this screen.
void InvoiceGenerationScreen::refreshTotals()
{
    const QString t = subtotal().display();
    m_subtotalLabel->setText(t);
    m_totalLabel->setText(t);
}

QWidget *InvoiceGenerationScreen::buildNotesSection()
{
    auto *c = card(this, QStringLiteral("notesCard"));
    auto *l = new QVBoxLayout(c);
    l->setContentsMargins(16, 12, 16, 12);
    l->addWidget(heading(QStringLiteral("Notes (Optional)"), c));
    m_notes = new QPlainTextEdit(c);
    m_notes->setObjectName(QStringLiteral("notesField"));
    // Room for about three lines of text plus 16 pixels for frame and margins: with a line spacing
    // of 17 that makes 67.
    m_notes->setFixedHeight(m_notes->fontMetrics().lineSpacing() * 3 + 16);
    // The form follows the field on every change, including the clear after a successful
    // generation, which empties m_form.notes as well.
    connect(m_notes, &QPlainTextEdit::textChanged, this,
            [this] { m_form.notes = m_notes->toPlainText(); });
    l->addWidget(m_notes);
    return c;
}

QWidget *InvoiceGenerationScreen::buildActionButtons()
{
    auto *w = new QWidget(this);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 4, 0, 4);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), w);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setMinimumHeight(42);
    connect(cancel, &QPushButton::clicked, this, [this] { finish(false); });
    row->addWidget(cancel, 1);
    m_generateButton = new QPushButton(w);
    m_generateButton->setObjectName(QStringLiteral("generateButton"));
    m_generateButton->setMinimumHeight(42);
    m_generateButton->setStyleSheet(
        QStringLiteral("QPushButton{background:%2;color:white;border-radius:%1px;font-weight:600}"
                       "QPushButton:disabled{background:%3}")
            .arg(radius::small)
            .arg(accent.name(), tone::generateDisabled.css()));
    connect(m_generateButton, &QPushButton::clicked, this, [this] { generateInvoices(); });
    // The button gets a layout of its own so that the spinner sits at its left edge beside the
    // text; the stretch keeps it there.
    auto *generateBox = new QHBoxLayout(m_generateButton);
    generateBox->setContentsMargins(12, 0, 0, 0);
    m_generateSpinner = new Spinner(Qt::white, 16, m_generateButton);
    generateBox->addWidget(m_generateSpinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
    generateBox->addStretch();
    row->addWidget(m_generateButton, 2);
    return w;
}

// Shows the state held in m_generating, so set the flag first and then call this. The label also
// depends on the mode, which is why setMode calls it too.
void InvoiceGenerationScreen::refreshGenerateButton()
{
    m_generateButton->setText(m_generating ? QStringLiteral("Generating...")
                                           : generateButtonLabel(m_form.mode));
    m_generateButton->setEnabled(!m_generating);
    m_generateSpinner->setVisible(m_generating);
}

// ---- Preview and generation ----------------------------------------------------------------

void InvoiceGenerationScreen::previewInvoice()
{
    // At least one line is all a preview asks for; the full validation is left to
    // generateInvoices, so an unfinished form can be looked at.
    if (m_form.lines.isEmpty()) {
        toast(QStringLiteral("Please add at least one line item"), ToastKind::Error);
        return;
    }
    // The namespace is written out because this method has the same name as the free function and
    // would hide it.
    if (Navigator *nav = navigator())
        nav->push(new InvoicePreviewScreen(
            korvane::previewInvoice(m_form, m_students, m_api.clock().now().date())));
}

// The arguments are taken by value: the coroutine waits for the dialog, and references could point
// to objects that are gone by then. Returns true only for the "Bill the Others" button.
QCoro::Task<bool> InvoiceGenerationScreen::askToBillTheOthers(QString why,
                                                              QList<AlreadyBilledStudent> billed)
{
    QPointer self(this);
    auto *dialog = new AlertDialog(QStringLiteral("Already Billed"),
                                   {QStringLiteral("Cancel"), QStringLiteral("Bill the Others")},
                                   this, std::pair{Glyph::Warning, QColor(tone::cautionBright)});
    dialog->setObjectName(QStringLiteral("alreadyBilledDialog"));
    dialog->addText(why);
    auto *list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("alreadyBilledList"));
    for (const AlreadyBilledStudent &b : billed)
        list->addItem(alreadyBilledLine(b));
    list->setMinimumWidth(360);
    list->setMaximumHeight(240);
    dialog->content()->addWidget(list);
    dialog->addText(QStringLiteral("They keep the invoice they have. Bill only the others?"));
    const QString pressed = co_await dialog->ask();
    // The dialog is a child of the page and is destroyed along with it, so in that case it must
    // not be touched here.
    if (!self)
        co_return false;
    dialog->deleteLater();
    // ask returns the text of the pressed button, so this string has to match the label given to
    // the dialog above.
    co_return pressed == QLatin1String("Bill the Others");
}

// Runs one attempt from validation to its outcome. It calls itself for "Retry" and "Bill the
// Others"; that works because m_generating is false again before either dialog opens.
QCoro::Task<void> InvoiceGenerationScreen::generateInvoices()
{
    if (m_generating)
        co_return;
    // Checked before anything is marked as running, so a refused form leaves the button usable and
    // no progress dialog behind.
    if (const auto problem = validateGenerationForm(m_form)) {
        toast(problem->message, problem->warning ? ToastKind::Warning : ToastKind::Error);
        co_return;
    }
    QPointer self(this);
    // Set before the first wait, so a second press meanwhile returns at the check above.
    m_generating = true;
    refreshGenerateButton();
    // A child of the page, so it goes when the page goes; it is touched after the wait only when
    // `self` still holds.
    auto *progress = new ProgressDialog(QStringLiteral("Generating Invoices...\n"
                                                       "Please wait while we create your invoices\n"
                                                       "This may take a few seconds..."),
                                        this);
    progress->setObjectName(QStringLiteral("generationProgress"));
    progress->open();

    // Pressing again or "Retry" after an unanswered attempt sends the same reference, so a
    // generation the server did make is answered, not made twice.
    const QJsonObject request = invoiceGenerationPayload(m_form, m_students, QString());
    // The reference is worked out from the payload with an empty reference in it. The payload has
    // to be built again afterwards, this time carrying the reference.
    m_clientRef = m_reference.referenceFor(QJsonDocument(request).toJson(QJsonDocument::Compact));
    const QJsonObject payload = invoiceGenerationPayload(m_form, m_students, m_clientRef);
    qCDebug(lcInvoices).noquote() << QStringLiteral("=== Invoice Generation Payload ===");
    qCDebug(lcInvoices).noquote()
        << QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Indented)).trimmed();
    qCDebug(lcInvoices).noquote() << QString(33, QLatin1Char('='));

    // A whole school may take long; one student or grade has a limit of its own.
    const bool limited = m_form.mode != GenerationMode::Bulk;
    ApiResult<QJsonObject> result = co_await m_api.generateInvoices(
        payload, limited ? m_timeLimit : std::chrono::milliseconds(0));
    // Replaces the error text in the result itself, so the log and the failure dialog further down
    // both show this wording.
    if (result.timedOut())
        result.error = QStringLiteral("Invoice generation timed out. The backend may be slow or "
                                      "not responding. Please check your backend server.");

    // If the page was closed meanwhile, the invoices are made all the same and there is nothing
    // left to update.
    if (result.ok()) {
        if (!self)
            co_return;
        m_generating = false;
        refreshGenerateButton();
        progress->finish();
        progress->deleteLater();
        toast(generationSuccessMessage(*result), ToastKind::Success, 3000);
        // The form is emptied and the reference forgotten, so a later run counts as a new request
        // and not as a repeat of this one. finish(true) comes last because it ends the page.
        m_form.lines.clear();
        m_form.studentId.reset();
        m_form.grade.reset();
        m_form.separateInvoices = false;
        m_notes->clear();
        m_clientRef.clear();
        m_reference.clear();
        finish(true);
        co_return;
    }

    // Only the widgets and members depend on the page. The result belongs to this coroutine, so
    // the failure is logged below even when the page is gone.
    if (self) {
        m_generating = false;
        refreshGenerateButton();
        progress->finish();
        progress->deleteLater();
    }
    qCWarning(lcInvoices).noquote() << QStringLiteral("=== Invoice Generation Error ===");
    qCWarning(lcInvoices).noquote() << QStringLiteral("Error: ") + result.error;
    qCWarning(lcInvoices).noquote() << QString(32, QLatin1Char('='));
    // Separates an answer with a status but no JSON object in its body from an attempt that has no
    // status at all.
    if (result.status != 0 && !result.answer.isObject())
        qCWarning(lcInvoices).noquote()
            << QStringLiteral("Error parsing backend response: the answer is not a JSON object");
    if (!self)
        co_return;
    // Permission to skip students counts for one attempt. The payload was built before this line,
    // so an attempt that had the permission has already sent it, and a retry starts without it.
    m_form.skipAlreadyBilled = false;

    // Both conditions are needed: a 409 that lists no students goes to the general failure dialog,
    // since there would be nobody to name in the question.
    if (const QList<AlreadyBilledStudent> billed = alreadyBilledStudents(result.answer);
        result.status == 409 && !billed.isEmpty()) {
        // The dialog is awaited first and `self` is checked after it, before the form is written.
        // Pressing Cancel ends the run without a further message.
        if (co_await askToBillTheOthers(result.error, billed) && self) {
            m_form.skipAlreadyBilled = true;
            co_await generateInvoices();
        }
        co_return;
    }

    // On the heap: the page (its parent) may be closed while the dialog waits.
    auto *dialog = new AlertDialog(QStringLiteral("Invoice Generation Failed"),
                                   {QStringLiteral("Close"), QStringLiteral("Retry")}, this,
                                   std::pair{Glyph::Error, red});
    dialog->setObjectName(QStringLiteral("generationFailedDialog"));
    // Takes the error text and the server's answer, so the message can draw on details that the
    // answer contains.
    dialog->addText(generationFailureMessage(result.error, result.answer));
    auto *rule = new QFrame(dialog);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color:%1").arg(tone::grey300.css()));
    dialog->content()->addWidget(rule);
    dialog->addText(QStringLiteral("Troubleshooting Tips:"), QStringLiteral("font-weight:bold"));
    dialog->addText(QStringLiteral("• Check if backend server is running\n"
                                   "• Check backend terminal for errors\n"
                                   "• Verify database connection\n"
                                   "• Try generating again"));
    const QString pressed = co_await dialog->ask();
    if (!self)
        co_return;
    dialog->deleteLater();
    // Starts over from validation with the form as it is now. Any other outcome of the dialog
    // leaves the page open with its entries kept.
    if (pressed == QLatin1String("Retry"))
        co_await generateInvoices();
}

} // namespace korvane
