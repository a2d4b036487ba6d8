/*
 * Lays one receipt out as an official document and turns the same receipt into a PDF or printed
 * pages. Screen, file and printer all draw on receiptDocument(m_receipt), made anew for each use,
 * so they start from the same fields. Saving and sharing go through writePdf, which gives back a
 * path or, after telling the user why, an empty string. Printing and previewing hand printTo to a
 * dialog helper as the callback that paints. setBusy brackets the file writing and the direct
 * printing.
 */
#include "receipt_detail_screen.h"
#include "theme_colors.h"
#include "theme_roles.h"

#include "core/file_names.h"
#include "platform/documents.h"
#include "screens/letterhead_check.h"
#include "services/receipt_pdf.h"
#include "widgets/app_bar.h"
#include "widgets/icons.h"
#include "widgets/list_page.h"
#include "widgets/plain_label.h"
#include "widgets/share_menu.h"
#include "widgets/spinner.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Shades this page alone uses.
constexpr tone::Tone headerDeep{0xFF0D47A1};

// Makes a titled card and hands back two things: the card, which the caller must add to the page,
// and through body the layout that addRow fills. Body must not be null.
QFrame *section(const QString &heading, QWidget *parent, QVBoxLayout **body)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("detailCard"));
    role::setRole(card, role::card);
    auto *l = new QVBoxLayout(card);
    l->setContentsMargins(16, 12, 16, 12);
    l->addWidget(wrappedLabel(
        heading, card,
        QStringLiteral("font-weight: 700; color: %1; letter-spacing: 1px;").arg(headerDeep.css())));
    *body = l;
    return card;
}

// Label and value share the width two to three, so a row of 500 pixels gives about 200 to the
// label and 300 to the value. The body must already be set on a widget, as section does, because
// the labels take their parent from it.
void addRow(QVBoxLayout *body, const QString &label, const QString &value, const QString &name = {})
{
    auto *row = new QHBoxLayout;
    row->addWidget(wrappedLabel(label, body->parentWidget(),
                                QStringLiteral("color: %1;").arg(tone::muted.css())),
                   2);
    auto *v = wrappedLabel(value, body->parentWidget(), QStringLiteral("font-weight: 600;"));
    if (!name.isEmpty())
        v->setObjectName(name);
    row->addWidget(v, 3);
    body->addLayout(row);
}

} // namespace

ReceiptDetailScreen::ReceiptDetailScreen(QJsonObject receipt, Clock clock, QWidget *parent)
    : Page(QStringLiteral("Receipt Details"), parent), m_receipt(std::move(receipt)),
      m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("receiptDetailScreen"));
    // Read from the member, since the parameter has been moved from by now. The labels are filled
    // from this once and are not refreshed later.
    const ReceiptDocument doc = receiptDocument(m_receipt);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(title(), this);
    bar->setStyleSheet(
        QStringLiteral("#appBar { background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                       " stop:0 %1, stop:1 %2); }")
            .arg(tone::infoDeep.css(), headerDeep.css()));
    m_spinner = new Spinner(Qt::white, 18, bar);
    m_spinner->hide();
    bar->addAction(m_spinner);
    outer->addWidget(bar);

    const CardColumn column = cardColumn(this, QMargins(20, 16, 20, 20));
    QWidget *content = column.body;
    QVBoxLayout *layout = column.layout;
    layout->setSpacing(12);

    auto *header = new QFrame(content);
    header->setObjectName(QStringLiteral("receiptHeader"));
    // The sheet is set on the header, so its QLabel rule turns all the labels inside white while
    // their own sheets add only size and weight. The gradient names the frame, because a QLabel is
    // a QFrame too and would otherwise paint a gradient of its own.
    header->setStyleSheet(
        QStringLiteral("QFrame#receiptHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                       " stop:0 %1, stop:1 %2); border-radius: 12px; } QLabel { color: white; }")
            .arg(tone::infoDeep.css(), headerDeep.css()));
    auto *hl = new QVBoxLayout(header);
    hl->setContentsMargins(20, 16, 20, 16);
    hl->addWidget(wrappedLabel(QStringLiteral("OFFICIAL RECEIPT"), header,
                               QStringLiteral("font-weight: 700; letter-spacing: 2px;")));
    auto *number =
        wrappedLabel(QStringLiteral("#") + doc.number, header, QStringLiteral("font-size: 15px;"));
    number->setObjectName(QStringLiteral("receiptNumber"));
    hl->addWidget(number);
    auto *amount = wrappedLabel(QStringLiteral("$") + doc.amount, header,
                                QStringLiteral("font-size: 32px; font-weight: 800;"));
    amount->setObjectName(QStringLiteral("receiptAmount"));
    hl->addWidget(amount);
    // An empty note means there is nothing to warn about, and the header then has no banner.
    if (!doc.stateNote.isEmpty()) {
        auto *state =
            wrappedLabel(doc.stateNote + QStringLiteral(" — this receipt no longer counts"), header,
                         QStringLiteral("background: %1; border-radius: 6px;"
                                        " padding: 4px 8px; font-weight: 700;")
                             .arg(tone::negative.css()));
        state->setObjectName(QStringLiteral("receiptState"));
        hl->addWidget(state);
    }
    layout->addWidget(header);

    // One pointer serves all the sections. Each call to section moves it to the new card, so the
    // rows that follow land in the card made last.
    QVBoxLayout *body = nullptr;
    layout->addWidget(section(QStringLiteral("STUDENT INFORMATION"), content, &body));
    // Trimming drops the space left over when either the surname or the first name is missing.
    addRow(body, QStringLiteral("Student Name"),
           (doc.student.surname + QLatin1Char(' ') + doc.student.firstName).trimmed(),
           QStringLiteral("studentNameValue"));
    addRow(body, QStringLiteral("Grade"), doc.student.grade, QStringLiteral("gradeValue"));
    addRow(body, QStringLiteral("Address"), doc.student.address);

    layout->addWidget(section(QStringLiteral("PAYMENT DETAILS"), content, &body));
    addRow(body, QStringLiteral("Payment Date"), doc.paymentDate,
           QStringLiteral("paymentDateValue"));
    addRow(body, QStringLiteral("Payment Method"), doc.paymentMethod);
    if (!doc.tender.isEmpty())
        addRow(body, QStringLiteral("Tendered"), doc.tender, QStringLiteral("tenderValue"));
    // These rows are left out when they have no value. The student rows, the payment date and the
    // method are different: they keep their place even when empty.
    const std::pair<const char *, QString> optional[] = {{"Bank", doc.bank},
                                                         {"Reference Number", doc.reference},
                                                         {"Term", doc.term},
                                                         {"Academic Year", doc.academicYear},
                                                         {"Description", doc.description}};
    for (const auto &[label, value] : optional)
        if (!value.isEmpty())
            addRow(body, QString::fromLatin1(label), value);

    if (!doc.breakdown.isEmpty()) {
        auto *card = section(QStringLiteral("FEE BREAKDOWN"), content, &body);
        card->setObjectName(QStringLiteral("detailCard"));
        // Every card made by section has the same object name, so this property is what tells the
        // breakdown apart from the others.
        card->setProperty("breakdown", true);
        // An amount may come with or without its dollar sign: "12.00" becomes "$12.00", while
        // "$12.00" is left as it is.
        for (const FeeBreakdownEntry &e : doc.breakdown)
            addRow(body, e.name,
                   e.amount.startsWith(QLatin1Char('$')) ? e.amount
                                                         : QStringLiteral("$") + e.amount);
        layout->addWidget(card);
    }

    auto *buttons = new QHBoxLayout;
    m_share = new QPushButton(QStringLiteral("Share"), content);
    m_share->setObjectName(QStringLiteral("shareButton"));
    m_share->setProperty("secondary", true);
    m_print = new QPushButton(QStringLiteral("Print"), content);
    m_print->setObjectName(QStringLiteral("printButton"));
    m_print->setProperty("secondary", true);
    m_preview = new QPushButton(QStringLiteral("Print Preview"), content);
    m_preview->setObjectName(QStringLiteral("previewButton"));
    m_preview->setProperty("secondary", true);
    buttons->addWidget(m_share);
    buttons->addWidget(m_preview);
    buttons->addWidget(m_print);
    layout->addLayout(buttons);
    m_save = new QPushButton(QStringLiteral("Save as PDF"), content);
    m_save->setObjectName(QStringLiteral("savePdfButton"));
    m_save->setProperty("primary", true);
    layout->addWidget(m_save);
    layout->addStretch();
    outer->addWidget(column.scroll, 1);

    connect(m_save, &QPushButton::clicked, this, [this] { savePdf(); });
    connect(m_print, &QPushButton::clicked, this, &ReceiptDetailScreen::printPdf);
    addCommand(PageCommand::Print, m_print);
    connect(m_preview, &QPushButton::clicked, this, &ReceiptDetailScreen::previewPrint);
    addCommand(PageCommand::PrintPreview, m_preview);
    connect(m_share, &QPushButton::clicked, this, [this] { sharePdf(); });
}

// A plain flag and not a count, so one call with false ends the busy state however many calls set
// it. Disabling the buttons stops a second save, share or print from being started by a click
// meanwhile.
void ReceiptDetailScreen::setBusy(bool busy)
{
    m_busy = busy;
    m_spinner->setVisible(busy);
    for (QPushButton *b : {m_share, m_preview, m_print, m_save})
        b->setEnabled(!busy);
}

// Does the whole job before it returns. An empty result means the user has already seen the error
// under the given prefix, so callers only have success left to handle.
QString ReceiptDetailScreen::writePdf(const QString &fileName, const QString &errorPrefix)
{
    setBusy(true);
    const QByteArray pdf = receiptPdf(receiptDocument(m_receipt), m_clock.now());
    const QString dir = documentsDir();
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(fileName);
    QFile file(path);
    // The error is collected instead of returned at once, so that closing the file and ending the
    // busy state happen on every path.
    QString error;
    // Tested before the file is opened: opening truncates, so a document that could not be made
    // leaves an existing file of that name as it was.
    if (pdf.isEmpty())
        error = QStringLiteral("the document could not be made");
    else if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
             file.write(pdf) != pdf.size())
        error = file.errorString();
    // Comes after the error text has been copied, because closing a device resets it. Closing a
    // file that never opened does nothing.
    file.close();
    setBusy(false);
    if (!error.isEmpty()) {
        showToast(errorPrefix + error, ToastKind::Error);
        return {};
    }
    return path;
}

QString ReceiptDetailScreen::savePdf()
{
    const QString path = writePdf(receiptPdfFileName(m_receipt, m_clock.nowMs()),
                                  QStringLiteral("Error saving PDF: "));
    if (!path.isEmpty())
        showToast(QStringLiteral("PDF saved to ") + path, ToastKind::Success);
    return path;
}

// Shares a real file, which stays in the documents folder afterwards, under a name made the same
// way as for savePdf.
QString ReceiptDetailScreen::sharePdf()
{
    const QString path = writePdf(receiptPdfFileName(m_receipt, m_clock.nowMs()),
                                  QStringLiteral("Error sharing PDF: "));
    // The menu opens at the lower left corner of the Share button: with the button at (300, 500)
    // on the screen and 32 pixels high, that is (300, 532).
    if (!path.isEmpty())
        popShareMenu(this, path, m_share->mapToGlobal(QPoint(0, m_share->height())),
                     QStringLiteral("Error sharing PDF: "));
    return path;
}

void ReceiptDetailScreen::printPdf()
{
    setBusy(true);
    // The closing callback can come after the page is gone. Through this pointer it then does
    // nothing instead of touching a deleted page.
    QPointer<ReceiptDetailScreen> self(this);
    printWithLetterhead(
        this, printJob(), [this](QPrinter &printer) { printTo(printer); },
        [self] {
            if (self)
                self->setBusy(false);
        });
}

// Names the job for printing and preview alike: receipt 1042 gives the title "Receipt 1042". The
// file name depends on the clock, so it is worked out for each job.
PrintJob ReceiptDetailScreen::printJob() const
{
    return {QStringLiteral("Receipt ") + receiptDocument(m_receipt).number,
            receiptPdfFileName(m_receipt, m_clock.nowMs())};
}

// Leaves the busy state alone, unlike printPdf, since no closing callback is passed here that
// could clear it.
void ReceiptDetailScreen::previewPrint()
{
    askToPreview(this, printJob(), [this](QPrinter &printer) { printTo(printer); });
}

// Paints from m_receipt at each call, with the clock's time at that moment. On failure the user
// has been told before false is returned, so a caller need not show a message.
bool ReceiptDetailScreen::printTo(QPrinter &printer)
{
    if (paintReceipt(printer, receiptDocument(m_receipt), m_clock.now()))
        return true;
    showToast(QStringLiteral("Error printing PDF: the printer could not be used"),
              ToastKind::Error);
    return false;
}

} // namespace korvane
