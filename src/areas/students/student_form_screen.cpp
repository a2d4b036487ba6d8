/*
 * Builds and runs the form that the add and edit pages share, from laying out the fields to
 * sending the student and closing the page. Typed text lives in the widgets listed in m_fields,
 * while the date and gender live in m_input; input() joins the two for the checks and for the
 * request body. A subclass's save() has validate() and send() to work with: validate() fills the
 * error labels, and send() locks the buttons, awaits the answer, then either closes the page or
 * unlocks them. The coroutines check a QPointer after each wait, since the page may be destroyed
 * meanwhile.
 */
#include "student_form_screen.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "net/api_service.h"
#include "ui/app_bar.h"
#include "ui/form_combo_box.h"
#include "ui/glyphs.h"
#include "ui/navigator.h"
#include "ui/spinner.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QCoroSignal>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace korvane {

namespace {

struct Row {
    StudentField field;
    const char *addLabel;
    const char *editLabel;
    int lines; // 0: one-line field
    const char *objectName;
};

// The order here is the order on the page. The constructor lays out the first three entries, then
// the date and gender pair, then the rest, and gives the first entry the focus; moving or
// inserting an entry near the top changes what comes before the pair.
constexpr Row textRows[] = {
    {StudentField::Surname, "Surname", "Surname *", 0, "surnameField"},
    {StudentField::Name, "Name", "Name *", 0, "nameField"},
    {StudentField::Grade, "Grade", "Grade *", 0, "gradeField"},
    {StudentField::BirthCertificateNumber, "Birth certificate number", "Birth certificate number",
     0, "birthCertificateField"},
    {StudentField::ContactName, "Contact name", "Contact name", 0, "contactNameField"},
    {StudentField::PhoneNumber, "Phone number", "Phone number", 0, "phoneNumberField"},
    {StudentField::Address, "Address", "Address", 3, "addressField"},
    {StudentField::Religion, "Religion", "Religion", 0, "religionField"},
    {StudentField::SportHouse, "Sport house", "Sport house", 0, "sportHouseField"},
    {StudentField::ResidentialAddress, "Residential address", "Residential address", 2,
     "residentialAddressField"},
};

QString fieldText(QWidget *w)
{
    if (auto *line = qobject_cast<QLineEdit *>(w))
        return line->text();
    if (auto *text = qobject_cast<QPlainTextEdit *>(w))
        return text->toPlainText();
    return {};
}

void setFieldText(QWidget *w, const QString &value)
{
    if (auto *line = qobject_cast<QLineEdit *>(w))
        line->setText(value);
    else if (auto *text = qobject_cast<QPlainTextEdit *>(w))
        text->setPlainText(value);
}

} // namespace

StudentFormScreen::StudentFormScreen(ApiService &api, StudentFormKind kind, const QString &title,
                                     const QString &saveText, Reload reload, QWidget *parent)
    : Page(title, parent), m_api(api), m_kind(kind), m_reload(std::move(reload)),
      m_saveText(saveText)
{
    // The single-value arg calls fill %1 to %6 one after another, and the last call fills %7 to
    // %13 together, so a new placeholder must fit that order. A focused field's border grows from
    // 1 to 2 px while its padding shrinks by 1: 1 + 12 and 2 + 11 both put the text 13 px from the
    // side, so it does not jump.
    setStyleSheet(
        QStringLiteral(
            "QWidget#studentFormBody { background: %7; }"
            "QLabel[floatingLabel=\"true\"] { color: %8; font-size: %1px; font-weight: 600;"
            " padding-left: 4px; }"
            "QLabel[fieldError=\"true\"] { color: %9; font-size: %2px; padding-left: 4px; }"
            "QLineEdit, QPlainTextEdit, QComboBox, QPushButton#dateOfBirthField { background: %10;"
            " border: 1px solid transparent; border-radius: %3px; padding: 10px 12px; font-size: "
            "15px;"
            " color: %11; text-align: left; }"
            "QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border: 2px solid %12;"
            " background: white; padding: 9px 11px; }"
            "QComboBox::drop-down { border: none; width: 28px; }"
            "QPushButton#saveStudentButton { background: %12; color: white; border: none;"
            " border-radius: %4px; font-size: %5px; font-weight: 600; }"
            "QPushButton#saveStudentButton:disabled { background: rgba(0, 122, 255, 128); }"
            "QPushButton#cancelStudentButton { background: transparent; border: none; color: %12;"
            " font-size: %6px; font-weight: 600; padding: 8px; }"
            "QPushButton#cancelStudentButton:disabled { color: %13; }")
            .arg(type::caption.px)
            .arg(type::caption.px)
            .arg(radius::band)
            .arg(radius::band)
            .arg(type::subheading.px)
            .arg(type::button.px)
            .arg(tone::pageWash.css(), tone::subtle.css(), tone::error.css(), tone::fieldWash.css(),
                 tone::ink.css(), tone::action.css(), tone::faint.css()));

    auto *bar = new AppBar(title, this);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("studentFormBody"));
    scroll->setWidget(body);

    auto *form = new QWidget(body);
    form->setMaximumWidth(720);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    const bool add = kind == StudentFormKind::Add;
    // Wraps a field with its label above and a hidden error label below, and files the error label
    // under the field's key for validate(). The field needs its object name before this call,
    // because the error label's name is made from it. The caller must add the returned layout to a
    // parent layout.
    auto labelled = [&](const QString &text, QWidget *field, StudentField key) {
        auto *box = new QVBoxLayout;
        box->setSpacing(4);
        auto *label = new QLabel(text, form);
        label->setProperty("floatingLabel", true);
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(field);
        // The star marks a required field for the eye; a screen reader hears "required".
        QString name = text;
        if (name.endsWith(QLatin1String(" *")))
            name = name.chopped(2) + QStringLiteral(", required");
        field->setAccessibleName(name);
        auto *error = new QLabel(form);
        error->setObjectName(field->objectName() + QStringLiteral("Error"));
        error->setProperty("fieldError", true);
        error->setTextFormat(Qt::PlainText);
        error->hide();
        m_errorLabels.insert(key, error);
        box->addWidget(label);
        box->addWidget(field);
        box->addWidget(error);
        box->addSpacing(8);
        return box;
    };
    auto textField = [&](const Row &row) -> QWidget * {
        QWidget *w = nullptr;
        if (row.lines == 0) {
            auto *line = new QLineEdit(form);
            line->setMinimumHeight(44);
            if (row.field == StudentField::PhoneNumber)
                line->setInputMethodHints(Qt::ImhDialableCharactersOnly);
            w = line;
        } else {
            auto *text = new QPlainTextEdit(form);
            text->setTabChangesFocus(true);
            const int lineHeight = text->fontMetrics().lineSpacing();
            // The height is a whole number of text lines plus 28 px: 3 lines at a spacing of 18 px
            // give 82 px. The style sheet's padding and border take 22 of the 28.
            text->setFixedHeight(row.lines * lineHeight + 28);
            w = text;
        }
        w->setObjectName(QLatin1String(row.objectName));
        m_fields.insert(row.field, w);
        return w;
    };
    auto addTextRow = [&](const Row &row) {
        QWidget *w = textField(row);
        column->addLayout(
            labelled(QLatin1String(add ? row.addLabel : row.editLabel), w, row.field));
    };

    for (int i = 0; i < 3; ++i)
        addTextRow(textRows[i]);
    setFirstFocus(m_fields.value(textRows[0].field));

    // Row 4: date of birth (picked, not typed) and gender.
    m_dateButton = new QPushButton(form);
    m_dateButton->setObjectName(QStringLiteral("dateOfBirthField"));
    m_dateButton->setMinimumHeight(44);
    m_dateButton->setIcon(glyphIcon(Glyph::Calendar, QColor(tone::muted), 18));
    m_dateButton->setCursor(Qt::PointingHandCursor);
    connect(m_dateButton, &QPushButton::clicked, this, [this] { chooseDateOfBirth(); });
    m_gender = new FormComboBox(form);
    m_gender->setObjectName(QStringLiteral("genderField"));
    m_gender->setMinimumHeight(44);
    m_gender->addItems(studentGenderChoices());
    m_gender->setPlaceholderText(QStringLiteral("Select gender"));
    // Adding items can select the first one, so the choice is cleared. This happens before the
    // signal is connected, which leaves m_input.gender untouched.
    m_gender->setCurrentIndex(-1);
    // The plain choices carry no item data, so their text is the value. The entry that fill() adds
    // for an unlisted gender carries the stored value as data, so "X (as stored)" on screen still
    // goes out as "X". No selection gives an empty string.
    connect(m_gender, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_input.gender = i < 0                             ? QString()
                         : m_gender->itemData(i).isValid() ? m_gender->itemData(i).toString()
                                                           : m_gender->itemText(i);
    });
    auto *pair = new QHBoxLayout;
    pair->setSpacing(12);
    pair->addLayout(
        labelled(QStringLiteral("Date of birth"), m_dateButton, StudentField::DateOfBirth), 1);
    pair->addLayout(labelled(QStringLiteral("Gender"), m_gender, StudentField::Gender), 1);
    column->addLayout(pair);

    for (int i = 3; i < int(std::size(textRows)); ++i)
        addTextRow(textRows[i]);

    m_saveButton = new QPushButton(saveText, form);
    m_saveButton->setObjectName(QStringLiteral("saveStudentButton"));
    m_saveButton->setMinimumHeight(50);
    m_saveButton->setCursor(Qt::PointingHandCursor);
    m_spinner = new Spinner(Qt::white, 22, m_saveButton);
    m_spinner->setObjectName(QStringLiteral("saveStudentSpinner"));
    m_spinner->hide();
    auto *spinnerRow = new QHBoxLayout(m_saveButton);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { save(); });

    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), form);
    m_cancelButton->setObjectName(QStringLiteral("cancelStudentButton"));
    m_cancelButton->setCursor(Qt::PointingHandCursor);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { finish(false); });

    column->addSpacing(8);
    column->addWidget(m_saveButton);
    column->addWidget(m_cancelButton, 0, Qt::AlignHCenter);

    // The form's stretch of 100 gives it nearly the full width until it meets its 720 px limit,
    // after which the side stretches share what is left. In a body 1000 px wide, 952 px remain
    // inside the margins, so the form gets 720 and each side 116.
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(24, 20, 24, 28);
    centre->addStretch(1);
    centre->addWidget(form, 100);
    centre->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll, 1);
    refreshDateField();
}

// Puts a record into the form. Text goes straight to the widgets and a key without a widget is
// skipped; m_input takes only the dates and the gender, since input() reads the text back from the
// widgets.
void StudentFormScreen::fill(const StudentFormInput &input)
{
    for (auto it = input.text.cbegin(); it != input.text.cend(); ++it) {
        if (QWidget *w = m_fields.value(it.key()))
            setFieldText(w, it.value());
    }
    m_input.dateOfBirth = input.dateOfBirth;
    m_input.keptDateOfBirth = input.keptDateOfBirth;
    const int known = studentGenderChoices().indexOf(input.gender);
    if (known >= 0) {
        m_gender->setCurrentIndex(known);
    } else if (!input.gender.isEmpty()) {
        // A gender from elsewhere is shown as it is stored and kept unless another is chosen.
        m_gender->addItem(input.gender + QStringLiteral(" (as stored)"), input.gender);
        m_gender->setCurrentIndex(m_gender->count() - 1);
    }
    // Set after the combo box has run its handler, so the record's own value stands even when the
    // index did not change and no signal came.
    m_input.gender = input.gender;
    refreshDateField();
}

StudentFormInput StudentFormScreen::input() const
{
    StudentFormInput in = m_input;
    for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it)
        in.text.insert(it.key(), fieldText(it.value()));
    return in;
}

// A picked date replaces the kept text for good. Passing no date leaves the kept text alone, and
// the button falls back to it.
void StudentFormScreen::setDateOfBirth(std::optional<QDate> date)
{
    m_input.dateOfBirth = date;
    if (date)
        m_input.keptDateOfBirth.reset();
    refreshDateField();
}

void StudentFormScreen::refreshDateField()
{
    if (m_input.dateOfBirth)
        m_dateButton->setText(m_input.dateOfBirth->toString(QStringLiteral("yyyy-MM-dd")));
    else if (m_input.keptDateOfBirth)
        m_dateButton->setText(*m_input.keptDateOfBirth + QStringLiteral(" (as stored)"));
    else
        m_dateButton->setText(QStringLiteral("Select date"));
}

// The click handler drops the returned task; the coroutine has already started and runs on by
// itself. The dialog is opened without a nested event loop, and the wait ends on its finished
// signal.
QCoro::Task<void> StudentFormScreen::chooseDateOfBirth()
{
    const QDate today = m_api.clock().now().date();
    // The add page always starts ten years back; the edit page at its chosen date.
    const QDate start = pickerStartDate(
        m_kind == StudentFormKind::Edit ? m_input.dateOfBirth : std::nullopt, today);
    QPointer<QDialog> dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("birthDatePicker"));
    dialog->setWindowTitle(QStringLiteral("Date of birth"));
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("birthDateCalendar"));
    calendar->setDateRange(earliestBirthDate(), today);
    calendar->setSelectedDate(start);
    calendar->setGridVisible(false);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(calendar);
    layout->addWidget(buttons);
    QPointer<StudentFormScreen> self(this);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog is a child of the page, and calendar a child of the dialog, so both pointers must
    // be checked before m_input or calendar is touched.
    if (!self || !dialog)
        co_return;
    if (result == QDialog::Accepted)
        setDateOfBirth(calendar->selectedDate());
    dialog->deleteLater();
}

bool StudentFormScreen::validate()
{
    m_errors = validateStudentForm(m_kind, input());
    // Every label is rewritten, not just those with a message, so a field put right since the last
    // attempt loses its old message.
    for (auto it = m_errorLabels.cbegin(); it != m_errorLabels.cend(); ++it) {
        const QString message = m_errors.value(it.key());
        it.value()->setText(message);
        it.value()->setVisible(!message.isEmpty());
    }
    return m_errors.isEmpty();
}

void StudentFormScreen::setSaving(bool saving)
{
    m_saving = saving;
    m_saveButton->setEnabled(!saving);
    m_cancelButton->setEnabled(!saving);
    m_saveButton->setText(saving ? QString() : m_saveText);
    m_spinner->setVisible(saving);
}

// The arguments are taken by value because the coroutine uses them after the caller's own copies
// may be gone. Anything but "PUT" is sent as a POST.
QCoro::Task<void> StudentFormScreen::send(QByteArray method, QString path, Outcome outcome)
{
    setSaving(true);
    // Built before the wait, so the request holds what the fields held when sending began.
    const QJsonObject body = studentFormBody(input());
    QPointer<StudentFormScreen> self(this);
    PlainResponse r;
    if (method == "PUT")
        r = co_await m_api.put(path, body);
    else
        r = co_await m_api.post(path, body);
    if (!self)
        co_return;
    // Fetched before finish(true), so the toast needs nothing from a page that is closing.
    Navigator *nav = navigator();
    // Any 2xx means the server stored the student; calling it a failure invites a second,
    // duplicate add.
    if (r.transportError.isEmpty() && r.status >= 200 && r.status < 300) {
        if (m_reload)
            m_reload();
        finish(true);
        if (nav)
            nav->showToast(outcome.successText, outcome.successKind, outcome.successMs);
        co_return;
    }
    if (nav) {
        // A transport error has no status worth showing, so its own text follows the prefix.
        // Otherwise a status of 409 gives the failure prefix followed by " (409)".
        if (!r.transportError.isEmpty())
            nav->showToast(outcome.errorPrefix + r.transportError, ToastKind::Error, 4000);
        else
            nav->showToast(QStringLiteral("%1 (%2)").arg(outcome.failurePrefix).arg(r.status),
                           ToastKind::Error, outcome.failureMs);
    }
    // Only a failed save comes here: the buttons work again and the fields keep their text for
    // another try. A successful one leaves them disabled while the page closes.
    setSaving(false);
}

} // namespace korvane
