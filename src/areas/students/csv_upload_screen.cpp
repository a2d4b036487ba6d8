/*
 * Sends a CSV of students to the server and reports what became of it. pickFile() or chooseFile()
 * sets the file; uploadFile() checks it, asks for confirmation, takes a grade from the file name,
 * uploads, and ends in showSuccess() or showFailure(). The file members, m_status and m_uploading
 * hold the state, and refresh() copies them to the widgets, so a change to them needs a refresh()
 * afterwards. The dialogs and the upload are awaited, and the screen may be closed meanwhile, so a
 * QPointer is tested before members are used again.
 */
#include "csv_upload_screen.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "core/json_util.h"
#include "core/log.h"
#include "core/student_form_rules.h"
#include "net/api_service.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/glyphs.h"
#include "ui/navigator.h"
#include "ui/spinner.h"

#include <QCoroTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace korvane {

namespace {

// The text format is fixed to plain text because file names and server messages pass through here;
// markup in them is shown as written. The parent may be null, in which case the caller has to
// place the label.
QLabel *plain(const QString &text, QWidget *parent, const QString &style = {},
              const QString &name = {})
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}

const QString headingStyle =
    QStringLiteral("font-size: %1px; font-weight: 700; color: %2; margin-top: 6px;")
        .arg(type::subheading.px)
        .arg(tone::ink.css());

// An empty path is how QFileDialog reports a cancel. It becomes nullopt, by which pickFile() knows
// to keep the earlier file.
std::optional<QString> pickWithDialog(QWidget *parent)
{
    const QString path = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Choose CSV"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// The server took the file but refused every row in it: nothing was imported, whatever its
// `success` says.
bool everyRowRefused(const QJsonObject &result)
{
    const auto count = [&result](const char *key) {
        return result.value(QLatin1String(key)).toDouble();
    };
    // At least one error is needed, so an answer with no errors and zero counts is not called
    // refused. Three errors with created 0 and updated 0 give true; three errors with created 5
    // give false, and that upload is shown as a success with its errors listed.
    return !result.value(QLatin1String("errors")).toArray().isEmpty() && count("created") <= 0 &&
           count("updated") <= 0;
}

} // namespace

// The base class is initialised first, so the title is built from `uploadType` before std::move()
// empties it: "students" gives "Upload STUDENTS CSV".
CsvUploadScreen::CsvUploadScreen(ApiService &api, QString uploadType, QWidget *parent)
    : Page(QStringLiteral("Upload %1 CSV").arg(uploadType.toUpper()), parent), m_api(api),
      m_type(std::move(uploadType)), m_picker(pickWithDialog)
{
    setObjectName(QStringLiteral("csvUploadScreen"));
    // The markers are filled from the lowest number up: the seven sizes take %1 to %7 and the nine
    // colours in the last call take %8 to %16. Adding or moving a marker means renumbering both
    // groups, or a colour ends up where a size belongs.
    setStyleSheet(
        QStringLiteral(
            "QWidget#csvUploadBody { background: %8; }"
            "QPushButton#csvFileBox { background: %9; border: 2px dashed %10;"
            " border-radius: %1px; text-align: left; padding: 0; }"
            "QPushButton#csvFileBox:hover { background: %11; }"
            "QPushButton#uploadCsvButton { background: %12; color: white; border: none;"
            " border-radius: %2px; font-size: %3px; font-weight: 600; padding: 0 26px; }"
            "QPushButton#uploadCsvButton:disabled { background: rgba(0, 122, 255, 110); }"
            "QFrame#encodingNotice { background: %13; border: 1px solid %14; border-radius: %4px; }"
            "QFrame#proTips { background: %15; border: 1px solid %16; border-radius: %5px; }"
            "QLabel#stepNumber { background: %12; color: white; border-radius: %6px;"
            " font-size: %7px; font-weight: 700; }")
            .arg(radius::panel)
            .arg(radius::band)
            .arg(type::button.px)
            .arg(radius::band)
            .arg(radius::band)
            .arg(radius::band)
            .arg(type::caption.px)
            .arg(tone::pageWash.css(), tone::dropWash.css(), tone::dropDash.css(),
                 tone::brandWash.css(), tone::action.css(), tone::noticeWash.css(),
                 tone::noticeLine.css(), tone::tipsWash.css(), tone::tipsLine.css()));

    auto *bar = new AppBar(title(), this);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("csvUploadBody"));
    scroll->setWidget(body);

    // The card with the file box and the upload button.
    auto *card = new QFrame(body);
    card->setObjectName(QStringLiteral("chooseCard"));
    role::setRole(card, role::largePanel);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 18, 20, 18);
    cardLayout->setSpacing(8);
    cardLayout->addWidget(plain(QStringLiteral("Choose CSV"), card, headingStyle));
    cardLayout->addWidget(
        plain(QStringLiteral("CSV must include the correct columns for %1.").arg(m_type), card,
              QStringLiteral("color: %1;").arg(tone::subtle.css())));

    m_fileBox = new QPushButton(card);
    m_fileBox->setObjectName(QStringLiteral("csvFileBox"));
    m_fileBox->setMinimumHeight(72);
    m_fileBox->setCursor(Qt::PointingHandCursor);
    auto *boxIcon = new QLabel(m_fileBox);
    boxIcon->setPixmap(paintGlyph(Glyph::Upload, QColor(tone::dropIcon), 28));
    m_boxTitle = plain({}, m_fileBox,
                       QStringLiteral("font-size: %1px; font-weight: 600; color: %2;")
                           .arg(type::button.px)
                           .arg(tone::brand.css()),
                       QStringLiteral("csvFileBoxTitle"));
    m_boxHint = plain(
        {}, m_fileBox,
        QStringLiteral("font-size: %1px; color: %2;").arg(type::caption.px).arg(tone::muted.css()),
        QStringLiteral("csvFileBoxHint"));
    // The labels lie on top of the button and would catch the mouse themselves. Letting the events
    // through makes the whole box clickable and keeps its hover style working.
    for (QLabel *l : {boxIcon, m_boxTitle, m_boxHint})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *boxText = new QVBoxLayout;
    boxText->setSpacing(2);
    boxText->addWidget(m_boxTitle);
    boxText->addWidget(m_boxHint);
    auto *boxRow = new QHBoxLayout(m_fileBox);
    boxRow->setContentsMargins(16, 10, 16, 10);
    boxRow->setSpacing(12);
    boxRow->addWidget(boxIcon);
    boxRow->addLayout(boxText, 1);
    connect(m_fileBox, &QPushButton::clicked, this, &CsvUploadScreen::pickFile);

    m_upload = new QPushButton(QStringLiteral("Upload"), card);
    m_upload->setObjectName(QStringLiteral("uploadCsvButton"));
    m_upload->setMinimumHeight(72);
    m_upload->setMinimumWidth(120);
    m_upload->setCursor(Qt::PointingHandCursor);
    m_spinner = new Spinner(Qt::white, 22, m_upload);
    m_spinner->setObjectName(QStringLiteral("uploadSpinner"));
    m_spinner->hide();
    // The spinner sits in the middle of the button itself. refresh() empties the button's text
    // while the spinner shows, so the two do not overlap.
    auto *spinRow = new QHBoxLayout(m_upload);
    spinRow->setContentsMargins(0, 0, 0, 0);
    spinRow->addWidget(m_spinner, 0, Qt::AlignCenter);
    connect(m_upload, &QPushButton::clicked, this, [this] { uploadFile(); });

    auto *pickRow = new QHBoxLayout;
    pickRow->setSpacing(12);
    pickRow->addWidget(m_fileBox, 1);
    pickRow->addWidget(m_upload);
    cardLayout->addLayout(pickRow);

    m_selected = plain({}, card, QStringLiteral("color: %1;").arg(tone::body.css()),
                       QStringLiteral("selectedFileLabel"));
    m_sizeLabel = plain({}, card, QStringLiteral("color: %1;").arg(tone::muted.css()),
                        QStringLiteral("selectedSizeLabel"));
    m_statusLabel = plain({}, card,
                          QStringLiteral("color: %2; background: %3;"
                                         " border-radius: %1px; padding: 8px;")
                              .arg(radius::tile)
                              .arg(tone::ink.css(), tone::cardWash.css()),
                          QStringLiteral("uploadStatusLabel"));
    // Lets the user select and copy the reason of a failed upload, which stays here after the
    // dialog is closed.
    m_statusLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cardLayout->addWidget(m_selected);
    cardLayout->addWidget(m_sizeLabel);
    cardLayout->addWidget(m_statusLabel);

    auto *column = new QVBoxLayout;
    column->setSpacing(16);
    column->addWidget(card);
    column->addWidget(buildGuide());
    column->addStretch(1);
    auto *columnWidget = new QWidget(body);
    // The card and the guide were added to a layout that had no widget yet. This call makes
    // columnWidget their parent, which also gives the guide, created without one, its owner.
    columnWidget->setLayout(column);
    columnWidget->setMaximumWidth(820);
    column->setContentsMargins(0, 0, 0, 0);
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(20, 20, 20, 24);
    centre->addStretch(1);
    // The stretch of 100 against 1 on either side gives the column nearly the full width of a
    // narrow window. Once it reaches its 820 pixels the sides share the rest: of 1200 pixels
    // inside the margins, 190 go to each side.
    centre->addWidget(columnWidget, 100);
    centre->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll, 1);
    // Has to follow the building of the widgets, because refresh() writes to the labels, the
    // button and the spinner. It also fills in the texts that were left empty above.
    refresh();
}

// The label comes back without a parent; buildGuide() gives it one right after the call.
QWidget *CsvUploadScreen::buildTipItem(const QString &text)
{
    return plain(text, nullptr,
                 QStringLiteral("color: %2; font-size: %1px;")
                     .arg(type::detail.px)
                     .arg(tone::positiveDeep.css()));
}

QWidget *CsvUploadScreen::buildWarningItem(const QString &text)
{
    return plain(text, nullptr,
                 QStringLiteral("color: %2; font-size: %1px;")
                     .arg(type::detail.px)
                     .arg(tone::errorInk.css()));
}

// Builds fixed help text and sets no member, so nothing in it changes after construction. The
// frame is returned without a parent, and the constructor's layout takes it over.
QWidget *CsvUploadScreen::buildGuide()
{
    auto *guide = new QFrame;
    guide->setObjectName(QStringLiteral("guideCard"));
    role::setRole(guide, role::largePanel);
    auto *g = new QVBoxLayout(guide);
    g->setContentsMargins(20, 18, 20, 20);
    g->setSpacing(8);
    g->addWidget(plain(QStringLiteral("CSV Upload Guide"), guide,
                       QStringLiteral("font-size: %1px; font-weight: 700; color: %2;")
                           .arg(type::figure.px)
                           .arg(tone::ink.css())));

    auto *notice = new QFrame(guide);
    notice->setObjectName(QStringLiteral("encodingNotice"));
    auto *n = new QVBoxLayout(notice);
    n->setContentsMargins(14, 10, 14, 10);
    n->addWidget(
        plain(QStringLiteral("Required Format: UTF-8 Encoding"), notice,
              QStringLiteral("color: %1; font-weight: 700;").arg(tone::noticeTitle.css())));
    n->addWidget(plain(QStringLiteral("Your CSV must be UTF-8 encoded with Windows (DOS) line "
                                      "endings for proper upload."),
                       notice, QStringLiteral("color: %1;").arg(tone::noticeText.css())));
    g->addWidget(notice);

    g->addWidget(
        plain(QStringLiteral("How to Save CSV from MS Office/Excel:"), guide, headingStyle));
    const QStringList steps = {
        QStringLiteral("Open your file in Excel or Office"),
        QStringLiteral("Click \"File\" → \"Save As\""),
        QStringLiteral("Choose location to save"),
        QStringLiteral("Set \"Save as type\" to \"CSV UTF-8 (Comma delimited) (.csv)\""),
        QStringLiteral("If you see line ending options, choose \"DOS/Windows (CRLF)\""),
        QStringLiteral("Click \"Save\" and confirm any warnings"),
    };
    // The numbers come from the position in the list, starting at 1, so steps can be added or
    // moved without renumbering.
    for (int i = 0; i < steps.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *number = new QLabel(QString::number(i + 1), guide);
        number->setObjectName(QStringLiteral("stepNumber"));
        number->setFixedSize(24, 24);
        number->setAlignment(Qt::AlignCenter);
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(
            plain(steps.at(i), guide, QStringLiteral("color: %1;").arg(tone::body.css())), 1);
        g->addLayout(row);
    }

    g->addWidget(plain(QStringLiteral("Required Columns for Students:"), guide, headingStyle));
    // This list is display text and uploadFile() does not read it, so a change in the columns has
    // to be made here by hand as well.
    auto *columns =
        plain(QStringLiteral("student_id, first_name, last_name, dob, class_year, metadata"), guide,
              QStringLiteral("font-family: monospace; background: %2;"
                             " border-radius: %1px; padding: 10px; color: %3;")
                  .arg(radius::tile)
                  .arg(tone::wash.css(), tone::ink.css()));
    g->addWidget(columns);
    for (const QString &note :
         {QStringLiteral("• student_id: Unique ID for each student"),
          QStringLiteral("• dob: Date of birth in YYYY-MM-DD format (e.g., 2010-05-15)"),
          QStringLiteral("• metadata: Optional JSON or leave blank")})
        g->addWidget(plain(note, guide,
                           QStringLiteral("color: %2; font-size: %1px;")
                               .arg(type::detail.px)
                               .arg(tone::subtle.css())));

    g->addWidget(plain(QStringLiteral("Troubleshooting:"), guide, headingStyle));
    for (const QString &w :
         {QStringLiteral("❌ File not uploading? Check encoding is UTF-8"),
          QStringLiteral("❌ Columns missing? Ensure headers match exactly (case-sensitive)"),
          QStringLiteral("❌ Data errors? Use YYYY-MM-DD for dates"),
          QStringLiteral(
              "❌ Still having issues? Open CSV in Notepad, \"Save As\" with UTF-8 encoding")}) {
        QWidget *item = buildWarningItem(w);
        item->setParent(guide);
        g->addWidget(item);
    }

    auto *tips = new QFrame(guide);
    tips->setObjectName(QStringLiteral("proTips"));
    auto *t = new QVBoxLayout(tips);
    t->setContentsMargins(14, 10, 14, 12);
    t->addWidget(
        plain(QStringLiteral("Pro Tips"), tips,
              QStringLiteral("color: %1; font-weight: 700;").arg(tone::positiveText.css())));
    for (const QString &tip : {QStringLiteral("• Test with a small file (5-10 rows) first"),
                               QStringLiteral("• Remove any special characters or emojis"),
                               QStringLiteral("• Larger files may take longer to process")}) {
        QWidget *item = buildTipItem(tip);
        item->setParent(tips);
        t->addWidget(item);
    }
    g->addSpacing(4);
    g->addWidget(tips);
    return guide;
}

// Derives what the widgets show from the state and changes none of it, so extra calls do no harm.
void CsvUploadScreen::refresh()
{
    if (m_hasFile) {
        m_boxTitle->setText(m_name);
        m_boxHint->setText(QStringLiteral("Tap to change"));
        m_selected->setText(QStringLiteral("Selected: ") + m_name);
        m_sizeLabel->setText(QStringLiteral("Size: %1 KB").arg(m_size / 1024));
        m_sizeLabel->show();
    } else {
        m_boxTitle->setText(QStringLiteral("Tap to select CSV"));
        m_boxHint->setText(QStringLiteral("Accepts .csv — UTF-8 encoded"));
        m_selected->setText(QStringLiteral("No file selected"));
        m_sizeLabel->hide();
    }
    m_statusLabel->setText(m_status);
    // An empty status hides the label altogether; otherwise its background and padding would show
    // as an empty strip.
    m_statusLabel->setVisible(!m_status.isEmpty());
    // Upload needs a chosen file and no upload in progress. uploadFile() tests the same two
    // conditions itself, since it can also be called without the button.
    m_upload->setEnabled(m_hasFile && !m_uploading);
    m_upload->setText(m_uploading ? QString() : QStringLiteral("Upload"));
    m_spinner->setVisible(m_uploading);
}

// The refresh() here also shows changes made to other members just before. uploadFile() and
// showSuccess() rely on that when they set m_uploading directly and then the status.
void CsvUploadScreen::setStatus(const QString &text)
{
    m_status = text;
    refresh();
}

void CsvUploadScreen::setUploading(bool uploading)
{
    m_uploading = uploading;
    refresh();
}

// Forgets the file but leaves m_status alone; showSuccess() clears that in a separate step.
void CsvUploadScreen::clearFile()
{
    m_path.clear();
    m_name.clear();
    m_size = 0;
    m_hasFile = false;
    refresh();
}

// Does nothing while an upload runs, so the name and path in use cannot be changed from the file
// box. m_picker starts as pickWithDialog, and an empty one makes the click do nothing.
void CsvUploadScreen::pickFile()
{
    if (!m_picker || m_uploading)
        return;
    const std::optional<QString> path = m_picker(this);
    if (path) // a cancelled picker keeps the file chosen before
        chooseFile(*path);
}

// Takes the path without looking at whether the file exists or can be read; uploadFile() finds
// that out. For a missing file QFileInfo reports size 0, and the choice is still accepted here.
void CsvUploadScreen::chooseFile(const QString &path)
{
    const QFileInfo info(path);
    m_path = info.absoluteFilePath();
    m_name = info.fileName();
    m_size = info.size();
    m_hasFile = true;
    // The status tells of the previous file's upload and would be misread beside the new name.
    m_status.clear();
    refresh();
}

// A dialog that has been answered can remain a child until its deferred deletion, so being found
// is not enough and visibility is tested too. Returns null when none is open.
AlertDialog *CsvUploadScreen::openDialog() const
{
    const QList<AlertDialog *> dialogs = findChildren<AlertDialog *>();
    for (AlertDialog *d : dialogs) {
        if (d->isVisible())
            return d;
    }
    return nullptr;
}

// Checks, confirms, uploads and reports, in that order, with an early return for a file that fails
// the check or an upload that is not confirmed. m_uploading is set only after the confirmation and
// stays set until the result dialog is answered.
QCoro::Task<void> CsvUploadScreen::uploadFile()
{
    if (!m_hasFile || m_uploading)
        co_return;
    QPointer<CsvUploadScreen> self(this);

    // The file is looked at before anything is sent: a file the server would refuse ends here.
    QByteArray content;
    QString problem;
    {
        QFile file(m_path);
        const qint64 size = QFileInfo(m_path).size();
        // A file above the limit is judged by name and size alone, with empty content, so it is
        // not loaded into memory. A missing file has size 0, passes this test and is then caught
        // by open().
        if (size > maxStudentCsvBytes)
            problem = studentCsvProblem(m_name, size, {});
        else if (!file.open(QIODevice::ReadOnly))
            problem = QStringLiteral("The file cannot be read: ") + file.errorString();
        else
            problem = studentCsvProblem(m_name, size, content = file.readAll());
    }
    // An empty `problem` means that the file may go on. At this point m_uploading is still false,
    // so there is nothing to reset before returning.
    if (!problem.isEmpty()) {
        setStatus(QStringLiteral("Upload failed: ") + problem);
        co_await showFailure(problem);
        co_return;
    }

    auto *confirm = new AlertDialog(QStringLiteral("Confirm upload"),
                                    {QStringLiteral("Cancel"), QStringLiteral("Upload")}, this);
    confirm->setObjectName(QStringLiteral("confirmUploadDialog"));
    confirm->addText(QStringLiteral("Upload \"%1\" to %2?").arg(m_name, m_type));
    const QString answer = co_await confirm->ask();
    if (!self)
        co_return;
    confirm->deleteLater();
    // m_uploading is tested again because it was not yet set while the dialog was open, and
    // another call could have started an upload in that time.
    if (answer != QLatin1String("Upload") || m_uploading)
        co_return;

    // Set directly and not through setUploading(), because setStatus() on the next line refreshes
    // anyway; one redraw shows both the spinner and the cleared status.
    m_uploading = true;
    setStatus({});
    // The grade depends on the file's name alone, not on its rows, so renaming a file can change
    // the grade. The same value goes to the log, to the toast and to the server.
    const QString grade = gradeFromCsvFileName(m_name);
    qCInfo(lcStudents).noquote()
        << QStringLiteral("🔍 Grade taken from file name: \"%1\"").arg(grade);
    qCInfo(lcStudents).noquote() << QStringLiteral("🔍 File: %1").arg(m_name);
    qCInfo(lcStudents).noquote()
        << QStringLiteral("⚠️ All students in this file will be assigned to grade: \"%1\"")
               .arg(grade);
    // The toast is skipped when there is no navigator; the upload goes ahead without it.
    if (Navigator *nav = navigator()) {
        nav->showToast(
            QStringLiteral("📚 All students will be assigned to grade: \"%1\"").arg(grade),
            ToastKind::Success, 3000);
        // Information rather than success: the same toast in blue.
        nav->toast()->setStyleSheet(
            QStringLiteral("QLabel#toast { background-color: %1; color: white; border-radius: %2px;"
                           " padding: 12px 18px; %3 }")
                .arg(tone::toastWash.css())
                .arg(radius::small)
                .arg(type::body.size()));
    }

    const ApiResult<QJsonObject> upload = co_await m_api.uploadStudentsCsv(m_path, grade);
    if (!self)
        co_return;
    // uploadReport() turns the call's outcome into a single object, so the branches below need
    // only look at its fields and not at the ApiResult.
    const QJsonObject result = ApiService::uploadReport(upload);
    // Tested before plain success, because an answer can say `success` although no row was taken.
    // Twelve errors with created and updated at 0 land here and read "All 12 rows of the file were
    // refused"; a single error gets the wording for one row.
    if (result.value(QLatin1String("success")).toBool() && everyRowRefused(result)) {
        const qsizetype refused = result.value(QLatin1String("errors")).toArray().size();
        const QString reason =
            refused == 1
                ? QStringLiteral("The only row of the file was refused; no student was imported.")
                : QStringLiteral("All %1 rows of the file were refused; no student was "
                                 "imported.")
                      .arg(refused);
        const QStringList reasons = studentUploadErrorLines(result);
        setStatus(QStringLiteral("Upload failed: ") + reason + QLatin1Char('\n') +
                  reasons.join(QLatin1Char('\n')));
        co_await showFailure(reason, reasons);
    } else if (result.value(QLatin1String("success")).toBool()) {
        setStatus(studentUploadSummary(result));
        co_await showSuccess(result);
    } else {
        // Both a missing `error` and a JSON null count as unknown, so the user sees a sentence and
        // not an empty reason.
        const QJsonValue error = result.value(QLatin1String("error"));
        const QString reason = (error.isUndefined() || error.isNull())
                                   ? QStringLiteral("Unknown error")
                                   : jsonText(error);
        setStatus(QStringLiteral("Upload failed: ") + reason);
        co_await showFailure(reason);
    }
    // Reached after the result dialog is answered in each of the three branches. The screen may be
    // gone by then, for instance after "Done" has called finish().
    if (self)
        setUploading(false);
}

// `result` is taken by value so that the coroutine holds its own copy across the waits. Rows
// refused in an upload that otherwise succeeded are listed under the summary.
QCoro::Task<void> CsvUploadScreen::showSuccess(QJsonObject result)
{
    QPointer<CsvUploadScreen> self(this);
    auto *dialog = new AlertDialog(QStringLiteral("Upload Successful"),
                                   {QStringLiteral("Upload Another"), QStringLiteral("Done")}, this,
                                   std::pair{Glyph::Check, QColor(tone::positiveMark)});
    dialog->setObjectName(QStringLiteral("uploadSuccessDialog"));
    dialog->addText(studentUploadSummary(result));
    const QStringList errors = studentUploadErrorLines(result);
    if (!errors.isEmpty()) {
        dialog->addText(QStringLiteral("Errors:"), QStringLiteral("font-weight: 700;"));
        for (const QString &line : errors) {
            // A line that begins with "... and " stands for further errors and not for one of its
            // own, so it is set in muted italics and not in the error colour.
            const bool more = line.startsWith(QLatin1String("... and "));
            dialog->addText(
                line, more ? QStringLiteral("font-style: italic; color: %1;").arg(tone::muted.css())
                           : QStringLiteral("color: %2; font-size: %1px;")
                                 .arg(type::caption.px)
                                 .arg(tone::negativeStrong.css()));
        }
    }
    const QString answer = co_await dialog->ask();
    if (!self)
        co_return;
    dialog->deleteLater();
    // Another answer than these two leaves the file selected and the status in place; uploadFile()
    // then ends the upload state.
    if (answer == QLatin1String("Done")) {
        finish(true);
    } else if (answer == QLatin1String("Upload Another")) {
        clearFile();
        // Has to be cleared before pickFile() below, which returns at once while m_uploading is
        // set. uploadFile() clears it only after this coroutine has ended.
        m_uploading = false;
        setStatus({});
        // The pause gives control back to the event loop, so the answered dialog can be deleted
        // and the emptied form drawn before the file picker opens. The screen can also be closed
        // in that time, hence the test that follows.
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (self)
            pickFile();
    }
}

// Shows the reason and, if there are any, the refused rows beneath it. Both arguments are taken by
// value because the caller's strings need not outlive the wait. The members are left alone, so the
// status and m_uploading remain the caller's task.
QCoro::Task<void> CsvUploadScreen::showFailure(QString reason, QStringList rowErrors)
{
    QPointer<CsvUploadScreen> self(this);
    auto *dialog = new AlertDialog(QStringLiteral("Upload Failed"), {QStringLiteral("OK")}, this,
                                   std::pair{Glyph::Error, QColor(tone::negativeAlert)});
    dialog->setObjectName(QStringLiteral("uploadFailedDialog"));
    dialog->addText(reason);
    if (!rowErrors.isEmpty()) {
        dialog->addText(QStringLiteral("Errors:"), QStringLiteral("font-weight: 700;"));
        for (const QString &line : std::as_const(rowErrors)) {
            const bool more = line.startsWith(QLatin1String("... and "));
            dialog->addText(
                line, more ? QStringLiteral("font-style: italic; color: %1;").arg(tone::muted.css())
                           : QStringLiteral("color: %2; font-size: %1px;")
                                 .arg(type::caption.px)
                                 .arg(tone::negativeStrong.css()));
        }
    }
    co_await dialog->ask();
    // The dialog is a child of the screen and is destroyed with it, so it is touched only while
    // the screen still exists.
    if (self)
        dialog->deleteLater();
}

} // namespace korvane
