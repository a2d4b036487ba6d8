/*
 * Takes a fee payment at the desk: the clerk picks a student, ticks fee types, enters amounts,
 * chooses currency and method, and saves. StudentPickerSheet hands the student to AddReceiptScreen
 * by signal, and after an accepted save ReceiptSummaryDialog shows and prints the receipts. The
 * screen's state is m_form: syncFromWidgets() reads the widgets into it, followTender() matches
 * dollars with foreign money, and refresh() writes it back. While refresh() writes, m_updating
 * keeps the widgets' signals from being taken for the clerk's typing. Loading and saving are
 * coroutines that check a QPointer after a wait, because the page may have gone meanwhile.
 */
#include "add_receipt_screen.h"

#include "core/day_close.h"
#include "ui/field_icons.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "areas/receipts/receipt_pdf.h"
#include "core/entry_dates.h"
#include "core/json_util.h"
#include "core/log.h"
#include "core/student_rules.h"
#include "net/api_service.h"
#include "net/auth_service.h"
#include "store/payment_service.h"
#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/form_combo_box.h"
#include "ui/icons.h"
#include "ui/letterhead_check.h"
#include "ui/list_page.h"
#include "ui/plain_label.h"
#include "ui/spinner.h"
#include "ui/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoroSignal>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace korvane {

namespace {

QFrame *card(QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QStringLiteral("formCard"));
    role::setRole(f, role::card);
    return f;
}

QLabel *sectionTitle(const QString &text, QWidget *parent)
{
    return plainLabel(text, parent,
                      type::subheading.css() +
                          QStringLiteral(" color: %1; margin-top: 8px;").arg(tone::brand.css()));
}

// The code with its underscores as spaces, so "SPORTS_LEVY" reads "SPORTS LEVY".
// QString::replace() changes the string in place, hence the copy.
QString codeLabel(const QString &code)
{
    return QString(code).replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString studentName(const QJsonObject &s)
{
    return studentFullName(s, GivenName::FirstNameFirst);
}

QString studentLine(const QJsonObject &s)
{
    return QStringLiteral("Grade ") + jsonText(s.value(QLatin1String("grade"))) +
           QStringLiteral(" • ID: ") + jsonText(s.value(QLatin1String("id")));
}

// Surname's letter first, then the given name's, in capitals: surname "Moyo" with given name
// "Tariro" gives "MT". A missing name adds nothing, so the result may be one letter or empty.
QString initialsOf(const QJsonObject &s)
{
    QString out;
    const QString surname = jsonText(s.value(QLatin1String("surname")));
    const QString given = studentGivenName(s, GivenName::FirstNameFirst);
    if (!surname.isEmpty())
        out += surname.left(1).toUpper();
    if (!given.isEmpty())
        out += given.left(1).toUpper();
    return out;
}

// StudentPickerSheet::refilter() stores under these roles what PickerRowDelegate::paint() reads,
// so both sides must use the same pair. They start above Qt::UserRole to stay clear of the roles
// Qt itself uses.
constexpr int pickerLineRole = Qt::UserRole + 1;
constexpr int pickerInitialsRole = Qt::UserRole + 2;

// A picker row: the initials badge, the name and "Grade 4 • ID: 12".
class PickerRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Lets the style draw the row's panel, with its selection and hover, then draws the badge and
    // the two lines of text by hand. All of it comes from the item's data, so a row needs no
    // widget of its own.
    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem panel = option;
        initStyleOption(&panel, index);
        panel.text.clear();
        const QWidget *view = option.widget;
        QStyle *style = view ? view->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, p, view);
        // The view uses the same painter for the rows that follow, so the pen, brush, font and
        // antialiasing set below have to be undone by the restore() at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect row = option.rect.adjusted(8, 6, -8, -6);
        constexpr int badge = 36;
        // The extra pixel makes up for QRect::center() rounding down. In a 56 pixel item starting
        // at 0, the inner row covers 6 to 49 and its centre is 27, so the badge covers 10 to 45
        // with 4 pixels free on both sides.
        const QRect circle(row.left(), row.center().y() - badge / 2 + 1, badge, badge);
        p->setPen(Qt::NoPen);
        p->setBrush(tone::badgeWash.color());
        p->drawEllipse(circle);
        QFont bold = option.font;
        bold.setBold(true);
        p->setFont(bold);
        p->setPen(tone::brand.color());
        p->drawText(circle, Qt::AlignCenter, index.data(pickerInitialsRole).toString());

        // QRect::right() is the last pixel inside the badge, so adding 7 leaves a gap of 6: a
        // badge covering 8 to 43 puts the text at 50.
        const int left = circle.right() + 7;
        const QRect text(left, row.top(), row.right() - left, row.height());
        QFont name = option.font;
        name.setWeight(QFont::DemiBold);
        const QFontMetrics nameMetrics(name), lineMetrics(option.font);
        // Centres the two lines as one block. With 44 pixels of height and lines of 17 and 16, the
        // spare 11 is halved to 5 and the name starts 5 pixels below the top of the row.
        const int top =
            text.top() + (text.height() - nameMetrics.height() - lineMetrics.height()) / 2;
        // A selected row has the highlight behind it, so both lines change to the palette's
        // highlighted text colour in place of the normal and muted ones.
        const bool selected = option.state & QStyle::State_Selected;
        p->setFont(name);
        p->setPen(selected ? option.palette.highlightedText().color()
                           : option.palette.text().color());
        p->drawText(QRect(text.left(), top, text.width(), nameMetrics.height()), Qt::AlignLeft,
                    nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                           text.width()));
        p->setFont(option.font);
        p->setPen(selected ? option.palette.highlightedText().color() : tone::muted.color());
        p->drawText(
            QRect(text.left(), top + nameMetrics.height(), text.width(), lineMetrics.height()),
            Qt::AlignLeft,
            lineMetrics.elidedText(index.data(pickerLineRole).toString(), Qt::ElideRight,
                                   text.width()));
        p->restore();
    }
};

} // namespace

// ---- StudentPickerSheet ----------------------------------------------------------------

StudentPickerSheet::StudentPickerSheet(QWidget *parent)
    : QFrame(parent), m_search(new QLineEdit(this)), m_list(new QListWidget(this)),
      m_empty(plainLabel(QStringLiteral("No students found"), this,
                         QStringLiteral("color: %2; font-size: %1px;")
                             .arg(type::button.px)
                             .arg(tone::muted.css())))
{
    // The stylesheet below selects by this name, which keeps the sheet's border and rounded
    // corners off the labels inside it, since QLabel is a QFrame too.
    setObjectName(QStringLiteral("studentPicker"));
    setStyleSheet(QStringLiteral("QFrame#studentPicker { background: white;"
                                 " border-top-left-radius: %1px; border-top-right-radius: %2px;"
                                 " border: 1px solid %3; }")
                      .arg(radius::sheet)
                      .arg(radius::sheet)
                      .arg(tone::fieldLine.css()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto *head = new QHBoxLayout;
    auto *title = plainLabel(QStringLiteral("Select Student"), this);
    title->setProperty("heading", true);
    head->addWidget(title, 1);
    auto *closeButton = new QPushButton(QStringLiteral("✕"), this);
    closeButton->setObjectName(QStringLiteral("pickerClose"));
    closeButton->setFlat(true);
    closeButton->setToolTip(QStringLiteral("Close"));
    closeButton->setAccessibleName(QStringLiteral("Close"));
    head->addWidget(closeButton);
    layout->addLayout(head);
    m_search->setObjectName(QStringLiteral("pickerSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search by name, grade, or ID..."));
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(QStringLiteral("Search students"));
    nameFieldIcons(m_search, QStringLiteral("Search"));
    layout->addWidget(m_search);
    m_list->setObjectName(QStringLiteral("pickerList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(3);
    // Spares the view from measuring each item when the list is long. It holds because refilter()
    // gives the items one and the same size hint.
    m_list->setUniformItemSizes(true);
    // A view does not take ownership of its delegate, so the list is made its parent and frees it.
    m_list->setItemDelegate(new PickerRowDelegate(m_list));
    layout->addWidget(m_list, 1);
    m_empty->setObjectName(QStringLiteral("pickerEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    // The list and this label have the same stretch and refilter() shows one of the two, so the
    // message fills the room the rows would have had.
    layout->addWidget(m_empty, 1);
    // A child widget would otherwise appear together with its parent. The sheet waits for open().
    hide();

    connect(closeButton, &QPushButton::clicked, this, &StudentPickerSheet::close);
    connect(m_search, &QLineEdit::textChanged, this, &StudentPickerSheet::refilter);
    // Enter in the search field picks the highlighted row, or the first when none is current. With
    // nothing found, pickRow() turns the row down and the sheet stays open.
    connect(m_search, &QLineEdit::returnPressed, this,
            [this] { pickRow(m_list->currentRow() < 0 ? 0 : m_list->currentRow()); });
    connect(m_list, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { pickRow(m_list->row(item)); });
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { pickRow(m_list->row(item)); });
    // Both widgets can hold the focus and would receive Escape and the arrow keys themselves, so
    // the sheet watches the two of them in eventFilter().
    m_search->installEventFilter(this);
    m_list->installEventFilter(this);
}

// Returns positions in `students`, not the students themselves. refilter() keeps them in m_shown
// to find its way from a row back to the record.
QList<int> StudentPickerSheet::filteredStudents(const QJsonArray &students, const QString &search)
{
    return rankPickerStudents(students, search);
}

// Starts from an empty search each time. The sheet is placed before it is shown, and raised
// because it lies over the form's own widgets instead of having a place in their layout.
void StudentPickerSheet::open(const QJsonArray &students, const QString &whyEmpty)
{
    m_search->clear();
    setStudents(students, whyEmpty);
    place();
    show();
    raise();
    m_search->setFocus();
}

// Replaces the students but keeps what is typed in the search, so a list that arrives while the
// sheet is open is narrowed at once by the same words.
void StudentPickerSheet::setStudents(const QJsonArray &students, const QString &whyEmpty)
{
    m_students = students;
    m_whyEmpty = whyEmpty;
    refilter();
}

// Hides the sheet, which stays alive for the next open(). The focus goes to the parent so that
// typing does not stay with a hidden field.
void StudentPickerSheet::close()
{
    hide();
    if (parentWidget())
        parentWidget()->setFocus();
}

// Covers the lower eight tenths of the parent at full width: in a parent 700 high the sheet is 560
// high and starts at 140. AddReceiptScreen::resizeEvent() works out the same rectangle, so the two
// must change together.
void StudentPickerSheet::place()
{
    if (!parentWidget())
        return;
    const QRect r = parentWidget()->rect();
    const int h = r.height() * 8 / 10;
    setGeometry(0, r.height() - h, r.width(), h);
}

// Rebuilds m_shown and the rows in step: row n of the list is m_students.at(m_shown.at(n)).
// pickRow() depends on that, so neither the students nor the rows may change without the other.
void StudentPickerSheet::refilter()
{
    m_shown = filteredStudents(m_students, m_search->text());
    // Items painted by the delegate, not a widget per student: a school of thousands opens
    // and narrows as fast as the keys are typed.
    m_list->clear();
    for (int index : std::as_const(m_shown)) {
        const QJsonObject s = m_students.at(index).toObject();
        auto *item = new QListWidgetItem(studentName(s));
        item->setData(pickerLineRole, studentLine(s));
        item->setData(pickerInitialsRole, initialsOf(s));
        item->setSizeHint(QSize(0, 56));
        // A screen reader reads the item's own text: name, grade and ID.
        item->setData(Qt::AccessibleTextRole,
                      QStringLiteral("%1, Grade %2, ID %3")
                          .arg(studentName(s), jsonText(s.value(QLatin1String("grade"))),
                               jsonText(s.value(QLatin1String("id")))));
        m_list->addItem(item);
    }
    // The first match becomes current, so typing and pressing Enter is enough to pick it.
    if (!m_shown.isEmpty())
        m_list->setCurrentRow(0);
    m_list->setVisible(!m_shown.isEmpty());
    // The reason given by the caller is shown only when there are no students at all. When there
    // are some and the search matches none, the message is the plain one.
    m_empty->setText(m_students.isEmpty() && !m_whyEmpty.isEmpty()
                         ? m_whyEmpty
                         : QStringLiteral("No students found"));
    m_empty->setVisible(m_shown.isEmpty());
}

// The one way to a choice, for Enter, click and activation alike. A row outside the shown ones is
// ignored, which covers Enter on an empty result.
void StudentPickerSheet::pickRow(int row)
{
    if (row < 0 || row >= m_shown.size())
        return;
    const QJsonObject s = m_students.at(m_shown.at(row)).toObject();
    // Closing moves the focus to the parent, so it comes before the signal:
    // AddReceiptScreen::pickStudent() then puts the focus on the first fee type, and that has to
    // be the last word.
    close();
    emit studentPicked(s);
}

// Escape closes the sheet from the search field as well as from the list. Returning true keeps the
// key from going further; other keys pass on to their widget.
bool StudentPickerSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            return true;
        }
        // Up and Down move the highlighted row while the focus stays in the search field, so the
        // clerk can go on typing. In the list itself the arrows keep their usual work.
        if (watched == m_search && (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up)) {
            const int step = key->key() == Qt::Key_Down ? 1 : -1;
            const int row = std::clamp(m_list->currentRow() + step, 0, int(m_list->count()) - 1);
            m_list->setCurrentRow(row);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// ---- ReceiptSummaryDialog --------------------------------------------------------------

namespace {
// A receipt without a number is shown by its ID, and one with neither gives an empty text, which
// the dialog leaves out of its list of numbers.
QString receiptNumberOf(const QJsonObject &receipt)
{
    const QString number = jsonText(receipt.value(QLatin1String("receipt_number")));
    return number.isEmpty() ? jsonText(receipt.value(QLatin1String("id"))) : number;
}
} // namespace

ReceiptSummaryDialog::ReceiptSummaryDialog(const QJsonObject &student,
                                           const QList<QJsonObject> &receipts, Clock clock,
                                           QWidget *parent)
    : QDialog(parent), m_receipts(receipts), m_clock(std::move(clock))
{
    // The dialog is built once from the receipts passed in and is not updated afterwards. They are
    // also kept in m_receipts, for printing.
    setObjectName(QStringLiteral("receiptSummaryDialog"));
    setWindowTitle(QStringLiteral("Receipt Created"));
    setModal(true);
    setMinimumWidth(360);
    auto *layout = new QVBoxLayout(this);
    auto *check = new QLabel(this);
    check->setPixmap(paintIcon(IconKind::Check, QColor(tone::positiveMark), 48));
    layout->addWidget(check, 0, Qt::AlignCenter);
    auto *title = plainLabel(QStringLiteral("Receipt Created"), this);
    title->setProperty("heading", true);
    layout->addWidget(title, 0, Qt::AlignCenter);
    QStringList numbers;
    for (const QJsonObject &r : receipts) {
        const QString number = receiptNumberOf(r);
        if (!number.isEmpty())
            numbers << number;
    }
    if (!numbers.isEmpty()) {
        auto *numberLabel = plainLabel((numbers.size() == 1 ? QStringLiteral("Receipt No. ")
                                                            : QStringLiteral("Receipt Nos. ")) +
                                           numbers.join(QStringLiteral(", ")),
                                       this, QStringLiteral("font-weight: 700;"));
        numberLabel->setObjectName(QStringLiteral("summaryNumbers"));
        // Lets the clerk select the number and copy it.
        numberLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(numberLabel, 0, Qt::AlignCenter);
    }
    // The clerk had closed the day: the server filed the payment on their next open day.
    for (const QJsonObject &r : receipts) {
        // Today's date stands for the day the payment was taken; a receipt that
        // dayFiledAfterClose() finds filed on another day brings up the note.
        const QDate takenOn = m_clock.now().date();
        if (const auto filed = dayFiledAfterClose(r, takenOn)) {
            auto *moved =
                plainLabel(filedAfterCloseText(takenOn, *filed), this,
                           QStringLiteral("color: %1; font-weight: 600;").arg(tone::caution.css()));
            moved->setObjectName(QStringLiteral("summaryFiledLater"));
            moved->setWordWrap(true);
            layout->addWidget(moved);
            // One note is enough for the payment, so the search ends at the first receipt that was
            // moved.
            break;
        }
    }
    auto *box = new QFrame(this);
    box->setStyleSheet(QStringLiteral("background: %2; border-radius: %1px;")
                           .arg(radius::tile)
                           .arg(tone::wash.css()));
    auto *bl = new QVBoxLayout(box);
    bl->addWidget(plainLabel(studentName(student), box, QStringLiteral("font-weight: 700;")));
    bl->addWidget(
        plainLabel(QStringLiteral("Grade ") + jsonText(student.value(QLatin1String("grade"))), box,
                   role::subtleText));
    layout->addWidget(box);
    layout->addWidget(
        plainLabel(QStringLiteral("Fee Details:"), this, QStringLiteral("font-weight: 600;")));
    // The lines and the total are summed from the receipts passed in, not from the form, so the
    // dialog shows what was recorded.
    const PaymentSummary summary = paymentSummary(receipts);
    for (const PaymentLine &l : summary.lines) {
        auto *row = new QHBoxLayout;
        row->addWidget(plainLabel(codeLabel(l.type), this), 1);
        row->addWidget(plainLabel(l.amount.display(), this));
        layout->addLayout(row);
    }
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    layout->addWidget(rule);
    auto *totalRow = new QHBoxLayout;
    totalRow->addWidget(
        plainLabel(QStringLiteral("Total Payment:"), this, QStringLiteral("font-weight: 700;")), 1);
    auto *totalLabel =
        plainLabel(summary.total.display(), this, QStringLiteral("font-weight: 700;"));
    totalLabel->setObjectName(QStringLiteral("summaryTotal"));
    totalRow->addWidget(totalLabel);
    layout->addLayout(totalRow);
    // Each receipt that has a tender line gets its own, under the total; the others add no row.
    for (const QJsonObject &r : receipts) {
        if (const QString tender = receiptTenderLine(r); !tender.isEmpty()) {
            auto *tenderLabel = plainLabel(tender, this, QStringLiteral("font-weight: 600;"));
            tenderLabel->setObjectName(QStringLiteral("summaryTender"));
            layout->addWidget(tenderLabel, 0, Qt::AlignRight);
        }
    }
    auto *buttons = new QHBoxLayout;
    auto *preview = new QPushButton(QStringLiteral("Print Preview"), this);
    preview->setObjectName(QStringLiteral("summaryPreview"));
    preview->setProperty("secondary", true);
    preview->setAutoDefault(false);
    buttons->addWidget(preview, 1);
    auto *print = new QPushButton(QStringLiteral("Print"), this);
    print->setObjectName(QStringLiteral("summaryPrint"));
    print->setProperty("secondary", true);
    // Enter is "Done" wherever the focus is; printing has its own key.
    print->setAutoDefault(false);
    print->setToolTip(
        QStringLiteral("Print (%1)")
            .arg(QKeySequence(QKeySequence::Print).toString(QKeySequence::NativeText)));
    auto *printKey = new QShortcut(QKeySequence::Print, this);
    // The shortcut clicks the button, so key and mouse take the same path to openPrintDialog().
    connect(printKey, &QShortcut::activated, print, &QPushButton::click);
    buttons->addWidget(print, 1);
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("summaryDone"));
    done->setProperty("primary", true);
    done->setDefault(true);
    done->setFocus();
    buttons->addWidget(done, 1);
    layout->addLayout(buttons);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(print, &QPushButton::clicked, this, &ReceiptSummaryDialog::openPrintDialog);
    // The job gives the title and file name, and the callback does the drawing. Preview and
    // printing share printTo(), so they show the same pages.
    connect(preview, &QPushButton::clicked, this, [this] {
        askToPreview(this, printJob(), [this](QPrinter &printer) { printTo(printer); });
    });
}

// Draws all the receipts of the payment, in their order, and passes on whether the painting
// succeeded. The time given is that of the printing, not of the payment.
bool ReceiptSummaryDialog::printTo(QPrinter &printer) const
{
    // One print job: a painter begun again on a printer would start its output anew.
    QList<ReceiptDocument> docs;
    for (const QJsonObject &r : m_receipts)
        docs.append(receiptDocument(r));
    return paintReceipts(printer, docs, m_clock.now());
}

// Names the job by title and by PDF file name. With three receipts, the first numbered 101, the
// title is "Receipt 101 and 2 more"; the file name is made from the first receipt and the current
// time.
PrintJob ReceiptSummaryDialog::printJob() const
{
    // One receipt names the job after itself; several, after the first and their count.
    const QJsonObject first = m_receipts.value(0);
    QString title = QStringLiteral("Receipt ") + receiptDocument(first).number;
    if (m_receipts.size() > 1)
        title += QStringLiteral(" and %1 more").arg(m_receipts.size() - 1);
    return {title, receiptPdfFileName(first, m_clock.nowMs())};
}

// The drawing is handed over as a callback, to be run once there is a printer to draw on. A
// failure is told by a toast on the page that owns the dialog; with a parent that is no Page there
// is nowhere to show it.
void ReceiptSummaryDialog::openPrintDialog()
{
    printWithLetterhead(this, printJob(), [this](QPrinter &printer) {
        if (!printTo(printer)) {
            if (auto *page = qobject_cast<Page *>(parentWidget()))
                page->showToast(QStringLiteral("Error printing PDF: the printer could not be used"),
                                ToastKind::Error);
        }
    });
}

void ReceiptSummaryDialog::keyPressEvent(QKeyEvent *event)
{
    // Only "Done" closes it, so the clerk reads the figures before moving on.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

// ---- AddReceiptScreen ------------------------------------------------------------------

AddReceiptScreen::AddReceiptScreen(ApiService &api, ReceiptClient &receipts,
                                   SyncManager *syncManager, std::function<void()> onReceiptSaved,
                                   Clock clock, QWidget *parent)
    : Page(QStringLiteral("Create Receipt"), parent), m_api(api), m_receipts(receipts),
      m_rates(api), m_sync(syncManager), m_onReceiptSaved(std::move(onReceiptSaved)),
      m_clock(std::move(clock))
{
    // Order matters from here on: the sections create the widgets, then the tab chain links them,
    // and the closing refresh() writes to nearly all of them.
    setObjectName(QStringLiteral("addReceiptScreen"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    m_bar = bar;
    m_barSpinner = new Spinner(Qt::white, 18, bar);
    m_barSpinner->setObjectName(QStringLiteral("barSpinner"));
    m_barSpinner->hide();
    bar->addAction(m_barSpinner);
    outer->addWidget(bar);

    const CardColumn column = cardColumn(this, QMargins(20, 12, 20, 20));
    buildStudentSection(column.layout);
    buildFeeSection(column.layout);
    buildPaymentSection(column.layout);
    column.layout->addStretch();
    outer->addWidget(column.scroll, 1);

    // A child of the page itself and not of the scrolled column, so the sheet stays in place while
    // the form scrolls beneath it.
    m_picker = new StudentPickerSheet(this);
    connect(m_picker, &StudentPickerSheet::studentPicked, this, &AddReceiptScreen::pickStudent);

    // Keyboard: Tab walks the form top to bottom; Enter in a field saves; Ctrl+F finds a student.
    QWidget *chain[] = {m_selectCard, m_changeStudent};
    setTabOrder(chain[0], chain[1]);
    // From here `prev` is the last widget linked, and each step joins the next one to it. Links
    // may include hidden fields, such as the amount of a fee not ticked, because Tab passes over
    // what is not visible.
    QWidget *prev = m_changeStudent;
    for (const FeeRow &r : std::as_const(m_feeRows)) {
        setTabOrder(prev, r.check);
        setTabOrder(r.check, r.amount);
        prev = r.amount;
    }
    // The casts give the list a single element type; the compiler cannot deduce one from the
    // different widget classes.
    for (QWidget *w : {static_cast<QWidget *>(m_currency), static_cast<QWidget *>(m_tendered),
                       static_cast<QWidget *>(m_method), static_cast<QWidget *>(m_bank),
                       static_cast<QWidget *>(m_reference), static_cast<QWidget *>(m_separate),
                       static_cast<QWidget *>(m_save), static_cast<QWidget *>(m_clear)}) {
        setTabOrder(prev, w);
        prev = w;
    }
    addCommand(PageCommand::Find, [this] { openStudentPicker(); });
    auto *saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    connect(saveKey, &QShortcut::activated, this, [this] { saveReceipts(); });

    // Brings the widgets into line with the empty form: the prompts in place of the student and
    // the fees, and the caption and button text that were not set when they were built.
    refresh();
}

// The three loads start together and none waits for another. Their answers may come in any order,
// and each one updates its own part of the form.
void AddReceiptScreen::beginLoading()
{
    loadBanks();
    loadStudents();
    loadCurrencies();
}

// Builds two pages that refresh() switches by number: 0 is the prompt to select a student and 1
// the chosen student. The order in which they are added must stay. The labels start empty and
// refresh() fills them.
void AddReceiptScreen::buildStudentSection(QVBoxLayout *layout)
{
    QWidget *parent = layout->parentWidget();
    layout->addWidget(sectionTitle(QStringLiteral("Student Information"), parent));
    m_studentStack = new QStackedWidget(parent);
    m_selectCard = new QPushButton(
        QStringLiteral("Select Student\nTap to search and select a student"), m_studentStack);
    m_selectCard->setObjectName(QStringLiteral("selectStudentCard"));
    setFirstFocus(m_selectCard);
    m_selectCard->setIcon(themedIcon(IconKind::Person, AppThemes::lightTheme().primary, 28));
    m_selectCard->setIconSize(QSize(28, 28));
    m_selectCard->setMinimumHeight(72);
    // arg() fills the lowest number left, wherever it stands in the text: the radius goes to %1,
    // the font size to %2, and the last call fills %3 and %4 together.
    m_selectCard->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: white; border: 1px dashed %3; border-radius: %1px;"
            " text-align: left; padding: 12px; font-size: %2px; }"
            " QPushButton:focus { border: 2px solid %4; }")
            .arg(radius::card)
            .arg(type::body.px)
            .arg(tone::pickerDash.css(), tone::brand.css()));
    m_studentStack->addWidget(m_selectCard);

    auto *chosen = card(m_studentStack);
    auto *cl = new QVBoxLayout(chosen);
    auto *row = new QHBoxLayout;
    m_badge = plainLabel(QString(), chosen);
    m_badge->setObjectName(QStringLiteral("studentBadge"));
    m_badge->setFixedSize(48, 48);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setStyleSheet(
        QStringLiteral("background: %3; color: %4; font-weight: 700; font-size: %1px;"
                       " border-radius: %2px;")
            .arg(type::subheading.px)
            .arg(radius::tallPill)
            .arg(tone::badgeWash.css(), tone::brand.css()));
    row->addWidget(m_badge);
    auto *texts = new QVBoxLayout;
    m_studentName =
        plainLabel(QString(), chosen,
                   QStringLiteral("font-weight: 700; font-size: %1px;").arg(type::subheading.px));
    m_studentName->setObjectName(QStringLiteral("studentName"));
    m_studentLine = plainLabel(QString(), chosen, role::subtleText);
    m_studentLine->setObjectName(QStringLiteral("studentLine"));
    m_studentBalance = plainLabel(QString(), chosen, QStringLiteral("font-weight: 600;"));
    m_studentBalance->setObjectName(QStringLiteral("studentBalance"));
    texts->addWidget(m_studentName);
    texts->addWidget(m_studentLine);
    texts->addWidget(m_studentBalance);
    row->addLayout(texts, 1);
    cl->addLayout(row);
    m_changeStudent = new QPushButton(QStringLiteral("Change Student"), chosen);
    m_changeStudent->setObjectName(QStringLiteral("changeStudentButton"));
    m_changeStudent->setProperty("secondary", true);
    cl->addWidget(m_changeStudent);
    m_studentStack->addWidget(chosen);
    layout->addWidget(m_studentStack);

    connect(m_selectCard, &QPushButton::clicked, this, &AddReceiptScreen::openStudentPicker);
    connect(m_changeStudent, &QPushButton::clicked, this, &AddReceiptScreen::openStudentPicker);
}

// Page 0 asks for a student and page 1 holds the fees, numbered as in the student stack. One row
// is made for each fee type already in m_form, so the rows and the form's entries share their
// codes.
void AddReceiptScreen::buildFeeSection(QVBoxLayout *layout)
{
    QWidget *parent = layout->parentWidget();
    layout->addWidget(sectionTitle(QStringLiteral("Fee Types & Amounts"), parent));
    m_feeStack = new QStackedWidget(parent);
    auto *none = card(m_feeStack);
    auto *nl = new QVBoxLayout(none);
    nl->addWidget(plainLabel(QStringLiteral("Please select a student first"), none,
                             QStringLiteral("font-weight: 600; color: %1;").arg(tone::muted.css())),
                  0, Qt::AlignCenter);
    nl->addWidget(plainLabel(QStringLiteral("Select fee types and enter amounts below"), none,
                             QStringLiteral("color: %1;").arg(tone::faint.css())),
                  0, Qt::AlignCenter);
    m_feeStack->addWidget(none);

    auto *fees = card(m_feeStack);
    auto *fl = new QVBoxLayout(fees);
    for (const FeeAmountEntry &entry : std::as_const(m_form.fees)) {
        FeeRow r;
        r.code = entry.code;
        r.box = new QWidget(fees);
        auto *rl = new QVBoxLayout(r.box);
        rl->setContentsMargins(0, 2, 0, 2);
        r.check = new QCheckBox(codeLabel(entry.code), r.box);
        r.check->setObjectName(QStringLiteral("fee_") + entry.code);
        rl->addWidget(r.check);
        r.amountArea = new QWidget(r.box);
        auto *al = new QVBoxLayout(r.amountArea);
        al->setContentsMargins(26, 0, 0, 4);
        al->addWidget(plainLabel(QStringLiteral("Payment Amount ($)"), r.amountArea,
                                 QStringLiteral("color: %1;").arg(tone::body.css())));
        r.amount = new QLineEdit(r.amountArea);
        r.amount->setObjectName(QStringLiteral("amount_") + entry.code);
        r.amount->setPlaceholderText(QStringLiteral("$ 0.00"));
        r.amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        r.amount->setAccessibleName(QStringLiteral("Payment amount for ") +
                                    codeLabel(entry.code).toLower());
        al->addWidget(r.amount);
        al->addWidget(plainLabel(QStringLiteral("Enter amount being paid now for ") +
                                     codeLabel(entry.code).toLower(),
                                 r.amountArea,
                                 QStringLiteral("color: %2; font-size: %1px;")
                                     .arg(type::caption.px)
                                     .arg(tone::muted.css())));
        r.amountArea->hide();
        rl->addWidget(r.amountArea);
        fl->addWidget(r.box);
        // Captured by value, as `r` and `entry` end with this turn of the loop. The handler looks
        // the row up by its code instead of keeping a pointer into m_feeRows, which may move its
        // rows as it grows.
        const QString code = entry.code;
        connect(r.check, &QCheckBox::toggled, this, [this, code](bool on) {
            if (m_updating)
                return;
            // Unticking a fee empties its amount, so no hidden figure comes back when it is ticked
            // again. Clearing a filled field runs the amount's own handler first; the calls below
            // then work on the settled state.
            for (FeeRow &row : m_feeRows)
                if (row.code == code && !on)
                    row.amount->clear();
            syncFromWidgets();
            followTender();
            refresh();
        });
        // The steps depend on each other: the form must hold the new amount before followTender()
        // converts the total, and refresh() shows the result. Typing here makes dollars the
        // leading side, so the foreign amount follows.
        connect(r.amount, &QLineEdit::textChanged, this, [this] {
            if (m_updating)
                return;
            syncFromWidgets();
            m_form.tender.typed = TenderSide::Dollars;
            followTender();
            refresh();
        });
        connect(r.amount, &QLineEdit::returnPressed, this, [this] { saveReceipts(); });
        m_feeRows.append(r);
    }
    m_feeStack->addWidget(fees);
    layout->addWidget(m_feeStack);

    auto *band = new QFrame(parent);
    band->setObjectName(QStringLiteral("totalBand"));
    band->setStyleSheet(QStringLiteral("QFrame#totalBand { background: %2; border-radius: %1px; }"
                                       " QLabel { color: white; }")
                            .arg(radius::card)
                            .arg(tone::brand.css()));
    auto *bl = new QHBoxLayout(band);
    bl->setContentsMargins(16, 12, 16, 12);
    bl->addWidget(plainLabel(QStringLiteral("TOTAL AMOUNT"), band,
                             QStringLiteral("font-weight: 600; letter-spacing: 1px;")),
                  1);
    m_total = plainLabel(QStringLiteral("$0.00"), band,
                         QStringLiteral("font-size: %1px; font-weight: 700;").arg(type::stat.px));
    m_total->setObjectName(QStringLiteral("totalAmount"));
    bl->addWidget(m_total);
    layout->addWidget(band);
}

// Builds the currency choice and the fields for foreign money, both hidden at first.
// refreshTender() decides what is shown, once loadCurrencies() has found which currencies are
// accepted.
void AddReceiptScreen::buildTenderSection(QVBoxLayout *pl)
{
    QWidget *pay = pl->parentWidget();
    // Shown only when the school accepts another currency beside its dollars.
    m_currencyArea = new QWidget(pay);
    auto *cl = new QVBoxLayout(m_currencyArea);
    cl->setContentsMargins(0, 0, 0, 6);
    auto *currencyLabel = plainLabel(QStringLiteral("Currency Tendered"), m_currencyArea);
    cl->addWidget(currencyLabel);
    m_currency = new FormComboBox(m_currencyArea);
    m_currency->setObjectName(QStringLiteral("tenderCurrency"));
    m_currency->setAccessibleName(QStringLiteral("Currency tendered"));
    currencyLabel->setBuddy(m_currency);
    // US dollars stay the first entry for good: loadCurrencies() clears and refills only the
    // entries after it.
    m_currency->addItem(QStringLiteral("US dollars (US$)"), CurrencyCode::usd().code);
    cl->addWidget(m_currency);

    m_tenderArea = new QWidget(m_currencyArea);
    auto *tl = new QVBoxLayout(m_tenderArea);
    tl->setContentsMargins(0, 6, 0, 0);
    m_rateNotice = wrappedLabel(QString(), m_tenderArea);
    m_rateNotice->setObjectName(QStringLiteral("tenderRate"));
    tl->addWidget(m_rateNotice);
    m_tenderedLabel = plainLabel(QString(), m_tenderArea);
    tl->addWidget(m_tenderedLabel);
    m_tendered = new QLineEdit(m_tenderArea);
    m_tendered->setObjectName(QStringLiteral("tenderedAmount"));
    m_tendered->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_tenderedLabel->setBuddy(m_tendered);
    tl->addWidget(m_tendered);
    m_tenderFigures = wrappedLabel(QString(), m_tenderArea, QStringLiteral("font-weight: 600;"));
    m_tenderFigures->setObjectName(QStringLiteral("tenderFigures"));
    tl->addWidget(m_tenderFigures);
    m_tenderArea->hide();
    cl->addWidget(m_tenderArea);
    m_currencyArea->hide();
    pl->addWidget(m_currencyArea);

    // activated is sent for the clerk's own choice and not when refreshTender() sets the index, so
    // this handler needs no check of m_updating.
    connect(m_currency, &QComboBox::activated, this, [this] {
        if (const auto c = CurrencyCode::parse(m_currency->currentData().toString()))
            chooseCurrency(*c);
    });
    // textEdited is sent for typing and not for setText(), so a figure written here by
    // refreshTender() does not turn the foreign side into the one typed.
    connect(m_tendered, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_form.tender.typed = TenderSide::Foreign;
        m_form.tender.foreignText = text;
        followTender();
        refresh();
    });
    connect(m_tendered, &QLineEdit::returnPressed, this, [this] { saveReceipts(); });
}

// A change of currency starts again from the dollar amounts. What was typed in the previous
// currency is dropped, because the same figure would mean another sum in the new one.
void AddReceiptScreen::chooseCurrency(const CurrencyCode &currency)
{
    m_form.tender.currency = currency;
    m_form.tender.typed = TenderSide::Dollars;
    m_form.tender.foreignText.clear();
    // A rate not read yet comes out empty, as value() returns a default entry for an unknown code.
    // loadCurrencies() puts the rate in when it arrives, if the currency is still the chosen one.
    m_form.tender.rate = currency.isUsd() ? std::nullopt : m_ratesInForce.value(currency.code).rate;
    followTender();
    refresh();
}

// The rate of the chosen foreign currency; with US dollars chosen, that of the first accepted
// currency. It is an empty RateInForce when none is accepted or the rate has not been read.
RateInForce AddReceiptScreen::rateInForce() const
{
    if (m_form.tender.isForeign())
        return m_ratesInForce.value(m_form.tender.currency.code);
    return m_accepted.accepted.isEmpty() ? RateInForce{}
                                         : m_ratesInForce.value(m_accepted.accepted.first().code);
}

// Works out the side the clerk did not type. From dollars it fills the foreign amount; from
// foreign money it fills the fee's dollars, but only with exactly one fee ticked, since nothing
// tells how to split the sum among several. It changes m_form alone, and refresh() carries the
// result to the fields.
void AddReceiptScreen::followTender()
{
    const TenderForm &t = m_form.tender;
    if (!t.isForeign())
        return;
    if (t.typed == TenderSide::Dollars) {
        const auto figures = tenderFigures(t, receiptTotal(m_form));
        // Without a usable figure, or with a total of zero, the foreign field is left blank
        // instead of showing a zero.
        m_form.tender.foreignText =
            figures && figures->usd > Money() ? figures->handed.toPlainText() : QString();
        return;
    }
    // The money handed over settles one fee whole: its amount is the dollars it is worth.
    if (selectedFeeCount(m_form) != 1)
        return;
    // Money that cannot be worked out empties the fee's amount, so a figure from an earlier entry
    // does not remain as if it still matched.
    const auto figures = tenderFigures(t, receiptTotal(m_form));
    for (FeeAmountEntry &e : m_form.fees)
        if (e.selected)
            e.amountText = figures ? figures->usd.toPlainText() : QString();
}

// The tender part of refresh(), which calls it with m_updating set. With US dollars it stops early
// and leaves the hidden foreign fields as they are, which is why clearForm() empties the amount
// itself.
void AddReceiptScreen::refreshTender()
{
    const bool offered = !m_accepted.accepted.isEmpty();
    m_currencyArea->setVisible(offered);
    const int index = m_currency->findData(m_form.tender.currency.code);
    if (m_currency->currentIndex() != index)
        m_currency->setCurrentIndex(index);
    const TenderForm &t = m_form.tender;
    m_tenderArea->setVisible(offered && t.isForeign());
    if (!t.isForeign())
        return;
    const QString name = displayName(t.currency);
    QString notice = tenderRateNotice(t, m_clock.now().date());
    const bool asLastRead = m_ratesInForce.value(t.currency.code).asLastRead;
    if (t.rate && asLastRead)
        notice += QStringLiteral(" · as last read: the server cannot be reached");
    m_rateNotice->setText(notice);
    // Three states: no rate is shown as negative, today's rate read from the server as subtle, and
    // a rate of another day or one only last read as caution.
    m_rateNotice->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg((!t.rate                                               ? tone::negative
                  : t.rate->date == m_clock.now().date() && !asLastRead ? tone::subtle
                                                                        : tone::caution)
                     .css()));
    m_tenderedLabel->setText(QStringLiteral("%1 Handed Over").arg(name));
    m_tendered->setAccessibleName(QStringLiteral("%1 handed over").arg(name));
    m_tendered->setPlaceholderText(name + QStringLiteral(" 0.00"));
    // Without a rate the foreign money has no dollar value, so it cannot be typed.
    m_tendered->setEnabled(t.rate.has_value());
    // setText() moves the cursor to the end, so the field is left alone when it already holds this
    // text; otherwise typing in the middle of a figure would be disturbed.
    if (m_tendered->text() != t.foreignText)
        m_tendered->setText(t.foreignText);
    const Money dollars = receiptTotal(m_form);
    const auto figures = tenderFigures(t, dollars);
    QString line;
    tone::Tone colour = tone::ink;
    // The line is worded by the side that leads: "Collect" when the dollars were typed, "settles"
    // when the money handed over was.
    if (figures && figures->usd > Money()) {
        line =
            t.typed == TenderSide::Dollars
                ? QStringLiteral("Collect %1 for %2")
                      .arg(figures->handed.display(), CurrencyAmount::base(figures->usd).display())
                : QStringLiteral("%1 settles %2")
                      .arg(figures->handed.display(), CurrencyAmount::base(figures->usd).display());
        // The two sides can part when foreign money was typed and several fees are ticked, as
        // followTender() then leaves the amounts alone. Money worth $45 against fees of $50 adds
        // the $50 to the line and turns it to the negative colour.
        if (figures->usd != dollars) {
            line += QStringLiteral(" — the fees add up to %1")
                        .arg(CurrencyAmount::base(dollars).display());
            colour = tone::negative;
        }
    }
    m_tenderFigures->setText(line);
    m_tenderFigures->setStyleSheet(
        QStringLiteral("font-weight: 600; color: %1;").arg(colour.css()));
}

// Fills the currency choice first and then reads the rates one after another, so the choice can be
// used before they have all come.
QCoro::Task<void> AddReceiptScreen::loadCurrencies()
{
    // The page can be destroyed during a wait. The pointer turns null then, and is checked after
    // each co_await before a member is touched.
    QPointer<AddReceiptScreen> self(this);
    const AcceptedCurrencies accepted = co_await m_rates.acceptedCurrencies();
    if (!self)
        co_return;
    m_accepted = accepted;
    m_updating = true;
    // Keeps the US dollar entry at 0 and drops the others, so loading again does not list a
    // currency twice.
    while (m_currency->count() > 1)
        m_currency->removeItem(1);
    for (const CurrencyCode &c : accepted.accepted)
        m_currency->addItem(QStringLiteral("%1 (%2)").arg(currencyLongName(c), c.code), c.code);
    m_updating = false;
    refresh();
    // The loop runs over the local copy, which lives as long as the coroutine; m_accepted might be
    // replaced during one of the waits.
    for (const CurrencyCode &foreign : accepted.accepted) {
        const RateInForce rate = co_await m_rates.rateInForce(foreign, m_clock.now().date());
        if (!self)
            co_return;
        m_ratesInForce.insert(foreign.code, rate);
        // The clerk may already have chosen this currency while its rate was on the way, and
        // chooseCurrency() then found none. The form gets it now, and the amounts are worked out
        // again.
        if (m_form.tender.currency == foreign) {
            m_form.tender.rate = rate.rate;
            followTender();
        }
    }
    refresh();
}

// Builds the tender, method, bank, receipt options and buttons. The signals are connected last:
// filling the method list already changes its current index, and the handler would read widgets
// that do not exist yet.
void AddReceiptScreen::buildPaymentSection(QVBoxLayout *layout)
{
    QWidget *parent = layout->parentWidget();
    layout->addWidget(sectionTitle(QStringLiteral("Payment Details"), parent));
    auto *pay = card(parent);
    auto *pl = new QVBoxLayout(pay);
    buildTenderSection(pl);
    pl->addWidget(plainLabel(QStringLiteral("Payment Method"), pay));
    m_method = new FormComboBox(pay);
    m_method->setObjectName(QStringLiteral("paymentMethod"));
    m_method->setAccessibleName(QStringLiteral("Payment method"));
    // Drawn as icons, so that a screen reader reads the method and not the picture's name.
    const QList<Glyph> glyphs{Glyph::Wallet, Glyph::Bank, Glyph::Phone, Glyph::Check};
    // Glyphs are matched to methods by position, so a change in the order of paymentMethods()
    // needs the same change in the list above. A method beyond the list gets the check mark. The
    // item's data is the method's code, which the form stores.
    for (int i = 0; i < paymentMethods().size(); ++i)
        m_method->addItem(glyphIcon(glyphs.value(i, Glyph::Check), QColor(tone::ink), 18),
                          paymentMethodLabel(paymentMethods().at(i)), paymentMethods().at(i));
    pl->addWidget(m_method);
    m_bankArea = new QWidget(pay);
    auto *bl = new QVBoxLayout(m_bankArea);
    bl->setContentsMargins(0, 6, 0, 0);
    bl->addWidget(plainLabel(QStringLiteral("Bank/Institution"), m_bankArea));
    m_bank = new FormComboBox(m_bankArea);
    m_bank->setAccessibleName(QStringLiteral("Bank or institution"));
    m_bank->setObjectName(QStringLiteral("bankChoice"));
    bl->addWidget(m_bank);
    m_noBanks = plainLabel(
        QStringLiteral("No banks configured. Contact bursar."), m_bankArea,
        QStringLiteral("background: %2; color: %3; border: 1px solid"
                       " %4; border-radius: %1px; padding: 8px;")
            .arg(radius::small)
            .arg(tone::cautionTint.css(), tone::caution.css(), tone::addReceiptNoticeLine.css()));
    m_noBanks->setObjectName(QStringLiteral("noBanksWarning"));
    bl->addWidget(m_noBanks);
    bl->addWidget(plainLabel(QStringLiteral("Transaction Reference"), m_bankArea));
    m_reference = new QLineEdit(m_bankArea);
    m_reference->setAccessibleName(QStringLiteral("Transaction reference"));
    m_reference->setObjectName(QStringLiteral("referenceField"));
    m_reference->setPlaceholderText(QStringLiteral("Enter transaction ID or reference"));
    bl->addWidget(m_reference);
    pl->addWidget(m_bankArea);
    layout->addWidget(pay);

    layout->addWidget(sectionTitle(QStringLiteral("Receipt Options"), parent));
    auto *opts = card(parent);
    auto *ol = new QVBoxLayout(opts);
    m_separate = new QCheckBox(QStringLiteral("Generate Separate Receipts"), opts);
    m_separate->setObjectName(QStringLiteral("separateSwitch"));
    ol->addWidget(m_separate);
    m_separateCaption = plainLabel(QString(), opts, role::mutedText);
    m_separateCaption->setObjectName(QStringLiteral("separateCaption"));
    ol->addWidget(m_separateCaption);
    layout->addWidget(opts);

    m_save = new QPushButton(parent);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setProperty("primary", true);
    m_save->setMinimumHeight(48);
    // The spinner sits in a layout inside the button, where the label would be; refresh() empties
    // the label while a save is running.
    auto *sl = new QHBoxLayout(m_save);
    m_saveSpinner = new Spinner(Qt::white, 20, m_save);
    m_saveSpinner->hide();
    sl->addWidget(m_saveSpinner, 0, Qt::AlignCenter);
    layout->addWidget(m_save);
    m_clear = new QPushButton(QStringLiteral("Clear Form"), parent);
    m_clear->setObjectName(QStringLiteral("clearButton"));
    m_clear->setProperty("secondary", true);
    layout->addWidget(m_clear);

    connect(m_method, &QComboBox::currentIndexChanged, this, &AddReceiptScreen::onMethodChanged);
    connect(m_bank, &QComboBox::currentIndexChanged, this, [this] {
        if (m_updating)
            return;
        syncFromWidgets();
    });
    connect(m_reference, &QLineEdit::textChanged, this, [this] {
        if (!m_updating)
            syncFromWidgets();
    });
    connect(m_reference, &QLineEdit::returnPressed, this, [this] { saveReceipts(); });
    connect(m_separate, &QCheckBox::toggled, this, [this] {
        if (m_updating)
            return;
        syncFromWidgets();
        refresh();
    });
    connect(m_save, &QPushButton::clicked, this, [this] { saveReceipts(); });
    connect(m_clear, &QPushButton::clicked, this, &AddReceiptScreen::clearForm);
}

// A method that needs no bank drops the bank and the reference, so that neither is left in the
// form behind a hidden area.
void AddReceiptScreen::onMethodChanged()
{
    if (m_updating)
        return;
    const QString method = m_method->currentData().toString();
    if (!paymentMethodNeedsBank(method)) {
        // Set so that the two changes below do not each run their own handler; the one
        // syncFromWidgets() afterwards reads both at once.
        m_updating = true;
        m_reference->clear();
        m_bank->setCurrentIndex(-1);
        m_updating = false;
    }
    syncFromWidgets();
    refresh();
}

// Copies the widgets into m_form, the opposite way to refresh(). The tender is left out, because
// its own handlers write it directly. It must not run while the widgets are behind the form, or it
// would put the old values back.
void AddReceiptScreen::syncFromWidgets()
{
    for (const FeeRow &r : std::as_const(m_feeRows)) {
        // Used without a check, so the form must have an entry for each row's code.
        // buildFeeSection() makes the rows from those entries.
        FeeAmountEntry *e = m_form.fee(r.code);
        e->selected = r.check->isChecked();
        e->amountText = r.amount->text();
    }
    m_form.paymentMethod = m_method->currentData().toString();
    m_form.reference = m_reference->text();
    m_form.separateReceipts = m_separate->isChecked();
    // The form has no access to the banks themselves, so their number is kept in it.
    m_form.banksLoaded = int(m_banks.size());
    // No current entry, or no banks, leaves the bank unset, which is different from a bank with an
    // empty ID.
    if (m_bank->currentIndex() >= 0 && !m_banks.isEmpty())
        m_form.bankId = m_bank->currentData().toString();
    else
        m_form.bankId.reset();
}

// Shows m_form in the widgets. The flag is a plain bool and is cleared at the end, so a call from
// inside another m_updating block would end that block's protection early; callers clear the flag
// first.
void AddReceiptScreen::refresh()
{
    m_updating = true;
    if (m_form.student) {
        const QJsonObject &s = *m_form.student;
        m_badge->setText(initialsOf(s));
        m_studentName->setText(studentName(s));
        m_studentLine->setText(studentLine(s));
        m_studentBalance->setText(studentBalanceText(m_owed) + m_balanceNote);
        // An amount owed below zero is credit and gets the positive colour. An unknown balance is
        // shown like an ordinary one.
        m_studentBalance->setStyleSheet(
            QStringLiteral("font-weight: 600; color: %1;")
                .arg((m_owed && *m_owed < Money() ? tone::positive : tone::subtle).css()));
        m_studentStack->setCurrentIndex(1);
        m_feeStack->setCurrentIndex(1);
    } else {
        m_studentStack->setCurrentIndex(0);
        m_feeStack->setCurrentIndex(0);
    }
    // A stacked widget asks for the room of its largest page. Fixing the height to the current
    // page keeps the short prompt from leaving a gap as tall as the fee list.
    m_studentStack->setFixedHeight(m_studentStack->currentWidget()->sizeHint().height());
    m_feeStack->setFixedHeight(m_feeStack->currentWidget()->sizeHint().height());
    for (FeeRow &r : m_feeRows) {
        const FeeAmountEntry *e = m_form.fee(r.code);
        r.check->setChecked(e->selected);
        QFont f = r.check->font();
        f.setBold(e->selected);
        r.check->setFont(f);
        // An unchanged text is not written again, because setText() would move the cursor to the
        // end while the clerk is typing.
        if (r.amount->text() != e->amountText)
            r.amount->setText(e->amountText);
        r.amountArea->setVisible(e->selected);
    }
    // Done again because the rows have just shown or hidden their amount fields, which changes the
    // height the page needs.
    m_feeStack->setFixedHeight(m_feeStack->currentWidget()->sizeHint().height());
    m_total->setText(receiptTotal(m_form).display());
    refreshTender();
    const int methodIndex = m_method->findData(m_form.paymentMethod);
    if (m_method->currentIndex() != methodIndex)
        m_method->setCurrentIndex(methodIndex);
    m_bankArea->setVisible(paymentMethodNeedsBank(m_form.paymentMethod));
    if (m_reference->text() != m_form.reference)
        m_reference->setText(m_form.reference);
    m_separate->setChecked(m_form.separateReceipts);
    m_separateCaption->setText(m_form.separateReceipts ? QStringLiteral("One receipt per fee type")
                                                       : QStringLiteral("Single combined receipt"));
    m_save->setText(m_saving ? QString() : saveButtonLabel(m_form));
    m_save->setEnabled(!m_saving);
    m_saveSpinner->setVisible(m_saving);
    m_barSpinner->setVisible(m_saving);
    m_updating = false;
}

// Fills the list again and keeps the chosen bank if it is still there. Without m_updating,
// clearing the list would run the handler and wipe m_form.bankId before it is looked up below.
void AddReceiptScreen::refreshBanks()
{
    m_updating = true;
    m_bank->clear();
    for (const QJsonValue &v : std::as_const(m_banks)) {
        const QJsonObject b = v.toObject();
        QString name = jsonText(b.value(QLatin1String("name")));
        if (name.isEmpty())
            name = QStringLiteral("Unknown Bank");
        m_bank->addItem(name, jsonText(b.value(QLatin1String("id"))));
    }
    m_bank->setCurrentIndex(m_form.bankId ? m_bank->findData(*m_form.bankId) : -1);
    m_bank->setPlaceholderText(QStringLiteral("Select a bank"));
    m_bank->setVisible(!m_banks.isEmpty());
    m_noBanks->setVisible(m_banks.isEmpty());
    m_updating = false;
    // Brings the form up to date with the new list: the number of banks, and no bank chosen if the
    // earlier one has gone.
    syncFromWidgets();
}

QCoro::Task<void> AddReceiptScreen::loadStudents()
{
    QPointer<AddReceiptScreen> self(this);
    const MirroredListResult students = co_await m_api.getStudents();
    if (!self)
        co_return;
    // Without them the picker stays empty: it says why rather than "No students found", and
    // opening it asks again.
    m_studentsError =
        students ? QString() : QStringLiteral("Could not load students: ") + students.error;
    if (!students)
        showToast(m_studentsError, ToastKind::Error);
    m_students = orEmpty(students);
    // An open picker holds its own copy of the students, so it has to be given the new ones; a
    // closed one gets them at the next open().
    if (m_picker->isVisible())
        m_picker->setStudents(m_students, m_studentsError);
}

QCoro::Task<void> AddReceiptScreen::loadBanks()
{
    QPointer<AddReceiptScreen> self(this);
    // Without the banks the picker stays empty; a bank payment then cannot be saved.
    const QJsonArray banks = orEmpty(co_await m_api.getBanks());
    if (!self)
        co_return;
    m_banks = banks;
    refreshBanks();
}

// Opens with what is on hand, without waiting. After a failed load it asks again, and
// loadStudents() passes the answer to the sheet while it is open.
void AddReceiptScreen::openStudentPicker()
{
    m_picker->open(m_students, m_studentsError);
    if (!m_studentsError.isEmpty())
        loadStudents();
}

// The balance in the list may be old, so it is shown with the note "(checking…)" until
// refreshBalance() answers. The clerk need not wait for that.
void AddReceiptScreen::pickStudent(const QJsonObject &student)
{
    m_form.student = student;
    // The list's figure first, then the server's of this moment.
    m_owed = studentOwed(student);
    m_balanceNote = QStringLiteral(" (checking…)");
    refresh();
    refreshBalance();
    // The clerk goes on with the fee types.
    if (!m_feeRows.isEmpty())
        m_feeRows.first().check->setFocus();
}

// Replaces the balance from the list with the one in the student's report. When the server fails,
// the earlier figure stays and the note says so.
QCoro::Task<void> AddReceiptScreen::refreshBalance()
{
    QPointer<AddReceiptScreen> self(this);
    if (!m_form.student)
        co_return;
    const QString id = jsonText(m_form.student->value(QLatin1String("id")));
    const ApiResult<QJsonObject> report = co_await m_api.getStudentReport(id);
    // Drops an answer that comes too late: if student A is picked and then B, the report for A
    // finds B's ID in the form and must not overwrite B's balance. After clearForm() there is no
    // student, and the answer is dropped too.
    if (!self || !m_form.student || jsonText(m_form.student->value(QLatin1String("id"))) != id)
        co_return;
    if (report) {
        m_owed = studentOwed(*report);
        m_balanceNote.clear();
    } else {
        m_balanceNote =
            m_owed ? QStringLiteral(" (as last read; the server did not answer)") : QString();
    }
    refresh();
}

// Starts a new receipt with a fresh ReceiptForm. The banks stay loaded, so their number is carried
// over; the rest is reset here or by refresh().
void AddReceiptScreen::clearForm()
{
    const int banks = int(m_banks.size());
    m_form = ReceiptForm();
    // Emptied by hand, as refreshTender() does not reach this field when the tender is not
    // foreign.
    m_tendered->clear();
    m_owed.reset();
    m_balanceNote.clear();
    m_form.banksLoaded = banks;
    m_updating = true;
    // refresh() does not set the bank, so it is done here. Under m_updating, because the handler
    // would otherwise read the fields not yet refreshed back into the new form.
    m_bank->setCurrentIndex(-1);
    m_updating = false;
    refresh();
}

// Switches the whole page between saving and idle. The flag is set before refresh(), which takes
// the button, its label and both spinners from it.
void AddReceiptScreen::setSaving(bool saving)
{
    m_saving = saving;
    // Leaving mid-save would look like dropping the payment; the service finishes it anyway.
    m_bar->setBackAllowed(!saving);
    refresh();
}

// No layout manages the picker, so an open one must be fitted to the new size here. A hidden one
// is placed by open().
void AddReceiptScreen::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    if (m_picker->isVisible()) {
        const int h = height() * 8 / 10;
        m_picker->setGeometry(0, height() - h, width(), h);
    }
}

// Checks the form, asks about an overpayment, hands the payloads to the payment service and then
// follows one of three ends: some lines not saved, the payment kept on this machine, or receipts
// to show. A return before setSaving(true) leaves the form as the clerk had it.
QCoro::Task<void> AddReceiptScreen::saveReceipts()
{
    QPointer<AddReceiptScreen> self(this);
    // Enter in a field and Ctrl+Enter reach this method without the button, so disabling the
    // button is not enough to prevent a second save.
    if (m_saving)
        co_return;
    syncFromWidgets();
    if (const auto message = validateReceiptForm(m_form)) {
        showToast(*message, ToastKind::Error);
        co_return;
    }
    // A payment is dated by this machine's clock; one set to another century is caught here.
    const QDateTime paidAt = m_clock.now();
    if (const QString problem = recordDateProblem(QStringLiteral("The date paid"), paidAt.date(),
                                                  DatedRecord::Receipt, paidAt.date());
        !problem.isEmpty()) {
        showToast(problem + QStringLiteral(": check this computer's date"), ToastKind::Error);
        co_return;
    }
    if (const auto credit = creditLeftByPayment(m_owed, receiptTotal(m_form))) {
        auto *ask = new AlertDialog(QStringLiteral("More than is owed"),
                                    {QStringLiteral("Cancel"), QStringLiteral("Take it")}, this);
        ask->setObjectName(QStringLiteral("overpaymentDialog"));
        ask->addText(overpaymentQuestion(*credit));
        const QString answer = co_await ask->ask();
        if (!self)
            co_return;
        ask->deleteLater();
        // m_saving is not set while the question is open, so another save may have begun
        // meanwhile; it is looked at again before going on.
        if (answer != QLatin1String("Take it") || m_saving)
            co_return;
        // The form may have changed during the question, so it is read and checked once more.
        syncFromWidgets();
        if (validateReceiptForm(m_form))
            co_return;
    }
    // There is no wait between the last look at m_saving and this line, so two saves cannot both
    // get past it.
    setSaving(true);

    // A copy, because the summary needs the student after the waits below. It relies on the
    // validation having refused a form without one.
    const QJsonObject student = *m_form.student;
    // Who takes the payment travels with it: kept at sign-out and sent later under another
    // user's session, it is still counted for this user.
    const std::optional<QString> taker = co_await m_api.auth().getUsername();
    if (!self)
        co_return;
    // References are made once, before the first send, and travel with every later attempt.
    QList<QJsonObject> payloads = receiptPayloads(m_form, paidAt, newClientReference());
    // Every payload gets the name, since separate receipts are separate payloads. An unknown user
    // is left out instead of being sent as an empty name.
    if (taker && !taker->isEmpty()) {
        for (QJsonObject &p : payloads)
            p.insert(QStringLiteral("taken_by"), *taker);
    }
    // The service owns the payment from here to its end, whether or not this page stays open.
    const PaymentOutcome outcome =
        co_await m_receipts.payments().takePayment(student, payloads, m_sync);
    if (!self)
        co_return;

    // Comes before the outcomes are told apart, so the owner hears of a saved receipt even when
    // other lines of the same payment were refused.
    if (outcome.savedAny() && m_onReceiptSaved)
        m_onReceiptSaved();
    if (!outcome.refusal.isEmpty() || !outcome.unkept.isEmpty()) {
        // What was saved stays saved; only the lines not saved are left on the form. They are
        // told by the payloads sent (the server's answer need not repeat the lines).
        QSet<QString> unsaved;
        for (const QList<QJsonObject> *list : {&outcome.refused, &outcome.unkept})
            for (const QJsonObject &payload : *list)
                for (const PaymentLine &l : paymentLinesOfPayload(payload))
                    unsaved.insert(l.type);
        // If two fees were sent separately, one saved and the other refused, the saved one is
        // unticked and emptied here. Saving again then sends only the refused one and does not
        // charge the first twice.
        for (FeeAmountEntry &e : m_form.fees) {
            if (e.selected && !unsaved.contains(e.code)) {
                e.selected = false;
                e.amountText.clear();
            }
        }
        // Follows the loop because its refresh() is what shows the changed form; the boxes would
        // otherwise still be ticked and be read back as such.
        setSaving(false);
        showToast(QStringLiteral("Error saving receipt: ") +
                      (outcome.refusal.isEmpty() ? outcome.error : outcome.refusal),
                  ToastKind::Error);
        co_return;
    }

    // A payment kept on this machine has no accepted receipt to show in full, so a toast takes the
    // place of the summary.
    if (!outcome.keptLocally.isEmpty()) {
        setSaving(false);
        showToast(QStringLiteral("Saved offline — will sync automatically"), ToastKind::Warning);
        finish(true);
        co_return;
    }

    // Deleted only after the wait: a dialog deleted on close would drop the resumption.
    m_summary = new ReceiptSummaryDialog(student, outcome.accepted, m_clock, this);
    // open() returns at once, and the coroutine then waits for the dialog's finished signal while
    // the event loop goes on. m_saving stays set until the dialog is closed, so the same payment
    // cannot be saved again from behind it.
    m_summary->open();
    co_await qCoro(m_summary, &QDialog::finished);
    if (!self)
        co_return;
    m_summary->deleteLater();
    m_summary = nullptr;
    // Allows going back again before the page is finished.
    setSaving(false);
    finish(true);
}

} // namespace korvane
