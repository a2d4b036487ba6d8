/*
 * Lays out a student's statement of account as text and a ruled table on A4 pages, and gives it a
 * title, a file name and PDF bytes. The work is done in two passes over the same fonts and column
 * widths: register lines are first turned into cell texts and measured, then the page plan made
 * from those heights is painted. A running y, measured from the top of the page area, carries the
 * position from the letterhead through the rows to the closing balance. Measuring and drawing must
 * stay in step, or rows and text would overlap or leave the page.
 */
#include "areas/students/statement_of_account_pdf.h"

#include "core/file_names.h"
#include "ui/print_page.h"

#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

namespace korvane {

namespace {

// 2 cm.
constexpr qreal kMargin = 56.69;
// Clear space on all four sides of a cell; rowHeight measures with it and drawRow insets the text
// by it.
constexpr qreal kCellPad = 4;
// Date, type, number, description, debit, credit, balance.
const QList<qreal> kParts{1.45, 1.75, 1.6, 2.9, 1.25, 1.25, 1.35};

// The C locale keeps the month names English whatever the machine's language: "Jan 05, 2026".
QString day(const QDate &d)
{
    return QLocale::c().toString(d, QStringLiteral("MMM dd, yyyy"));
}

// A zero debit or credit is left blank, so a row shows just the side that moved. The balance does
// not pass through here and prints its zero.
QString amountCell(Money m)
{
    return m.isZero() ? QString() : m.display();
}

// The order must match kParts and the head texts, and the amounts must stay from index 4 on, where
// drawRow aligns right.
QStringList rowCells(const RegisterEntry &line)
{
    return {line.date.toString(Qt::ISODate),
            recordTypeLabel(line.recordType, line.reversal),
            line.number,
            line.description,
            amountCell(line.debit),
            amountCell(line.credit),
            line.balance.display()};
}

// Shares the width out in proportion to kParts, which add up to 11.55: at a width of 462 one part
// is 40, so the date gets 58 and the description 116.
QList<qreal> columnWidths(qreal width)
{
    qreal total = 0;
    for (qreal p : kParts)
        total += p;
    QList<qreal> out;
    for (qreal p : kParts)
        out << width * p / total;
    return out;
}

// The tallest wrapped cell sets the height. It starts from one line, so a row of short or blank
// cells still has a full line.
qreal rowHeight(const QStringList &cells, const QList<qreal> &widths, const QFont &font)
{
    qreal h = lineHeight(font);
    for (int i = 0; i < cells.size(); ++i)
        h = std::max(h, wrappedHeight(cells[i], font, widths[i] - 2 * kCellPad));
    return h + 2 * kCellPad;
}

void drawRow(QPainter &p, const QStringList &cells, const QList<qreal> &widths, qreal y, qreal h,
             const QFont &font, bool head)
{
    p.setFont(font);
    qreal x = 0;
    for (int i = 0; i < cells.size(); ++i) {
        const QRectF box(x, y, widths[i], h);
        // The fill goes first, as it would cover the inner half of the cell's own border.
        if (head)
            p.fillRect(box, QColor(0xEE, 0xEE, 0xEE));
        p.setPen(QPen(Qt::black, 0.5));
        p.drawRect(box);
        const Qt::Alignment align = i >= 4 ? Qt::AlignRight : Qt::AlignLeft;
        p.drawText(box.adjusted(kCellPad, kCellPad, -kCellPad, -kCellPad),
                   align | Qt::AlignTop | Qt::TextWordWrap, cells[i]);
        x += widths[i];
    }
}

} // namespace

QString statementOfAccountTitle(const StatementOfAccount &statement)
{
    return QStringLiteral("Statement of account ") + statement.studentName;
}

QString statementOfAccountFileName(const StatementOfAccount &statement)
{
    // Names the file by admission number, or by the student's name when there is none.
    const QString who =
        statement.admissionNumber.isEmpty() ? statement.studentName : statement.admissionNumber;
    // All three values go into one arg() call, so a "%2" inside a name is not taken for a
    // placeholder.
    return safeFileName(QStringLiteral("statement_of_account_%1_%2_%3")
                            .arg(who, statement.start.toString(QStringLiteral("yyyyMMdd")),
                                 statement.end.toString(QStringLiteral("yyyyMMdd"))),
                        QStringLiteral("pdf"));
}

bool paintStatementOfAccount(QPagedPaintDevice &device, const StatementOfAccountDocument &doc)
{
    QPainter p;
    const QRectF area = beginA4InPoints(p, device, kMargin);
    // No usable page area means painting could not start; the caller gets false and nothing is
    // drawn.
    if (area.isEmpty())
        return false;
    const StatementOfAccount &s = doc.statement;
    const qreal w = area.width();
    qreal y = 0;
    // Draws a paragraph at y over the full width and moves y down by its measured height, so the
    // next one starts right below.
    const auto text = [&](const QString &t, const QFont &f, Qt::Alignment align = Qt::AlignLeft) {
        p.setFont(f);
        p.setPen(Qt::black);
        const qreal h = wrappedHeight(t, f, w);
        p.drawText(QRectF(0, y, w, h), align | Qt::TextWordWrap, t);
        y += h;
    };

    // The letterhead.
    if (doc.school.isSet()) {
        text(doc.school.name, printFont(16, true));
        for (const QString &line : doc.school.contactLines())
            text(line, printFont(9));
        y += 10;
    }
    text(QStringLiteral("STATEMENT OF ACCOUNT"), printFont(20, true));
    y += 6;
    text(s.studentName, printFont(12, true));
    QStringList who;
    if (!s.admissionNumber.isEmpty())
        who << QStringLiteral("Admission No. ") + s.admissionNumber;
    if (!s.grade.isEmpty())
        who << QStringLiteral("Grade ") + s.grade;
    if (!who.isEmpty())
        text(who.join(QStringLiteral("   ")), printFont(10));
    text(QStringLiteral("Period: ") + day(s.start) + QStringLiteral(" - ") + day(s.end),
         printFont(10));
    y += 8;
    text(QStringLiteral("Opening balance on %1: %2").arg(day(s.start), owedText(s.opening)),
         printFont(11, true));
    y += 6;

    const QList<qreal> widths = columnWidths(w);
    const QFont headFont = printFont(9, true), rowFont = printFont(9);
    const QStringList head{QStringLiteral("Date"),   QStringLiteral("Type"),
                           QStringLiteral("Number"), QStringLiteral("Description"),
                           QStringLiteral("Debit"),  QStringLiteral("Credit"),
                           QStringLiteral("Balance")};
    const qreal headHeight = rowHeight(head, widths, headFont);
    // Both lists run parallel to s.lines; the plan's firstRow and endRow index them, endRow being
    // one past the last row.
    QList<QStringList> rows;
    QList<qreal> heights;
    for (const RegisterEntry &line : s.lines) {
        rows << rowCells(line);
        heights << rowHeight(rows.last(), widths, rowFont);
    }
    const QFont closingFont = printFont(12, true), noteFont = printFont(8);
    const QString closing =
        QStringLiteral("Closing balance on %1: %2").arg(day(s.end), owedText(s.closing));
    const QString note =
        QStringLiteral("Debits are what was charged to the account (invoices, returned "
                       "payments); credits what was paid or cancelled. A balance in credit is "
                       "money the school holds for the student.");
    // The gaps of 12 and 6 are those drawn around the closing line below; change them together.
    const qreal tail =
        12 + wrappedHeight(closing, closingFont, w) + 6 + wrappedHeight(note, noteFont, w);
    const qreal bottom = area.height() - kPageNumberStrip;
    // Rows on the first page start under the heading text and the table head, on later pages under
    // the head alone, because y restarts at 0 there.
    const QList<PagePlan> plan = planPages(heights, y + headHeight, headHeight, tail, bottom);
    for (int page = 0; page < plan.size(); ++page) {
        if (page > 0) {
            device.newPage();
            y = 0;
        }
        const PagePlan &part = plan[page];
        // A later page that holds just the closing part gets no table head; the first page has one
        // even without rows.
        if (part.endRow > part.firstRow || page == 0) {
            drawRow(p, head, widths, y, headHeight, headFont, true);
            y += headHeight;
        }
        for (int r = part.firstRow; r < part.endRow; ++r) {
            drawRow(p, rows[r], widths, y, heights[r], rowFont, false);
            y += heights[r];
        }
        if (part.tail) {
            if (s.lines.isEmpty())
                text(QStringLiteral("No invoices, payments or voids in this period."),
                     printFont(9));
            y += 12;
            text(closing, closingFont);
            y += 6;
            text(note, noteFont);
        }
        // A single page carries no number, though its strip is still kept free at the bottom.
        if (plan.size() > 1)
            drawPageNumber(p, QRectF(0, area.height() - kPageNumberStrip, w, kPageNumberStrip),
                           page + 1, int(plan.size()));
    }
    // Ended explicitly so that the result can be returned to the caller.
    return p.end();
}

QByteArray statementOfAccountPdf(const StatementOfAccountDocument &doc)
{
    // The callback holds doc by reference, so it must not be kept beyond this call.
    return pdfBytes(statementOfAccountTitle(doc.statement), doc.school,
                    [&doc](QPdfWriter &writer) { return paintStatementOfAccount(writer, doc); });
}

} // namespace korvane
