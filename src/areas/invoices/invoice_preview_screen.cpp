/*
 * Lays one invoice out as a sheet of widgets and sends it to a printer, a print preview, a PDF or
 * a CSV file. The constructor builds the bar and the sheet once from m_invoice; the bar's buttons
 * call the print and export methods, and page commands reach three of them as well. The sheet
 * shows the Screen view of the invoice, while printing uses the Export view and reads the
 * letterhead again, so a change to the layout here does not reach the printed pages. The two
 * exports hand their result to showExported, which opens a dialog and returns without waiting for
 * the answer.
 */
#include "invoice_preview_screen.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include "areas/invoices/invoice_export.h"
#include "core/invoice_rules.h"
#include "platform/desktop_actions.h"
#include "platform/documents.h"
#include "ui/alert_dialog.h"
#include "ui/app_bar.h"
#include "ui/letterhead_check.h"
#include "ui/school_letterhead.h"
#include "ui/share_menu.h"

#include <QCursor>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// One flag for the whole process, not one per screen. showExported reads it before it builds a
// dialog, so turning it off silences the confirmation but neither the export itself nor its error
// toast.
bool confirmationsShown = true;
const QColor accent(tone::info);

// Makes the text labels of the sheet. Plain text is forced because names, descriptions and notes
// come from the invoice, and Qt's automatic detection would render a value that looks like HTML
// instead of showing it as typed. Long text wraps; callers switch wrapping off where a label must
// stay on one line.
QLabel *label(const QString &t, QWidget *parent, const QString &style = {},
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *l = new QLabel(t, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(align);
    if (!style.isEmpty())
        l->setStyleSheet(style);
    return l;
}

// Matches without regard to case or surrounding spaces, so " paid " gives the positive colour.
// Whatever is neither PAID nor OVERDUE, an empty status included, falls through to the caution
// colour.
QColor statusColour(const QString &status)
{
    const QString s = status.trimmed().toUpper();
    if (s == QLatin1String("PAID"))
        return QColor(tone::positive);
    if (s == QLatin1String("OVERDUE"))
        return QColor(tone::negativeBright);
    return QColor(tone::cautionWarm);
}

// Adds a button to the bar and returns it, so that the caller can connect it. The tip doubles as
// the accessible name because the visible text can be shorter: "PDF" is announced as "Export to
// PDF".
QToolButton *action(AppBar *bar, const QString &glyph, const QString &tip, const QString &name)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(glyph);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setStyleSheet(QStringLiteral("QToolButton{color:white;font-size:%1px;padding:4px 8px}")
                         .arg(type::figure.px));
    bar->addAction(b);
    return b;
}

} // namespace

void InvoicePreviewScreen::setConfirmationsShown(bool shown)
{
    confirmationsShown = shown;
}

// The sheet is built here from m_invoice, which the initialiser list has already filled, so
// buildSheet may read it. Nothing rebuilds the sheet later: another invoice needs another screen.
InvoicePreviewScreen::InvoicePreviewScreen(QJsonObject invoice, QWidget *parent)
    : Page(QStringLiteral("Invoice Preview"), parent), m_invoice(std::move(invoice))
{
    setObjectName(QStringLiteral("invoicePreviewScreen"));
    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    connect(action(bar, QStringLiteral("Print"), QStringLiteral("Print"),
                   QStringLiteral("printAction")),
            &QToolButton::clicked, this, [this] { printInvoice(); });
    // The page command runs the same method as the button above, so both routes behave alike.
    addCommand(PageCommand::Print, [this] { printInvoice(); });
    connect(action(bar, QStringLiteral("Preview"), QStringLiteral("Print Preview"),
                   QStringLiteral("previewAction")),
            &QToolButton::clicked, this, [this] { previewPrint(); });
    addCommand(PageCommand::PrintPreview, [this] { previewPrint(); });
    connect(action(bar, QStringLiteral("PDF"), QStringLiteral("Export to PDF"),
                   QStringLiteral("pdfAction")),
            &QToolButton::clicked, this, [this] { exportToPDF(); });
    addCommand(PageCommand::Export, [this] { exportToPDF(); });
    connect(action(bar, QStringLiteral("CSV"), QStringLiteral("Export to CSV"),
                   QStringLiteral("csvAction")),
            &QToolButton::clicked, this, [this] { exportToCSV(); });

    auto *scroll = new QScrollArea(this);
    // Lets the holder follow the width of the viewport, so the labels wrap again on resizing
    // instead of the sheet being cut off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:%1}").arg(tone::grey100.css()));
    auto *holder = new QWidget(scroll);
    holder->setObjectName(QStringLiteral("sheetHolder"));
    // The rule names the holder by its object name. Without that selector the background would be
    // inherited by the widgets inside it and would show behind the labels of the sheet.
    holder->setStyleSheet(QStringLiteral("#sheetHolder{background:%1}").arg(tone::grey100.css()));
    auto *hl = new QHBoxLayout(holder);
    hl->setContentsMargins(16, 16, 16, 16);
    hl->addStretch();
    // The sheet takes the width until it reaches its maximum of 800, because the stretches on both
    // sides have a factor of 0. What is left over then goes to them and centres the sheet: of 1000
    // pixels between the margins, about 100 fall on each side.
    hl->addWidget(buildSheet(), 100);
    hl->addStretch();
    scroll->setWidget(holder);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(scroll, 1);
}

// Builds the sheet from top to bottom: header, facts, billing, lines, totals, notes and footer.
// The frame starts as a child of the screen and passes to the holder when the constructor adds it
// to that layout. Object names such as "total" or "fact0" serve both the style selectors and
// lookups with findChild, so renaming one means changing its selector as well.
QWidget *InvoicePreviewScreen::buildSheet()
{
    const InvoiceDocument doc = invoiceDocument(m_invoice, InvoiceView::Screen);
    auto *sheet = new QFrame(this);
    sheet->setObjectName(QStringLiteral("invoiceSheet"));
    sheet->setMaximumWidth(800);
    sheet->setStyleSheet(QStringLiteral("#invoiceSheet{background:white}"));
    auto *shadow = new QGraphicsDropShadowEffect(sheet);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(tone::shadow.color());
    sheet->setGraphicsEffect(shadow);
    auto *l = new QVBoxLayout(sheet);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);

    // Header.
    auto *header = new QFrame(sheet);
    header->setObjectName(QStringLiteral("sheetHeader"));
    header->setStyleSheet(QStringLiteral("#sheetHeader{background:%1}").arg(accent.name()));
    auto *hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(24, 20, 24, 20);
    auto *school = new QVBoxLayout;
    // Takes the school's details as they are known at this moment, without waiting for a read.
    // When they are not set the name is left out, and the header still shows the word on the
    // right.
    const SchoolDetails details = lastKnownSchool();
    if (details.isSet()) {
        auto *name =
            label(details.name, header,
                  QStringLiteral("color:white;font-size:%1px;font-weight:bold").arg(type::stat.px));
        name->setObjectName(QStringLiteral("schoolName"));
        school->addWidget(name);
    }
    for (const QString &line : details.contactLines())
        school->addWidget(label(line, header, QStringLiteral("color:white")));
    hrow->addLayout(school, 1);
    // Each arg call fills the lowest numbered placeholder still open. So %1 takes the size and %2
    // the colour, although %2 stands first in the text. The other styles with this order work the
    // same way.
    auto *word = label(QStringLiteral("I N V O I C E"), header,
                       QStringLiteral("background:white;color:%2;font-size:%1px;"
                                      "font-weight:bold;padding:10px 14px")
                           .arg(type::total.px)
                           .arg(accent.name()),
                       Qt::AlignCenter);
    // The letters are set apart by spaces, and a wrapping label could break the word at any of
    // them.
    word->setWordWrap(false);
    hrow->addWidget(word, 0, Qt::AlignVCenter);
    l->addWidget(header);

    // Facts.
    auto *facts = new QFrame(sheet);
    facts->setObjectName(QStringLiteral("factsBand"));
    facts->setStyleSheet(QStringLiteral("#factsBand{background:%1}").arg(tone::grey200.css()));
    auto *frow = new QHBoxLayout(facts);
    frow->setContentsMargins(24, 14, 24, 14);
    const QStringList names{QStringLiteral("Invoice Number"), QStringLiteral("Invoice Date"),
                            QStringLiteral("Due Date")};
    const QStringList values{doc.invoiceNumber, doc.invoiceDate, doc.dueDate};
    // Runs over names and values in step, so both lists need the same three entries in the same
    // order. The values are named by position: fact0 is the number, fact1 the invoice date and
    // fact2 the due date.
    for (int i = 0; i < 3; ++i) {
        auto *col = new QVBoxLayout;
        col->addWidget(label(names[i], facts,
                             QStringLiteral("color:%2;font-size:%1px")
                                 .arg(type::small.px)
                                 .arg(tone::grey600.css())));
        auto *v = label(values[i], facts, QStringLiteral("font-weight:bold"));
        v->setObjectName(QStringLiteral("fact%1").arg(i));
        col->addWidget(v);
        // The reference belongs under the invoice number, hence the test for the first column.
        // Without a reference no label is made, so no gap is left.
        if (i == 0 && !doc.reference.isEmpty()) {
            auto *ref = label(QStringLiteral("Ref: ") + doc.reference, facts,
                              QStringLiteral("color:%2;font-size:%1px")
                                  .arg(type::small.px)
                                  .arg(tone::grey700.css()));
            ref->setObjectName(QStringLiteral("invoiceReference"));
            col->addWidget(ref);
        }
        frow->addLayout(col, 1);
    }
    // Shows the status text as the document gives it, while the colour comes from the normalised
    // form in statusColour. An unfamiliar status therefore still appears, in the caution colour.
    auto *badge = label(doc.status, facts,
                        QStringLiteral("color:white;font-weight:bold;border-radius:%1px;"
                                       "padding:4px 12px;background:%2")
                            .arg(radius::band)
                            .arg(statusColour(doc.status).name()),
                        Qt::AlignCenter);
    badge->setObjectName(QStringLiteral("statusBadge"));
    badge->setWordWrap(false);
    frow->addWidget(badge, 0, Qt::AlignVCenter);
    l->addWidget(facts);

    // Billing.
    auto *bill = new QVBoxLayout;
    bill->setContentsMargins(24, 18, 24, 8);
    bill->addWidget(label(
        QStringLiteral("B I L L   T O :"), sheet,
        QStringLiteral("color:%2;font-size:%1px").arg(type::small.px).arg(tone::grey600.css())));
    auto *name = label(doc.studentName, sheet,
                       QStringLiteral("font-size:%1px;font-weight:bold").arg(type::figure.px));
    name->setObjectName(QStringLiteral("studentName"));
    bill->addWidget(name);
    auto *adm = label(QStringLiteral("Admission Number: ") + doc.admissionNumber, sheet);
    adm->setObjectName(QStringLiteral("admissionNumber"));
    bill->addWidget(adm);
    bill->addWidget(label(QStringLiteral("Class: ") + doc.className, sheet));
    l->addLayout(bill);

    // Lines.
    auto *table = new QFrame(sheet);
    table->setObjectName(QStringLiteral("linesTable"));
    auto *grid = new QGridLayout(table);
    grid->setContentsMargins(24, 10, 24, 10);
    // With no space between the cells, the bottom borders drawn by the single cells meet and read
    // as one line across the row.
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // Shares of the width for the four columns, nine parts in all. With 720 pixels to share, the
    // description gets about 320, the quantity 80, and the unit price and amount 160 each. The
    // align array below is indexed by the same column number.
    const int stretch[4] = {4, 1, 2, 2};
    const Qt::Alignment align[4] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                    Qt::AlignRight};
    const QStringList heads{QStringLiteral("DESCRIPTION"), QStringLiteral("QTY"),
                            QStringLiteral("UNIT PRICE"), QStringLiteral("AMOUNT")};
    for (int c = 0; c < 4; ++c) {
        grid->setColumnStretch(c, stretch[c]);
        grid->addWidget(label(heads[c], table,
                              QStringLiteral("background:%1;font-weight:bold;padding:8px;"
                                             "border-bottom:2px solid %2")
                                  .arg(tone::grey300.css(), tone::grey500.css()),
                              align[c] | Qt::AlignVCenter),
                        0, c);
    }
    // Row 0 holds the headings, so the invoice lines start at 1.
    int r = 1;
    for (const InvoiceDocumentLine &line : doc.lines) {
        auto *descBox = new QWidget(table);
        auto *dl = new QVBoxLayout(descBox);
        dl->setContentsMargins(8, 6, 8, 6);
        dl->setSpacing(2);
        auto *desc = label(line.description, descBox, QStringLiteral("font-weight:600"));
        desc->setObjectName(QStringLiteral("lineDescription"));
        dl->addWidget(desc);
        // The fee type is added only when it says something new. A line described as "Tuition"
        // with the fee type "Tuition" shows the word once.
        if (!line.feeTypeName.isEmpty() && line.feeTypeName != line.description)
            dl->addWidget(label(QStringLiteral("Fee Type: ") + line.feeTypeName, descBox,
                                QStringLiteral("color:%2;font-style:italic;font-size:%1px")
                                    .arg(type::small.px)
                                    .arg(tone::grey600.css())));
        descBox->setObjectName(QStringLiteral("descriptionCell"));
        // The border is tied to the cell's object name, otherwise the labels inside the cell would
        // each draw one too.
        descBox->setStyleSheet(QStringLiteral("#descriptionCell{border-bottom:1px solid %1}")
                                   .arg(tone::grey300.css()));
        grid->addWidget(descBox, r, 0);
        // Holds the texts of columns 1 to 3, so column c reads cells[c - 1]: the quantity for 1,
        // the unit price for 2 and the amount, set in bold, for 3. Column 0 is the description box
        // above.
        const QStringList cells{formatQuantity(line.quantity), line.unitPrice.display(),
                                line.amount.display()};
        for (int c = 1; c < 4; ++c)
            grid->addWidget(label(cells[c - 1], table,
                                  QStringLiteral("padding:8px;border-bottom:1px solid %1;%2")
                                      .arg(tone::grey300.css(),
                                           c == 3 ? QStringLiteral("font-weight:bold") : QString()),
                                  align[c] | Qt::AlignVCenter),
                            r, c);
        ++r;
    }
    l->addWidget(table);

    // Totals.
    auto *totalsRow = new QHBoxLayout;
    totalsRow->setContentsMargins(24, 10, 24, 10);
    totalsRow->addStretch();
    auto *totals = new QFrame(sheet);
    totals->setFixedWidth(300);
    auto *tl = new QGridLayout(totals);
    tl->addWidget(label(QStringLiteral("Subtotal:"), totals), 0, 0);
    auto *sub = label(doc.subtotal.display(), totals, {}, Qt::AlignRight | Qt::AlignVCenter);
    sub->setObjectName(QStringLiteral("subtotal"));
    tl->addWidget(sub, 0, 1);
    auto *rule = new QFrame(totals);
    rule->setFixedHeight(2);
    rule->setStyleSheet(QStringLiteral("background:%1").arg(tone::grey900.css()));
    tl->addWidget(rule, 1, 0, 1, 2);
    tl->addWidget(label(QStringLiteral("TOTAL:"), totals,
                        QStringLiteral("font-size:%1px;font-weight:bold").arg(type::figure.px)),
                  2, 0);
    auto *total = label(doc.total.display(), totals,
                        QStringLiteral("font-size:%1px;font-weight:bold;color:%2")
                            .arg(type::figure.px)
                            .arg(accent.name()),
                        Qt::AlignRight | Qt::AlignVCenter);
    total->setObjectName(QStringLiteral("total"));
    tl->addWidget(total, 2, 1);
    // Rows 0 to 2 are taken by the subtotal, the rule and the total. The settlement lines follow
    // from row 3 and are named from settlement0 by subtracting 3. An empty list leaves the total
    // as the last row.
    int row = 3;
    for (const auto &[caption, value] : invoiceSettlementLines(doc)) {
        tl->addWidget(label(caption, totals, QStringLiteral("font-weight:bold")), row, 0);
        auto *figure = label(value, totals, QStringLiteral("font-weight:bold"),
                             Qt::AlignRight | Qt::AlignVCenter);
        figure->setObjectName(QStringLiteral("settlement%1").arg(row - 3));
        figure->setAccessibleName(caption);
        // The increment comes last in the loop body because the caption, the object name and the
        // figure all need the same row number.
        tl->addWidget(figure, row++, 1);
    }
    totalsRow->addWidget(totals);
    l->addLayout(totalsRow);

    // Notes.
    if (!doc.notes.isEmpty()) {
        auto *notes = new QFrame(sheet);
        notes->setObjectName(QStringLiteral("notesBox"));
        notes->setStyleSheet(QStringLiteral("#notesBox{background:%2;border-radius:%1px}")
                                 .arg(radius::small)
                                 .arg(tone::infoWash.css()));
        auto *nl = new QVBoxLayout(notes);
        nl->addWidget(label(QStringLiteral("NOTES:"), notes, QStringLiteral("font-weight:bold")));
        nl->addWidget(label(doc.notes, notes));
        // The outer layout gives the box its distance from the edges of the sheet. Margins on the
        // box's own layout would only move the text, and the background would still run to the
        // edge.
        auto *wrap = new QHBoxLayout;
        wrap->setContentsMargins(24, 6, 24, 12);
        wrap->addWidget(notes);
        l->addLayout(wrap);
    }

    // Footer.
    auto *footer = new QFrame(sheet);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setStyleSheet(QStringLiteral("#footer{background:%1;border-top:2px solid %2}")
                              .arg(tone::grey100.css(), tone::grey400.css()));
    auto *fl = new QVBoxLayout(footer);
    fl->setContentsMargins(24, 16, 24, 16);
    fl->addWidget(label(QStringLiteral("Thank you for your business!"), footer,
                        QStringLiteral("font-weight:bold;font-size:%1px").arg(type::button.px),
                        Qt::AlignCenter));
    fl->addWidget(label(QStringLiteral("Please make payment by the due date. For questions, "
                                       "contact the bursar's office."),
                        footer, QStringLiteral("color:%1").arg(tone::grey700.css()),
                        Qt::AlignCenter));
    l->addSpacing(12);
    l->addWidget(footer);
    return sheet;
}

// Confirms an export that has succeeded. The flag pdf chooses the buttons: a PDF can be shared as
// well as opened, a CSV only offers its location.
void InvoicePreviewScreen::showExported(const QString &title, const QString &heading,
                                        const QString &path, bool pdf)
{
    if (!confirmationsShown)
        return;
    const QStringList buttons =
        pdf ? QStringList{QStringLiteral("Close"), QStringLiteral("Share"), QStringLiteral("Open")}
            : QStringList{QStringLiteral("Close"), QStringLiteral("Open Location")};
    auto *dialog = new AlertDialog(title, buttons, this);
    // Nobody keeps a pointer to the dialog after this method returns, so it deletes itself when it
    // is closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->addText(heading);
    dialog->addText(QStringLiteral("Location:"));
    dialog->addText(path, QStringLiteral("font-family:monospace"));
    // The dialog, path and page are parameters rather than captures. A coroutine copies its
    // parameters into its own frame, whereas captures live in the lambda object, which is gone as
    // soon as this statement ends and the dialog is still waiting. The page is held by a QPointer
    // because it may be closed in the meantime.
    [](AlertDialog *d, QString file, QPointer<InvoicePreviewScreen> page) -> QCoro::Task<void> {
        const QString pressed = co_await d->ask();
        // Finding the file needs just the path; sharing puts a menu on the page, so that branch
        // also checks that the page still exists.
        if (pressed == QLatin1String("Open") || pressed == QLatin1String("Open Location"))
            showInFolder(file);
        else if (pressed == QLatin1String("Share") && page)
            popShareMenu(page, file, QCursor::pos(), QStringLiteral("Error sharing PDF: "));
    }(dialog, path, QPointer<InvoicePreviewScreen>(this));
}

// Writes the file first and confirms afterwards, so a failure gives a toast and no dialog. The
// path is returned at once, while the dialog may still be open.
QString InvoicePreviewScreen::exportToPDF()
{
    const ExportResult result = writeInvoicePdf(m_invoice, documentsDir());
    if (!result.ok) {
        showToast(QStringLiteral("Error exporting PDF: ") + result.error, ToastKind::Error);
        return {};
    }
    showExported(QStringLiteral("PDF Exported Successfully! 🎉"),
                 QStringLiteral("Your invoice has been exported as PDF."), result.path, true);
    return result.path;
}

// Follows the same steps as exportToPDF; passing false to showExported leaves out the Share
// button.
QString InvoicePreviewScreen::exportToCSV()
{
    const ExportResult result = writeInvoiceCsv(m_invoice, documentsDir());
    if (!result.ok) {
        showToast(QStringLiteral("Error exporting CSV: ") + result.error, ToastKind::Error);
        return {};
    }
    showExported(QStringLiteral("Invoice Exported"),
                 QStringLiteral("Invoice exported successfully!"), result.path, false);
    return result.path;
}

// The drawing is handed over as a callback that receives the chosen printer. previewPrint passes
// the same callback and the same job, so the preview and the paper are drawn by one routine,
// printTo.
void InvoicePreviewScreen::printInvoice()
{
    printWithLetterhead(this, printJob(), [this](QPrinter &printer) { printTo(printer); });
}

// Names the job after the invoice number, read from the Export view as in printTo, and supplies
// the PDF file name that goes with it.
PrintJob InvoicePreviewScreen::printJob() const
{
    return {QStringLiteral("Invoice ") +
                invoiceDocument(m_invoice, InvoiceView::Export).invoiceNumber,
            invoiceFileName(m_invoice, QStringLiteral("pdf"))};
}

void InvoicePreviewScreen::previewPrint()
{
    askToPreview(this, printJob(), [this](QPrinter &printer) { printTo(printer); });
}

// Builds its document anew on each call, so the printed pages do not depend on the widgets of the
// sheet.
int InvoicePreviewScreen::printTo(QPrinter &printer)
{
    InvoiceDocument doc = invoiceDocument(m_invoice, InvoiceView::Export);
    // The letterhead is read here, at the time of printing. Details that have arrived since the
    // screen was opened are therefore printed, even if the sheet on screen was built without them.
    doc.school = lastKnownSchool();
    // A count of 0 means that printing did not start; it is reported here and passed on, so
    // callers need not show a message of their own.
    const int pages = printInvoiceDocument(printer, doc);
    if (pages == 0)
        showToast(QStringLiteral("Error printing invoice: the printer could not be started"),
                  ToastKind::Error);
    return pages;
}

} // namespace korvane
