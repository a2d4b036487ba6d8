/*
 * Runs the student register: it loads the list, searches it, opens the add, edit and CSV upload
 * pages, and shows a student's report with a printable statement of account. The first show starts
 * loadStudents(), which fills the model and turns the page stack from spinner to list or failure;
 * the search box only changes the model's filter. Clicks on a card come from the delegate as row
 * numbers and are resolved through the model. Work that waits on the server runs in coroutines
 * that look at a QPointer to the screen before they touch it again.
 */
#include "students_screen.h"
#include "ui/field_icons.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "areas/students/add_student_screen.h"
#include "areas/students/csv_upload_screen.h"
#include "areas/students/edit_student_screen.h"
#include "areas/students/statement_of_account_pdf.h"
#include "areas/students/student_card_delegate.h"
#include "areas/students/student_list_model.h"
#include "core/account_statements.h"
#include "core/json_util.h"
#include "core/record_dates.h"
#include "net/api_service.h"
#include "ui/app_bar.h"
#include "ui/bottom_sheet.h"
#include "ui/date_range_dialog.h"
#include "ui/glyphs.h"
#include "ui/letterhead_check.h"
#include "ui/list_page.h"
#include "ui/navigator.h"
#include "ui/school_letterhead.h"
#include "ui/spinner.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Entries that are not JSON objects are dropped, so the result can be shorter than the array.
QList<QJsonObject> objectsOf(const QJsonArray &list)
{
    QList<QJsonObject> out;
    out.reserve(list.size());
    for (const QJsonValue &v : list) {
        if (v.isObject())
            out.append(v.toObject());
    }
    return out;
}

QToolButton *barButton(QWidget *parent, Glyph glyph, const QString &tip, const QString &name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(glyphIcon(glyph, Qt::white, 22));
    b->setIconSize(QSize(22, 22));
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Plain text format keeps a name or figure from a record from being read as markup; without it
// QLabel guesses the format from the content.
QLabel *plainLabel(const QString &text, QWidget *parent, const QString &name,
                   const QString &style = {})
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// "Payments" and "Total Paid": a label small and grey over its value large and bold.
QFrame *statCard(const QString &label, const QString &value, QWidget *parent, const QString &name)
{
    auto *card = new QFrame(parent);
    card->setObjectName(name);
    // The selector names this one frame because QLabel is itself a QFrame: a bare QFrame rule
    // would also paint the labels inside. The radius fills %1 first, then the name and colour fill
    // %2 and %3 together.
    card->setStyleSheet(QStringLiteral("QFrame#%2 { background: %3; border-radius: %1px; }")
                            .arg(radius::panel)
                            .arg(name, tone::statWash.css()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(4);
    column->addWidget(plainLabel(
        label, card, name + QStringLiteral("Label"),
        QStringLiteral("color: %2; font-size: %1px;").arg(type::detail.px).arg(tone::muted.css())));
    column->addWidget(plainLabel(value, card, name + QStringLiteral("Value"),
                                 QStringLiteral("color: %2; font-size: %1px; font-weight: 700;")
                                     .arg(type::stat.px)
                                     .arg(tone::ink.css())));
    return card;
}

} // namespace

// Prepares the view for the register. The view does not take ownership of the model or the
// delegate, so both must outlive its use of them; StudentsScreen makes itself the parent of both.
void setUpStudentList(QListView *list, StudentListModel *model, StudentCardDelegate *delegate)
{
    list->setObjectName(QStringLiteral("studentList"));
    list->setStyleSheet(
        QStringLiteral(
            "QListView#studentList { background: %2; border: none; }"
            "QScrollBar:vertical { background: %2; width: 10px; margin: 0; border: none; }"
            "QScrollBar::handle:vertical { background: %3; min-height: 40px; border-radius: %1px;"
            " margin: 0 2px; }"
            "QScrollBar::handle:vertical:hover { background: %4; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: "
            "none;"
            " background: none; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(radius::bar)
            .arg(tone::pageWash.css(), tone::scrollHandle.css(), tone::faint.css()));
    list->setModel(model);
    list->setItemDelegate(delegate);
    // Every row is as high as the next: layout never measures thousands of rows.
    list->setUniformItemSizes(true);
    // Rows are not selected; clicks act through the delegate's reportClicked and editClicked
    // signals.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Cards take the width they are given; there is never anything to the side.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With per-pixel scrolling a step is in pixels: 24 px is a little under a quarter of a 108 px
    // row.
    list->verticalScrollBar()->setSingleStep(24);
    list->setMouseTracking(true);
    list->setFocusPolicy(Qt::NoFocus);
}

StudentsScreen::StudentsScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Students"), parent), m_api(api), m_model(new StudentListModel(this)),
      m_delegate(new StudentCardDelegate(this))
{
    setObjectName(QStringLiteral("studentsScreen"));
    // Number arguments fill %1 to %4, then the colours fill %5 to %8 in one call. The search
    // field's border and side padding add up to 15 px with focus (2 + 13) and without (1 + 14), so
    // the text stays put.
    setStyleSheet(
        QStringLiteral(
            "QWidget#studentsBody { background: %5; }"
            "QLineEdit#studentSearch { border: 1px solid %6; border-radius: %1px;"
            " padding: 0 14px; background: white; font-size: %2px; }"
            "QLineEdit#studentSearch:focus { border: 2px solid %7; padding: 0 13px; }"
            "QPushButton#addStudentButton { background: %7; color: white; border: none;"
            " border-radius: %3px; font-size: %4px; font-weight: 400; padding-bottom: 3px; }"
            "QPushButton#addStudentButton:hover { background: %8; }")
            .arg(radius::pill)
            .arg(type::button.px)
            .arg(radius::fab)
            .arg(type::fabGlyph.px)
            .arg(tone::pageWash.css(), tone::line.css(), tone::action.css(),
                 tone::actionHover.css()));

    auto *bar = new AppBar(title(), this);
    if (auto *t = bar->findChild<QLabel *>(QStringLiteral("appBarTitle")))
        t->setAlignment(Qt::AlignCenter);
    auto *refresh = barButton(bar, Glyph::Refresh, QStringLiteral("Refresh"),
                              QStringLiteral("refreshStudentsButton"));
    auto *upload = barButton(bar, Glyph::Upload, QStringLiteral("Upload CSV"),
                             QStringLiteral("uploadCsvButton"));
    bar->addAction(refresh);
    bar->addAction(upload);
    connect(refresh, &QToolButton::clicked, this, [this] { loadStudents(); });
    connect(upload, &QToolButton::clicked, this, &StudentsScreen::openCsvUpload);
    addCommand(PageCommand::Refresh, refresh);

    auto *bodyWidget = new QWidget(this);
    bodyWidget->setObjectName(QStringLiteral("studentsBody"));

    m_search = new QLineEdit(bodyWidget);
    m_search->setObjectName(QStringLiteral("studentSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search by name or grade..."));
    m_search->setFixedHeight(44);
    m_search->setMaximumWidth(960);
    m_search->addAction(glyphIcon(Glyph::Search, QColor(tone::systemGrey), 18),
                        QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    m_search->setAccessibleName(QStringLiteral("Search students"));
    nameFieldIcons(m_search, QStringLiteral("Search"));
    connect(m_search, &QLineEdit::textChanged, this, &StudentsScreen::filterStudents);

    m_copyNote = new QLabel(bodyWidget);
    m_copyNote->setObjectName(QStringLiteral("offlineCopyNote"));
    m_copyNote->setWordWrap(true);
    m_copyNote->setStyleSheet(
        QStringLiteral("background: %1; color: %2; padding: 8px 12px; font-weight: 600;")
            .arg(tone::cautionWash.css(), tone::caution.css()));
    m_copyNote->hide();

    m_body = new QStackedWidget(bodyWidget);
    auto *spinnerPage = new QWidget(m_body);
    auto *spinner = new Spinner(QColor(tone::action), 36, spinnerPage);
    spinner->setObjectName(QStringLiteral("studentsSpinner"));
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);

    m_list = new QListView(m_body);
    setUpStudentList(m_list, m_model, m_delegate);
    // The order of the three pages is fixed: setLoading() picks 0 or 1 and showFailure() picks 2,
    // so the failure page must be added last.
    m_body->addWidget(spinnerPage);
    m_body->addWidget(m_list);

    const LoadFailedState failed =
        loadFailedState(m_body, QStringLiteral("Could not load students"));
    m_errorText = failed.reason;
    connectRetry(failed, this, m_api, [this] { loadStudents(); });
    m_body->addWidget(failed.widget);

    // The row is looked up at the moment of the click, so it follows the current search. Row 0
    // yields an empty object, which showStudentReport() and editStudent() both turn away.
    connect(m_delegate, &StudentCardDelegate::reportClicked, this,
            [this](int row) { showStudentReport(m_model->studentAt(row)); });
    connect(m_delegate, &StudentCardDelegate::editClicked, this,
            [this](int row) { editStudent(m_model->studentAt(row)); });

    // Floats over the list: it is a child of the body but in no layout, so placeAddButton() has to
    // position it.
    m_addButton = new QPushButton(QStringLiteral("+"), bodyWidget);
    m_addButton->setObjectName(QStringLiteral("addStudentButton"));
    m_addButton->setToolTip(QStringLiteral("Add Student"));
    m_addButton->setAccessibleName(QStringLiteral("Add Student"));
    m_addButton->setFixedSize(56, 56);
    m_addButton->setCursor(Qt::PointingHandCursor);
    connect(m_addButton, &QPushButton::clicked, this, &StudentsScreen::addStudent);
    addCommand(PageCommand::New, m_addButton)->setText(QStringLiteral("&New Student"));
    // A key typed on arrival searches; it never reaches Back.
    setFirstFocus(m_search);
    addFindCommand(m_search);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 14, 16, 6);
    searchRow->addWidget(m_search);
    auto *bodyLayout = new QVBoxLayout(bodyWidget);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    bodyLayout->addLayout(searchRow);
    bodyLayout->addWidget(m_copyNote);
    bodyLayout->addWidget(m_body, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(bodyWidget, 1);

    setLoading(true);
}

void StudentsScreen::showEvent(QShowEvent *event)
{
    Page::showEvent(event);
    placeAddButton();
    // Showing the page again later does not reload it. loadStudents() sets the same flag, so a
    // load asked for before the first show is not repeated either.
    if (!m_loadedOnce) {
        m_loadedOnce = true;
        loadStudents();
    }
}

void StudentsScreen::resizeEvent(QResizeEvent *event)
{
    Page::resizeEvent(event);
    placeAddButton();
}

void StudentsScreen::placeAddButton()
{
    // Keeps the button 24 px from the right and bottom edges: in an 800 by 600 body the 56 px
    // button goes to (720, 520). It is raised to stay above the list, which lies in the same area.
    QWidget *area = m_addButton->parentWidget();
    m_addButton->move(area->width() - m_addButton->width() - 24,
                      area->height() - m_addButton->height() - 24);
    m_addButton->raise();
}

// Ending a load also clears m_failed and shows the list, so a failed load must go through
// showFailure() instead.
void StudentsScreen::setLoading(bool loading)
{
    m_loading = loading;
    m_failed = false;
    m_body->setCurrentIndex(loading ? 0 : 1);
}

void StudentsScreen::showFailure(const QString &reason)
{
    m_loading = false;
    m_failed = true;
    m_errorText->setText(reason);
    m_body->setCurrentIndex(2);
}

QCoro::Task<void> StudentsScreen::loadStudents()
{
    m_loadedOnce = true;
    // Each call takes a new number, and only the newest may change the page. If load 3 is still
    // waiting when load 4 starts, load 3 finds the counter at 4 and leaves, whichever answer comes
    // first; load 4 then ends the spinner.
    const quint64 generation = ++m_loadGeneration;
    setLoading(true);
    QPointer<StudentsScreen> self(this);
    const MirroredListResult students = co_await m_api.getStudents(true);
    // The last load to finish wins; an earlier one finishing late changes nothing.
    if (!self || generation != m_loadGeneration)
        co_return;
    if (!students) {
        showFailure(students.error);
        co_return;
    }
    const QList<QJsonObject> records = objectsOf(*students);
    // For a local copy the note gives the newest updatedAt stamp among the records; an answer that
    // is not one empties and hides a note left by an earlier load.
    m_copyNote->setText(
        students.fromLocalCopy
            ? offlineCopyText(newestStamp(records, QLatin1StringView("updatedAt"))) +
                  QStringLiteral(" — changes made elsewhere since are not in it")
            : QString());
    m_copyNote->setVisible(students.fromLocalCopy);
    // The search typed before the reload still applies to the new list.
    m_model->setStudents(records);
    // Done after the model is filled, so the list does not appear with its former rows.
    setLoading(false);
}

void StudentsScreen::filterStudents(const QString &text)
{
    m_model->setSearchText(text);
}

void StudentsScreen::addStudent()
{
    Navigator *nav = navigator();
    if (!nav)
        return;
    QPointer<StudentsScreen> self(this);
    // The form gets this callback and the page's close handler calls it as well, so two loads can
    // overlap; the generation count in loadStudents() settles that. The QPointer makes a late call
    // do nothing once the screen is gone.
    auto reload = [self] {
        if (self)
            self->loadStudents();
    };
    nav->push(new AddStudentScreen(m_api, reload), [reload](bool changed) {
        if (changed)
            reload();
    });
}

void StudentsScreen::editStudent(const QJsonObject &student)
{
    Navigator *nav = navigator();
    // An empty object means the summary row or a row out of range.
    if (!nav || student.isEmpty())
        return;
    QPointer<StudentsScreen> self(this);
    auto reload = [self] {
        if (self)
            self->loadStudents();
    };
    nav->push(new EditStudentScreen(m_api, student, reload), [reload](bool changed) {
        if (changed)
            reload();
    });
}

void StudentsScreen::openCsvUpload()
{
    Navigator *nav = navigator();
    if (!nav)
        return;
    QPointer<StudentsScreen> self(this);
    nav->push(new CsvUploadScreen(m_api, QStringLiteral("students")), [self](bool changed) {
        if (!changed || !self)
            return;
        // The imported students are read once more before the list reloads.
        [](QPointer<StudentsScreen> screen) -> QCoro::Task<void> {
            // The screen is a parameter because the coroutine frame keeps parameters, while
            // captures would go with the temporary lambda at the end of the statement. The body
            // runs at once up to this wait, so the check of self above still holds here; after the
            // wait the screen is checked again. The answer itself is not used.
            co_await screen->m_api.getStudents(true);
            if (screen)
                co_await screen->loadStudents();
        }(self);
    });
}

BottomSheet *StudentsScreen::reportSheet() const
{
    // Found by the object name that showReport() gives the sheet; null when there is none.
    return findChild<BottomSheet *>(QStringLiteral("studentReportSheet"));
}

QCoro::Task<void> StudentsScreen::showStudentReport(QJsonObject student)
{
    const QJsonValue id = student.value(QLatin1String("id"));
    // The summary row's empty object and a record without an id end here, before the overlay is
    // made.
    if (id.isUndefined() || id.isNull() || jsonText(id).isEmpty())
        co_return;
    QPointer<StudentsScreen> self(this);
    // The overlay is a child of the screen and may go with it, hence its own QPointer. It is
    // removed before the result is looked at, so it leaves on failure too.
    QPointer<BusyOverlay> busy = new BusyOverlay(this);
    const ApiResult<QJsonObject> report = co_await m_api.getStudentReport(jsonText(id));
    if (busy)
        busy->deleteLater();
    if (!self)
        co_return;
    if (!report) {
        if (Navigator *nav = navigator())
            nav->showToast(QStringLiteral("Failed to load report"), ToastKind::Error, 4000);
        co_return;
    }
    showReport(*report, jsonText(id));
}

void StudentsScreen::showReport(const QJsonObject &report, const QString &studentId)
{
    // An open sheet for another student is closed first, so reports do not pile up.
    if (BottomSheet *old = reportSheet())
        old->close();
    auto *sheet = new BottomSheet(this);
    sheet->setObjectName(QStringLiteral("studentReportSheet"));
    // content() is a layout; the labels need the widget that it lays out as their parent.
    QWidget *body = sheet->content()->parentWidget();
    // Only a missing or null value takes the fallback: no receipts_count shows "0" and no
    // last_payment a dash, while a value that is present goes through jsonText, even if empty.
    auto text = [&report](const char *key, const QString &fallback) {
        const QJsonValue v = report.value(QLatin1String(key));
        return (v.isUndefined() || v.isNull()) ? fallback : jsonText(v);
    };
    sheet->content()->addWidget(
        plainLabel(text("name", {}), body, QStringLiteral("reportName"),
                   QStringLiteral("font-size: %1px; font-weight: 700; color: %2;")
                       .arg(type::stat.px)
                       .arg(tone::ink.css())));
    sheet->content()->addWidget(plainLabel(
        QStringLiteral("Student ID: ") + text("student_id", {}), body,
        QStringLiteral("reportStudentId"),
        QStringLiteral("color: %2; font-size: %1px;").arg(type::body.px).arg(tone::subtle.css())));
    auto *figures = new QHBoxLayout;
    figures->setSpacing(12);
    figures->addWidget(statCard(QStringLiteral("Payments"),
                                text("receipts_count", QStringLiteral("0")), body,
                                QStringLiteral("reportPayments")),
                       1);
    figures->addWidget(statCard(QStringLiteral("Total Paid"),
                                text("receipts_total", QStringLiteral("0")), body,
                                QStringLiteral("reportTotalPaid")),
                       1);
    sheet->content()->addLayout(figures);
    sheet->content()->addWidget(plainLabel(
        QStringLiteral("Last payment: ") + text("last_payment", QStringLiteral("—")), body,
        QStringLiteral("reportLastPayment"),
        QStringLiteral("color: %2; font-size: %1px;").arg(type::body.px).arg(tone::body.css())));
    if (!studentId.isEmpty()) {
        auto *statement = new QPushButton(QStringLiteral("Statement of Account"), body);
        statement->setObjectName(QStringLiteral("statementOfAccountButton"));
        statement->setProperty("secondary", true);
        statement->setMinimumHeight(44);
        // The id is captured by value, since the click comes after this function has returned.
        connect(statement, &QPushButton::clicked, this,
                [this, studentId] { printStatementOfAccount(studentId); });
        sheet->content()->addSpacing(4);
        sheet->content()->addWidget(statement);
    }
    auto *close = new QPushButton(QStringLiteral("Close"), body);
    close->setObjectName(QStringLiteral("reportCloseButton"));
    close->setProperty("primary", true);
    close->setMinimumHeight(44);
    connect(close, &QPushButton::clicked, sheet, &BottomSheet::dismiss);
    sheet->content()->addSpacing(4);
    sheet->content()->addWidget(close);
    sheet->open();
}

QCoro::Task<void> StudentsScreen::printStatementOfAccount(QString studentId)
{
    QPointer<StudentsScreen> self(this);
    const QDate today = m_api.clock().now().date();
    const auto period =
        co_await askDateRange(this, QDate(today.year(), 1, 1), today, QDate(2000, 1, 1), today,
                              QStringLiteral("yyyy-MM-dd"));
    if (!self || !period)
        co_return;
    // The two dates may come in either order: 31 May and 1 May still ask for 1 May to 31 May.
    const QDate start = std::min(period->first, period->second);
    const QDate end = std::max(period->first, period->second);
    QPointer<BusyOverlay> busy = new BusyOverlay(this);
    const ApiResult<QJsonObject> answer =
        co_await m_api.getStatementOfAccount(studentId, start, end);
    if (busy)
        busy->deleteLater();
    if (!self)
        co_return;
    QString unreadable;
    // Empty in two cases: the request failed, or its answer could not be turned into a statement,
    // where unreadable holds the reason. The message below tells these apart, and says that the
    // server is needed when it was unreachable.
    const std::optional<StatementOfAccount> statement =
        answer ? statementOfAccountFrom(*answer, &unreadable) : std::nullopt;
    if (!statement) {
        // A statement for parents is the ledger's or nothing: never one made up here.
        const QString why =
            !answer ? (answer.unreachable
                           ? QStringLiteral("the statement of account needs the server (%1)")
                                 .arg(answer.error)
                           : answer.error)
                    : unreadable;
        if (Navigator *nav = navigator())
            nav->showToast(QStringLiteral("Could not print the statement of account: ") + why,
                           ToastKind::Error, 5000);
        co_return;
    }
    const StatementOfAccountDocument doc{*statement, lastKnownSchool()};
    const PrintJob job{statementOfAccountTitle(*statement), statementOfAccountFileName(*statement)};
    // The lambda holds its own copy of the document, statement and school together, so painting
    // needs nothing from the screen.
    std::function<void(QPrinter &)> print = [doc](QPrinter &printer) {
        paintStatementOfAccount(printer, doc);
    };
    co_await printWithLetterhead(this, job, std::move(print));
}

} // namespace korvane
