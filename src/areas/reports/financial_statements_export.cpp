/*
 * Turns one financial statement into CSV text or a PDF, names the file and writes it to disk.
 * statementDocument first gathers the data with its title, dates, school and notes; both exports
 * then take that document and ask statementItems for the same ordered list of items. The CSV makes
 * a row of each item it keeps, while paintStatement draws them through a Sheet, which tracks the
 * height used and starts new pages. Amounts become text while the list is built, before either
 * export sees them. A new kind of item needs its own case in paintStatement's switch.
 */
#include "areas/reports/financial_statements_export.h"

#include "core/csv_writer.h"
#include "ui/print_page.h"
#include "ui/school_letterhead.h"

#include <QBuffer>
#include <QDir>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace korvane {

namespace {

// 2 cm.
constexpr qreal kMargin = 56.69;

// One piece of a statement as both exports write it, so that the PDF and the CSV cannot
// carry different figures.
struct Item {
    // The kind mainly decides how paintStatement draws the cells. The CSV looks at it in two
    // places only: to leave out a Remark, and to find the transaction count in a Line.
    enum Kind {
        Heading,     // a section's name
        NoteHeading, // a note's name (smaller in the PDF)
        Columns,     // column names: the trial balance's table head, the notes' CSV heads
        Line,        // name and value
        Account,     // name, debit, credit
        Totals,      // the trial balance's "TOTALS", debit, credit
        Total,       // a section's total, under a rule
        Final,       // the closing figure, large, under a heavy rule
        Gap,         // an empty CSV row; space in the PDF
        Remark,      // a line only the PDF shows ("No revenue data available")
    };
    Kind kind;
    // Their order depends on the kind, as listed above. Most readers use value(i), which gives an
    // empty string for a missing cell, but Sheet::tableRow indexes directly.
    QStringList cells;
    qreal space = 20; // for Gap: the PDF's space
    // Only paintStatement checks this. The CSV ignores it, so an item with false here is still
    // written there, which is how the column names of the notes reach the CSV alone.
    bool inPdf = true;
    bool inCsv = false; // for Remark: written to the CSV too
};

// For figures that must be printed even when they are zero, such as totals; nonZero is the one
// that leaves a zero blank.
QString amount(Money m)
{
    return m.display();
}

// An amount shown only when there is one, as in the statement's columns.
QString nonZero(Money m)
{
    return m.isZero() ? QString() : m.display();
}

// Builds the statement from top to bottom: the order of the append calls is the order of the rows
// in the CSV and of the drawing in the PDF. Each case reads the part of `d` that belongs to
// d.kind, so the kind and the filled part must agree; Notes also reads d.basis.
QList<Item> statementItems(const StatementData &d)
{
    QList<Item> items;
    // Appends one Line for each name and amount at the moment it is called, so its calls can be
    // mixed with direct appends without upsetting the order. An empty list adds nothing.
    const auto lines = [&items](const QList<AmountLine> &list) {
        for (const AmountLine &l : list)
            items.append(Item{Item::Line, {l.first, amount(l.second)}});
    };
    switch (d.kind) {
    case ReportKind::TrialBalance: {
        const TrialBalance &t = d.trial;
        items.append(
            Item{Item::Columns,
                 {QStringLiteral("Account"), QStringLiteral("Debit"), QStringLiteral("Credit")}});
        // An account with a debit of 500 and no credit gets its name, the 500 and an empty third
        // cell. The cell is kept, so that the credit column stays in its place.
        for (const AccountRow &row : t.accounts)
            items.append(Item{Item::Account, {row.name, nonZero(row.debit), nonZero(row.credit)}});
        items.append(Item{Item::Gap, {}, 10});
        items.append(
            Item{Item::Totals,
                 {QStringLiteral("TOTALS"), amount(t.totalDebits), amount(t.totalCredits)}});
        // A trial balance whose difference is zero says nothing about it; the line appears only
        // when there is something to reconcile.
        if (!t.difference.isZero())
            items.append(Item{Item::Line,
                              {QStringLiteral("Unreconciled difference"), amount(t.difference)}});
        // The panel the page shows beside the table.
        if (!t.receivables.isZero() || !t.advances.isZero()) {
            // One nonzero figure brings in the whole panel: with receivables of 300 and no
            // advances, the advances are still listed, as zero.
            items.append(Item{Item::Gap});
            items.append(Item{Item::Heading, {QStringLiteral("ACCOUNTS RECEIVABLE SUMMARY")}});
            items.append(
                Item{Item::Line, {QStringLiteral("Total Outstanding"), amount(t.receivables)}});
            items.append(
                Item{Item::Line,
                     {QStringLiteral("Students Owing"), QString::number(t.receivablesStudents)}});
            items.append(
                Item{Item::Line, {QStringLiteral("Fees Received in Advance"), amount(t.advances)}});
            items.append(
                Item{Item::Line,
                     {QStringLiteral("Students in Credit"), QString::number(t.advanceStudents)}});
        }
        break;
    }
    case ReportKind::FinancialPosition: {
        const FinancialPosition &p = d.position;
        items.append(Item{Item::Heading, {QStringLiteral("ASSETS")}});
        lines({{QStringLiteral("Cash on Hand"), p.cash}});
        // With no separate bank accounts to list, the total stands in as a single line. Otherwise
        // each account gets its own line and the bank total is not printed, so the same money is
        // not shown twice.
        if (p.banks.isEmpty())
            lines({{QStringLiteral("Bank Balance"), p.bankTotal}});
        lines(p.banks);
        lines({{QStringLiteral("Accounts Receivable"), p.receivables}});
        items.append(Item{Item::Total, {QStringLiteral("Total Assets"), amount(p.totalAssets)}});
        items.append(Item{Item::Gap});
        items.append(Item{Item::Heading, {QStringLiteral("LIABILITIES")}});
        lines({{QStringLiteral("Fees Received in Advance"), p.advances}});
        items.append(
            {Item::Total, {QStringLiteral("Total Liabilities"), amount(p.totalLiabilities)}});
        items.append(Item{Item::Gap});
        items.append(Item{Item::Heading, {QStringLiteral("EQUITY")}});
        lines({{QStringLiteral("Accumulated Surplus"), p.surplus}});
        // The figure is optional: one that is absent and one that is zero are both left out, and
        // the check for presence has to come before the value is read.
        if (p.unrealisedExchange && !p.unrealisedExchange->isZero())
            lines({{QStringLiteral("Exchange gains and losses (unrealised)"),
                    *p.unrealisedExchange}});
        items.append(Item{Item::Total, {QStringLiteral("Total Equity"), amount(p.totalEquity)}});
        items.append(Item{Item::Gap});
        items.append(Item{
            Item::Final,
            {QStringLiteral("Total Equity & Liabilities"), amount(p.totalLiabilitiesAndEquity)}});
        // As in the trial balance, this follows the closing figure only when the two sides of the
        // statement differ.
        if (!p.difference().isZero())
            items.append(Item{Item::Line,
                              {QStringLiteral("Unreconciled difference"), amount(p.difference())}});
        break;
    }
    case ReportKind::Income: {
        const IncomeStatement &s = d.income;
        items.append(Item{Item::Heading, {QStringLiteral("REVENUE")}});
        lines(s.feeIncome);
        lines({{QStringLiteral("Other Income"), s.otherIncome}});
        if (s.exchangeRealised &&
            (!s.exchangeRealised->isZero() || !s.exchangeUnrealised->isZero()))
            lines({{QStringLiteral("Exchange gains and losses"), *s.exchangeRealised},
                   {QStringLiteral("Exchange gains and losses (unrealised)"),
                    *s.exchangeUnrealised}});
        items.append(Item{Item::Total, {QStringLiteral("Total Revenue"), amount(s.totalIncome)}});
        items.append(Item{Item::Gap});
        items.append(Item{Item::Heading, {QStringLiteral("EXPENSES")}});
        lines(s.expenses);
        items.append(
            Item{Item::Total, {QStringLiteral("Total Expenses"), amount(s.totalExpenses)}});
        items.append(Item{Item::Gap});
        items.append(Item{Item::Final, {QStringLiteral("NET SURPLUS/DEFICIT"), amount(s.surplus)}});
        break;
    }
    case ReportKind::CashFlow: {
        const CashFlowStatement &c = d.cashFlow;
        items.append(Item{Item::Heading, {QStringLiteral("OPERATING ACTIVITIES")}});
        lines(c.receiptsByFeeCode);
        lines({{QStringLiteral("Other income received"), c.otherIncome}});
        // Expenses are held as positive amounts and turned negative here, so that outflows can be
        // told from receipts in the same section: an expense of 500 is listed as -500. The bank
        // charges below get the same treatment.
        for (const AmountLine &l : c.expenses)
            items.append(Item{Item::Line, {l.first, amount(-l.second)}});
        lines({{QStringLiteral("Bank charges"), -c.bankCharges}});
        items.append(
            {Item::Total, {QStringLiteral("Net Operating Cash Flow"), amount(c.netChange)}});
        items.append(Item{Item::Gap});
        // The school records no investing or financing activity: their totals are nil.
        items.append(Item{Item::Heading, {QStringLiteral("INVESTING ACTIVITIES")}});
        // Money() is a zero amount, printed through amount() so that the section shows a nil total
        // and not a blank.
        items.append(
            Item{Item::Total, {QStringLiteral("Net Investing Cash Flow"), amount(Money())}});
        items.append(Item{Item::Gap});
        items.append(Item{Item::Heading, {QStringLiteral("FINANCING ACTIVITIES")}});
        items.append(
            Item{Item::Total, {QStringLiteral("Net Financing Cash Flow"), amount(Money())}});
        items.append(Item{Item::Gap});
        items.append(Item{Item::Heading, {QStringLiteral("TRANSFERS")}});
        lines({{QStringLiteral("Cash deposited to the bank"), c.deposits},
               {QStringLiteral("Change in cash on hand"), c.cashMovement},
               {QStringLiteral("Change in bank balances"), c.bankMovement}});
        items.append(Item{Item::Gap});
        lines({{QStringLiteral("Cash and bank at the start of the period"), c.openingTotal}});
        // Listed between the opening and the closing balance, and only when present and not zero.
        if (c.exchangeDifference && !c.exchangeDifference->isZero())
            lines(
                {{QStringLiteral("Exchange difference on foreign money"), *c.exchangeDifference}});
        lines({{QStringLiteral("Cash and bank at the end of the period"), c.closingTotal}});
        // The caption depends on the net change, and the figure arrives already as text, so it
        // goes into the cells without amount().
        const auto [caption, figure] = cashChangeCaption(c.netChange);
        items.append(Item{Item::Final, {caption, figure}});
        break;
    }
    case ReportKind::Notes: {
        const StatementNotes &n = d.notes;
        // The note's own wording wins; the general label for the basis is used only when that is
        // empty. When both are empty the whole section is dropped, along with its heading and gap.
        if (const QString basis = n.basisNote.isEmpty() ? basisLabel(d.basis) : n.basisNote;
            !basis.isEmpty()) {
            items.append(Item{Item::NoteHeading, {QStringLiteral("BASIS OF PREPARATION")}});
            // The last two values are inPdf and inCsv. This Remark is written to both files,
            // unlike the "No ... data available" ones, which keep the default and stay out of the
            // CSV.
            items.append(Item{Item::Remark, {basis}, 20, true, true});
            items.append(Item{Item::Gap, {}, 16});
        }
        items.append(Item{Item::NoteHeading, {QStringLiteral("NOTE 1: REVENUE ANALYSIS")}});
        // The 20 only fills the place of `space`, which matters for Gap alone; the false after it
        // keeps these column names out of the PDF. There the notes are drawn as plain lines, not
        // as a table.
        items.append(Item{Item::Columns,
                          {QStringLiteral("Payment Method"), QStringLiteral("Transaction Count"),
                           QStringLiteral("Amount")},
                          20,
                          false});
        // The word after the count is for the PDF, which draws the cells without column names.
        // csvCellOf takes it off again by matching this exact ending, so the two must be changed
        // together.
        for (const NoteLine &l : n.receiptsByMethod)
            items.append(Item{Item::Line,
                              {l.label, QString::number(l.count) + QStringLiteral(" transactions"),
                               amount(l.amount)}});
        if (n.receiptsByMethod.isEmpty())
            items.append(Item{Item::Remark, {QStringLiteral("No revenue data available")}});
        items.append(Item{Item::Gap, {}, 16});
        items.append(Item{Item::NoteHeading, {QStringLiteral("NOTE 2: EXPENSE BREAKDOWN")}});
        items.append(
            Item{Item::Columns, {QStringLiteral("Category"), QStringLiteral("Amount")}, 20, false});
        for (const NoteLine &l : n.expensesByCategory)
            items.append(Item{Item::Line, {l.label, amount(l.amount)}});
        if (n.expensesByCategory.isEmpty())
            items.append(Item{Item::Remark, {QStringLiteral("No expense data available")}});
        items.append(Item{Item::Gap, {}, 16});
        items.append(
            Item{Item::NoteHeading, {QStringLiteral("NOTE 3: ACCOUNTS RECEIVABLE AGING")}});
        items.append(Item{
            Item::Columns, {QStringLiteral("Age Category"), QStringLiteral("Amount")}, 20, false});
        // Runs over both end buckets and prints each, even at zero. It relies on the bucket values
        // being consecutive and on n.aging being indexed by them.
        for (int b = AgingNotYetDue; b <= AgingOver90; ++b)
            items.append(Item{Item::Line, {agingLabel(AgingBucket(b)), amount(n.aging[b])}});
        items.append(
            Item{Item::Total, {QStringLiteral("Total Outstanding"), amount(n.agingTotal)}});
        items.append(Item{Item::Gap, {}, 16});
        items.append(Item{Item::NoteHeading, {QStringLiteral("NOTE 4: INVOICE STATISTICS")}});
        items.append(
            {Item::Columns, {QStringLiteral("Status"), QStringLiteral("Count")}, 20, false});
        items.append(
            Item{Item::Line, {QStringLiteral("Total Invoices"), QString::number(n.invoicesTotal)}});
        for (const auto &[label, count] : n.invoicesByStatus)
            items.append(Item{Item::Line, {label, QString::number(count)}});
        break;
    }
    }
    return items;
}

// The CSV writes the receipt counts as plain numbers, the PDF with their word.
QString csvCellOf(const Item &item, int i)
{
    QString cell = item.cells.value(i);
    // The ending, with its leading space, is 13 characters long, so "5 transactions" becomes "5".
    // Only the second cell of a Line is looked at, so a label in the first cell that happens to
    // end in the same word is kept whole.
    if (item.kind == Item::Line && i == 1 && cell.endsWith(QLatin1String(" transactions")))
        cell.chop(13);
    return cell;
}

// The statement flowing down A4 pages; `y` is where the next thing goes, in points.
class Sheet {
public:
    // Keeps references to the device and the painter, so both must outlive the sheet, and the
    // painter must already be active on that device. Width and height are those of the area inside
    // the margins.
    Sheet(QPagedPaintDevice &device, QPainter &painter, qreal width, qreal height)
        : m_device(device), m_p(painter), m_w(width), m_h(height)
    {}

    // Called before drawing anything `h` high, so that it is not split between pages. On a page
    // 700 high, a 20 high line at 690 would end at 710, so it moves to the top of a new page. At
    // the top nothing is moved: something taller than a page would not fit on the next one either,
    // and would only leave a blank page behind.
    void ensure(qreal h)
    {
        if (m_y + h > m_h && m_y > 0) {
            m_device.newPage();
            m_y = 0;
        }
    }
    // Never starts a page itself. If the space runs past the bottom, the next ensure() breaks the
    // page and starts at 0, so a gap is not carried over to the new page.
    void space(qreal h) { m_y += h; }

    void text(const QString &t, int size, bool bold, Qt::Alignment align = Qt::AlignLeft,
              bool italic = false)
    {
        QFont f = printFont(size, bold);
        f.setItalic(italic);
        m_p.setFont(f);
        const qreal h = lineHeight(f) + 2;
        ensure(h);
        m_p.setPen(Qt::black);
        m_p.drawText(QRectF(0, m_y, m_w, h), align | Qt::AlignVCenter, t);
        m_y += h;
    }

    // Draws a name at the left and its value at the right of the same line. The name gets 70% of
    // the width, while the value is aligned to the right edge, so values line up whatever their
    // length. `after` is added once the line is drawn and takes no part in the page check.
    void pair(const QString &left, const QString &right, int size, bool bold, qreal after = 2)
    {
        const QFont f = printFont(size, bold);
        m_p.setFont(f);
        const qreal h = lineHeight(f) + 4;
        ensure(h);
        m_p.setPen(Qt::black);
        m_p.drawText(QRectF(0, m_y, m_w * 0.7, h), Qt::AlignLeft | Qt::AlignVCenter, left);
        m_p.drawText(QRectF(0, m_y, m_w, h), Qt::AlignRight | Qt::AlignVCenter, right);
        m_y += h + after;
    }

    // Takes up 6 points in all, with the line itself drawn 2 points below the current position.
    void rule(qreal thickness, const QColor &colour)
    {
        ensure(6);
        m_p.setPen(QPen(colour, thickness));
        m_p.drawLine(QPointF(0, m_y + 2), QPointF(m_w, m_y + 2));
        m_y += 6;
    }

    // A ruled table row over the whole width, its columns in the given proportions.
    void tableRow(const QStringList &cells, const QList<qreal> &parts, bool head)
    {
        // The 10 added to the line height below is the 5 points of padding above and below the
        // text, taken off again where the text is drawn.
        const QFont f = printFont(10, head);
        m_p.setFont(f);
        const qreal h = lineHeight(f) + 10;
        ensure(h);
        qreal total = 0;
        for (qreal part : parts)
            total += part;
        qreal x = 0;
        for (int i = 0; i < cells.size(); ++i) {
            // Each column gets its share of the width: parts 3, 1, 1 over 480 points give 288, 96
            // and 96. There must be at least as many parts as cells.
            const qreal w = m_w * parts[i] / total;
            const QRectF box(x, m_y, w, h);
            // The fill comes first, since it would otherwise cover the border and the text.
            if (head)
                m_p.fillRect(box, QColor(0xEE, 0xEE, 0xEE));
            m_p.setPen(QPen(Qt::black, 0.5));
            m_p.drawRect(box);
            m_p.drawText(box.adjusted(5, 5, -5, -5),
                         (head ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop, cells[i]);
            x += w;
        }
        m_y += h;
    }

private:
    QPagedPaintDevice &m_device;
    QPainter &m_p;
    qreal m_w;
    qreal m_h;
    qreal m_y = 0;
};

} // namespace

QString statementPeriodText(const QDate &start, const QDate &end)
{
    const QLocale c = QLocale::c();
    return c.toString(start, QStringLiteral("MMM dd, yyyy")) + QStringLiteral(" - ") +
           c.toString(end, QStringLiteral("MMM dd, yyyy"));
}

StatementDocument statementDocument(const StatementData &data, const QDateTime &readAt)
{
    // The school is read once, here, and travels with the document, so both the CSV and the PDF
    // made from it name the same one. The empty fields are filled in below.
    StatementDocument doc{data, reportInfo(data.kind).title, {}, {}, lastKnownSchool(), {}};
    switch (data.kind) {
    case ReportKind::TrialBalance:
        doc.dateLabel = QStringLiteral("As at");
        doc.periodText = QLocale::c().toString(data.trial.asAt, QStringLiteral("MMM dd, yyyy"));
        break;
    case ReportKind::FinancialPosition:
        doc.dateLabel = QStringLiteral("As at");
        doc.periodText = QLocale::c().toString(data.position.asAt, QStringLiteral("MMM dd, yyyy"));
        break;
    case ReportKind::Income:
        doc.dateLabel = QStringLiteral("Period");
        doc.periodText = statementPeriodText(data.income.start, data.income.end);
        break;
    case ReportKind::CashFlow:
        doc.dateLabel = QStringLiteral("Period");
        doc.periodText = statementPeriodText(data.cashFlow.start, data.cashFlow.end);
        break;
    case ReportKind::Notes:
        doc.dateLabel = QStringLiteral("Period");
        doc.periodText = statementPeriodText(data.notes.start, data.notes.end);
        break;
    }
    if (const QString basis = basisLabel(data.basis); !basis.isEmpty())
        doc.basisText = basis;
    // The default `readAt` is invalid, which leaves the note empty; both exports then leave out
    // its line.
    if (readAt.isValid())
        doc.readNote = QStringLiteral("As read from the server at %1; the server could not be "
                                      "reached since.")
                           .arg(readAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    return doc;
}

QList<QStringList> statementCsvRows(const StatementDocument &doc)
{
    QList<QStringList> rows{{QStringLiteral("School Financial Report"), doc.title}};
    if (doc.school.isSet())
        rows << QStringList{QStringLiteral("School:"), doc.school.oneLine()};
    rows << QStringList{doc.dateLabel + QLatin1Char(':'), doc.periodText};
    if (!doc.basisText.isEmpty())
        rows << QStringList{QStringLiteral("Basis:"), doc.basisText};
    if (!doc.readNote.isEmpty())
        rows << QStringList{QStringLiteral("Note:"), doc.readNote};
    // An empty row between the heading rows and the statement itself.
    rows << QStringList{};
    for (const Item &item : statementItems(doc.data)) {
        if (item.kind == Item::Remark && !item.inCsv)
            continue;
        QStringList row;
        // Rows are as long as their item: a Heading gives one cell, an Account three, and a Gap
        // none, which makes the empty row.
        for (int i = 0; i < item.cells.size(); ++i)
            row << csvCellOf(item, i);
        rows << row;
    }
    return rows;
}

QByteArray statementCsv(const StatementDocument &doc)
{
    return encodeCsv(statementCsvRows(doc)).toUtf8();
}

bool paintStatement(QPagedPaintDevice &device, const StatementDocument &doc)
{
    QPainter p;
    // This has to come before anything is drawn. An empty area means that painting could not be
    // set up, and the caller gets false with nothing drawn.
    const QRectF area = beginA4InPoints(p, device, kMargin);
    if (area.isEmpty())
        return false;
    Sheet sheet(device, p, area.width(), area.height());
    if (doc.school.isSet()) {
        sheet.text(doc.school.name, 16, true);
        for (const QString &line : doc.school.contactLines())
            sheet.text(line, 9, false);
        sheet.space(10);
    }
    sheet.text(doc.title, 24, true);
    sheet.space(8);
    sheet.text(doc.dateLabel + QStringLiteral(": ") + doc.periodText, 12, false);
    if (!doc.basisText.isEmpty())
        sheet.text(QStringLiteral("Basis: ") + doc.basisText, 10, false);
    if (!doc.readNote.isEmpty())
        sheet.text(doc.readNote, 10, false, Qt::AlignLeft, true);
    sheet.space(20);

    // Three proportions for the trial balance's three columns. The column names of the notes, some
    // with two cells, are skipped just below and never reach tableRow.
    const QList<qreal> accountColumns{3, 1, 1};
    for (const Item &item : statementItems(doc.data)) {
        if (!item.inPdf)
            continue;
        switch (item.kind) {
        case Item::Heading:
            sheet.text(item.cells.value(0), 16, true);
            sheet.space(4);
            break;
        case Item::NoteHeading:
            sheet.text(item.cells.value(0), 14, true);
            sheet.space(4);
            break;
        case Item::Columns:
            sheet.tableRow(item.cells, accountColumns, true);
            break;
        case Item::Account:
            sheet.tableRow(item.cells, accountColumns, false);
            break;
        case Item::Line:
            // The cells after the name are joined into one value, so a receipts line shows its
            // count and amount together at the right: "5 transactions   1,200.00".
            sheet.pair(item.cells.value(0), item.cells.mid(1).join(QStringLiteral("   ")), 11,
                       false, 4);
            break;
        case Item::Remark:
            sheet.text(item.cells.value(0), 10, false, Qt::AlignLeft, true);
            break;
        case Item::Totals:
            // Drawn as one line of text at the right, not as a table row. The caption is written
            // out here, so the item's first cell serves only the CSV.
            sheet.text(QStringLiteral("TOTALS:      Debit: %1      Credit: %2")
                           .arg(item.cells.value(1), item.cells.value(2)),
                       12, true, Qt::AlignRight);
            break;
        case Item::Total:
            sheet.rule(0.8, QColor(0x9E, 0x9E, 0x9E));
            sheet.pair(item.cells.value(0), item.cells.value(1), 12, true);
            break;
        case Item::Final:
            sheet.rule(2, Qt::black);
            sheet.space(10);
            sheet.pair(item.cells.value(0), item.cells.value(1), 16, true);
            break;
        case Item::Gap:
            sheet.space(item.space);
            break;
        }
    }
    return p.end();
}

QByteArray statementPdf(const StatementDocument &doc)
{
    // Passes on paintStatement's result, so that a painting that failed can be told from a
    // finished one.
    return pdfBytes(doc.title, doc.school,
                    [&doc](QPdfWriter &writer) { return paintStatement(writer, doc); });
}

QString statementFileName(ReportKind kind, const QDateTime &now, const QString &extension)
{
    // The time goes down to the second, so two exports of the same report and extension within one
    // second share a name, and writeStatementFile replaces the first with the second.
    return reportInfo(kind).id + QLatin1Char('_') +
           now.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QLatin1Char('.') + extension;
}

QString writeStatementFile(const QString &folder, const QString &fileName, const QByteArray &bytes,
                           QString *error)
{
    const QString path = QDir(folder).filePath(fileName);
    QSaveFile file(path);
    // The order matters: QSaveFile writes to a temporary file, and only commit() puts it under the
    // final name. If opening fails, or fewer bytes are written than given, commit() is not reached
    // and a file already at that path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return {};
    }
    return path;
}

} // namespace korvane
