/*
 * Lays out one day's cashbook on a paged device and can hand the same pages back as PDF bytes. A
 * Flow carries the vertical cursor `m_y` down the page: its drawing methods ask ensure() for room,
 * paint at the cursor and move it by the height they used. row() is the exception and leaves the
 * page check to table(). paintCashbookDay sets up the page before the painter begins, scales the
 * painter to points and then issues the sections in reading order, so the order of its calls is
 * the order on paper. cashbookDayPdf runs that same painting into a memory buffer.
 */
#include "areas/cashbook/cashbook_pdf.h"

#include "ui/print_page.h"
#include "ui/school_letterhead.h"

#include <QBuffer>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <numeric>

namespace korvane {

namespace {

// In points, on each of the four sides: A4 is about 595 by 842 points, which leaves about 531 by
// 778 for the content.
constexpr qreal kMargin = 32;
// Space in points between a cell's border and its text. rowHeight() and row() must use the same
// value, or text would be measured for one width and drawn in another.
constexpr qreal kPad = 3;
const QColor kGrey(0xE0, 0xE0, 0xE0);
const QColor kLightGrey(0xF5, 0xF5, 0xF5);
const QColor kRule(0x9E, 0x9E, 0x9E);

// Expects a painter already scaled so that one unit is one point. A point size would bring in the
// device's resolution a second time, on top of that scale.
QFont font(int size, bool bold = false)
{
    QFont f(QStringLiteral("Helvetica"));
    // Sizes in points: the painter draws in points whatever the device.
    f.setPixelSize(size);
    f.setBold(bold);
    return f;
}

// An aggregate, so that tables can be written as nested braces: text, then alignment, then bold.
// The text may hold line breaks; rowHeight() counts them.
struct Cell {
    QString text;
    Qt::Alignment align = Qt::AlignLeft;
    bool bold = false;
};

// The content flowing down the pages; `y` is the top of what comes next, in points.
class Flow {
public:
    // The painter must be active and already scaled to points; `width` and `height` are those of
    // the area inside the margins.
    Flow(QPagedPaintDevice &device, QPainter &painter, qreal width, qreal height)
        : m_device(device), m_p(painter), m_width(width), m_height(height)
    {}

    qreal width() const { return m_width; }

    // Starts a new page unless `h` points still fit on this one. Yields whether it broke.
    bool ensure(qreal h)
    {
        // At the top of a page nothing is gained by breaking: a block taller than the page would
        // leave a blank sheet behind, so it is drawn where it is. On a height of 778, a cursor at
        // 760 and a block of 30 reach 790, so the page breaks and the block starts at 0.
        if (m_y + h <= m_height || m_y == 0)
            return false;
        m_device.newPage();
        m_y = 0;
        return true;
    }

    // Makes no page check. The gap may carry the cursor past the bottom; the next ensure() then
    // breaks and the gap is dropped with the old page.
    void space(qreal h) { m_y += h; }

    void text(const QString &t, int size, bool bold = false, const QColor &color = Qt::black)
    {
        // The font goes on first because the metrics read next are those of the painter's current
        // font. The text is one line and does not wrap.
        m_p.setFont(font(size, bold));
        const qreal h = m_p.fontMetrics().height() + 2;
        ensure(h);
        m_p.setPen(color);
        m_p.drawText(QRectF(0, m_y, m_width, h), Qt::AlignLeft | Qt::AlignVCenter, t);
        m_y += h;
    }

    void rule()
    {
        // The line runs through the middle of an 8-point strip, which leaves 4 points of air on
        // either side.
        ensure(8);
        m_p.setPen(QPen(kRule, 0.8));
        m_p.drawLine(QPointF(0, m_y + 4), QPointF(m_width, m_y + 4));
        m_y += 8;
    }

    // A shaded band with a text at the left and one at the right.
    void band(const QString &left, const QString &right, int size, const QColor &fill,
              qreal keepWithNext = 0)
    {
        m_p.setFont(font(size, true));
        const qreal h = m_p.fontMetrics().height() + 8;
        // `keepWithNext` is reserved but not used up: the cursor moves by `h` alone. It moves a
        // heading to the next page when too little of what follows would fit under it.
        ensure(h + keepWithNext);
        m_p.fillRect(QRectF(0, m_y, m_width, h), fill);
        m_p.setPen(Qt::black);
        m_p.drawText(QRectF(6, m_y, m_width - 12, h), Qt::AlignLeft | Qt::AlignVCenter, left);
        m_p.drawText(QRectF(6, m_y, m_width - 12, h), Qt::AlignRight | Qt::AlignVCenter, right);
        m_y += h;
    }

    // Figures side by side in a shaded box: a label over each amount, centred.
    void figures(const QList<std::pair<QString, QString>> &items)
    {
        const qreal h = 46;
        ensure(h);
        m_p.fillRect(QRectF(0, m_y, m_width, h), kLightGrey);
        // Equal shares of the width: three figures on 531 points get 177 each.
        const qreal w = m_width / items.size();
        for (int i = 0; i < items.size(); ++i) {
            const QRectF box(i * w, m_y + 6, w, h - 12);
            m_p.setPen(QColor(0x61, 0x61, 0x61));
            m_p.setFont(font(10));
            // The label and the amount share one box, held apart by top and bottom alignment, so
            // neither needs the other's height.
            m_p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, items[i].first);
            m_p.setPen(Qt::black);
            m_p.setFont(font(16, true));
            m_p.drawText(box, Qt::AlignHCenter | Qt::AlignBottom, items[i].second);
        }
        m_y += h;
    }

    // The heights a row's cells need, wrapped to their columns.
    qreal rowHeight(const QList<Cell> &cells, const QList<qreal> &widths, int size)
    {
        // The tallest cell decides. The box is given a height of a million points so that the
        // column's width alone limits the text, and the font is set per cell because bold text
        // wraps sooner.
        qreal h = 0;
        for (int i = 0; i < cells.size(); ++i) {
            m_p.setFont(font(size, cells[i].bold));
            const QRectF r =
                m_p.boundingRect(QRectF(0, 0, widths[i] - 2 * kPad, 1e6),
                                 int(cells[i].align) | Qt::TextWordWrap, cells[i].text);
            h = std::max(h, r.height());
        }
        return h + 2 * kPad;
    }

    // Draws at the cursor without a page check, so table() calls ensure() first. `h` has to come
    // from rowHeight() with the same cells, widths and size, or the text would not fit its box.
    void row(const QList<Cell> &cells, const QList<qreal> &widths, int size, qreal h,
             const std::optional<QColor> &fill)
    {
        qreal x = 0;
        for (int i = 0; i < cells.size(); ++i) {
            const QRectF box(x, m_y, widths[i], h);
            if (fill)
                m_p.fillRect(box, *fill);
            // The border comes after the fill, which would otherwise cover it.
            m_p.setPen(QPen(kRule, 0.5));
            m_p.drawRect(box);
            m_p.setPen(Qt::black);
            m_p.setFont(font(size, cells[i].bold));
            m_p.drawText(box.adjusted(kPad, kPad, -kPad, -kPad),
                         int(cells[i].align) | Qt::AlignVCenter | Qt::TextWordWrap, cells[i].text);
            x += widths[i];
        }
        m_y += h;
    }

    // A ruled table with its heading row on a shaded background, repeated on every page it
    // reaches.
    void table(const QList<qreal> &relative, const QList<Cell> &header, int headerSize,
               const QColor &headerFill, const QList<QList<Cell>> &rows, int rowSize)
    {
        // The relative widths are shares of the whole. {4, 3, 3, 3} add up to 13, so on 531 points
        // the first column gets about 163.4 and the others about 122.5.
        const qreal sum = std::accumulate(relative.begin(), relative.end(), qreal(0));
        QList<qreal> widths;
        for (qreal r : relative)
            widths << m_width * r / sum;
        const qreal hh = rowHeight(header, widths, headerSize);
        // The heading is placed together with the first row, so that it does not stand alone at
        // the foot of a page. An empty table has no front() to measure and reserves the heading
        // only.
        const qreal first = rows.isEmpty() ? 0 : rowHeight(rows.front(), widths, rowSize);
        ensure(hh + first);
        row(header, widths, headerSize, hh, headerFill);
        for (const QList<Cell> &r : rows) {
            const qreal h = rowHeight(r, widths, rowSize);
            // A break puts the cursor at the top of a new page, where the heading goes in before
            // the row that caused it.
            if (ensure(h))
                row(header, widths, headerSize, hh, headerFill);
            row(r, widths, rowSize, h, std::nullopt);
        }
    }

private:
    // Borrowed, like the painter below: both must outlive the Flow.
    QPagedPaintDevice &m_device;
    QPainter &m_p;
    qreal m_width;
    qreal m_height;
    // Zero means that nothing stands on this page yet, which ensure() relies on when it refuses to
    // break.
    qreal m_y = 0;
};

QString count(int n)
{
    return QString::number(n);
}

} // namespace

// False when the painter cannot start on the device or cannot finish; the caller has to report it.
bool paintCashbookDay(QPagedPaintDevice &device, const CashbookDay &day)
{
    // Set before the painter begins, so that the first page has this layout already. It also takes
    // the place of a paper size or orientation chosen on the device beforehand, as in a print
    // dialog.
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageOrientation(QPageLayout::Portrait);
    device.setPageMargins(QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Point);
    QPainter p;
    if (!p.begin(&device))
        return false;
    // The printable area arrives in device pixels and is divided back into points. At 1200 dpi the
    // scale is 1200 / 72, about 16.67, so a width of some 8850 pixels becomes 531 points; at
    // another resolution the points stay about the same.
    const QRectF pagePx = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const qreal scale = device.logicalDpiX() / 72.0;
    p.scale(scale, scale);
    Flow flow(device, p, pagePx.width() / scale, pagePx.height() / scale);
    // The C locale gives English day and month names whatever the system's language.
    const QLocale c = QLocale::c();

    const SchoolDetails school = lastKnownSchool();
    if (school.isSet())
        flow.text(school.name, 16, true);
    for (const QString &line : school.contactLines())
        flow.text(line, 9, false, Qt::darkGray);
    // The gap belongs to the letterhead: with neither a name nor a contact line the title starts
    // at the top of the page.
    if (school.isSet() || !school.contactLines().isEmpty())
        flow.space(8);
    flow.text(QStringLiteral("DAILY CASHBOOK"), 24, true);
    flow.text(c.toString(day.date, QStringLiteral("dddd, MMMM d, yyyy")), 14);
    flow.rule();
    flow.space(6);

    flow.figures({{QStringLiteral("Total Receipts"), day.totalReceipts().display()},
                  {QStringLiteral("Total Expenses"), day.totalExpenses().display()},
                  {QStringLiteral("Net Balance"), day.netBalance().display()}});
    flow.space(14);

    // With money in more than one currency, each apart as it was handed over and paid out:
    // the figures above are their dollar values.
    if (std::any_of(day.byCurrency.begin(), day.byCurrency.end(),
                    [](const CurrencyDay &d) { return !d.currency.isUsd(); })) {
        // One currency other than dollars is enough, even if it is the day's sole one. A day of
        // dollars alone, or with no currencies, goes straight to the funds.
        flow.text(QStringLiteral("EACH CURRENCY"), 16, true);
        flow.space(4);
        QList<QList<Cell>> rows;
        // The count stands in brackets on a second line of the cell; the line break is what makes
        // rowHeight() return a taller row.
        for (const CurrencyDay &d : day.byCurrency)
            rows << QList<Cell>{
                {currencyLongName(d.currency)},
                {d.received().display() + QStringLiteral("\n(") + count(d.receipts) + u')',
                 Qt::AlignRight},
                {d.spent().display() + QStringLiteral("\n(") + count(d.expenses) + u')',
                 Qt::AlignRight},
                {d.net().display(), Qt::AlignRight, true}};
        flow.table({4, 3, 3, 3},
                   {{QStringLiteral("Currency"), Qt::AlignLeft, true},
                    {QStringLiteral("Receipts"), Qt::AlignRight, true},
                    {QStringLiteral("Expenses"), Qt::AlignRight, true},
                    {QStringLiteral("Net"), Qt::AlignRight, true}},
                   8, kGrey, rows, 8);
        flow.space(14);
    }

    flow.text(QStringLiteral("FUND BREAKDOWN"), 16, true);
    flow.space(4);
    {
        // The same eight columns as the page, the cash and bank split included; a split that
        // is not known (an expense naming no payment method) reads "—", never $0.00.
        const auto money = [](Money m, int n) {
            return Cell{m.display() + QStringLiteral("\n(") + count(n) + u')', Qt::AlignRight};
        };
        QList<QList<Cell>> rows;
        for (Fund f : allFunds) {
            const FundFigures &ff = day.fund(f);
            // Asked once for both columns, so cash and bank expenses show either two amounts or
            // two dashes.
            const bool split = ff.expenseSplitKnown();
            rows << QList<Cell>{{fundCode(f) + QStringLiteral(" - ") + fundName(f)},
                                money(ff.totalReceipts, ff.receiptCount),
                                money(ff.cashReceipts, ff.cashReceiptCount),
                                money(ff.bankReceipts, ff.bankReceiptCount),
                                money(ff.totalExpenses, ff.expenseCount),
                                split ? money(ff.cashExpenses, ff.cashExpenseCount)
                                      : Cell{QStringLiteral("—"), Qt::AlignRight},
                                split ? money(ff.bankExpenses, ff.bankExpenseCount)
                                      : Cell{QStringLiteral("—"), Qt::AlignRight},
                                {ff.netBalance().display(), Qt::AlignRight, true}};
        }
        flow.table({4, 3, 3, 3, 3, 3, 3, 3},
                   {{QStringLiteral("Fund"), Qt::AlignLeft, true},
                    {QStringLiteral("Receipts\n(Total)"), Qt::AlignRight, true},
                    {QStringLiteral("Cash\nReceipts"), Qt::AlignRight, true},
                    {QStringLiteral("Bank\nReceipts"), Qt::AlignRight, true},
                    {QStringLiteral("Expenses\n(Total)"), Qt::AlignRight, true},
                    {QStringLiteral("Cash\nExpenses"), Qt::AlignRight, true},
                    {QStringLiteral("Bank\nExpenses"), Qt::AlignRight, true},
                    {QStringLiteral("Balance"), Qt::AlignRight, true}},
                   8, kGrey, rows, 8);
    }
    // These receipts are in no row of the table above, so the note accounts for them; without any
    // it is left out along with its gap.
    if (day.unassignedReceipts > 0) {
        flow.space(4);
        flow.text(QStringLiteral("%1 receipt(s) of %2 name no fund and are not counted above.")
                      .arg(day.unassignedReceipts)
                      .arg(day.unassignedTotal.display()),
                  8, false, QColor(0xB2, 0x3C, 0x17));
    }
    flow.space(14);

    flow.text(QStringLiteral("RECEIPTS FROM MASTER RECEIPT BOOKS"), 16, true);
    flow.space(4);
    if (day.receiptLineCount() == 0) {
        flow.text(QStringLiteral("No receipts for this date"), 10);
    } else {
        for (const ReceiptTypeGroup &g : day.receiptGroups) {
            // The list can hold types with no receipts on this day; they get neither a band nor an
            // empty table.
            if (g.count == 0)
                continue;
            QList<QList<Cell>> rows;
            for (const CashbookReceiptLine &l : g.entries)
                rows << QList<Cell>{{l.receiptNumber},
                                    {l.description},
                                    {l.studentName},
                                    {l.amount.display(), Qt::AlignRight}};
            // The last argument asks for 30 more points under the band, so that it moves to the
            // next page together with the start of its table.
            flow.band(fundCode(fundOfReceiptType(g.type)) + QStringLiteral(" - ") +
                          receiptTypeGroupName(g.type),
                      QStringLiteral("%1 receipts | %2").arg(g.count).arg(g.total.display()), 10,
                      kGrey, 30);
            flow.table({2, 4, 3, 2},
                       {{QStringLiteral("Receipt #"), Qt::AlignLeft, true},
                        {QStringLiteral("Description"), Qt::AlignLeft, true},
                        {QStringLiteral("Student"), Qt::AlignLeft, true},
                        {QStringLiteral("Amount"), Qt::AlignRight, true}},
                       8, kLightGrey, rows, 7);
            flow.space(8);
        }
    }
    flow.space(10);

    flow.text(QStringLiteral("EXPENSES"), 16, true);
    flow.space(4);
    if (day.expenseLineCount() == 0) {
        flow.text(QStringLiteral("No expenses for this date"), 10);
    } else {
        for (const ExpenseGroup &g : day.expenseGroups) {
            QList<QList<Cell>> rows;
            for (const CashbookExpenseLine &l : g.entries)
                rows << QList<Cell>{
                    {l.reference}, {l.description}, {l.amount.display(), Qt::AlignRight}};
            flow.band(fundCode(g.fund) + QStringLiteral(" - ") + g.category,
                      QStringLiteral("%1 expenses | %2").arg(g.count).arg(g.total.display()), 10,
                      kGrey, 30);
            flow.table({2, 6, 2},
                       {{QStringLiteral("Ref #"), Qt::AlignLeft, true},
                        {QStringLiteral("Description"), Qt::AlignLeft, true},
                        {QStringLiteral("Amount"), Qt::AlignRight, true}},
                       8, kLightGrey, rows, 7);
            flow.space(8);
        }
    }
    flow.space(6);
    flow.rule();
    // Repeats the three totals of the box at the top. The arg() overload with several texts fills
    // the markers in one pass, so an inserted text is not searched for markers again.
    flow.band(QStringLiteral("DAILY TOTALS:"),
              QStringLiteral("Receipts: %1   |   Expenses: %2   |   Balance: %3")
                  .arg(day.totalReceipts().display(), day.totalExpenses().display(),
                       day.netBalance().display()),
              10, kLightGrey);
    // Ending the painter completes the output, so its result counts as the result of the whole
    // painting.
    return p.end();
}

QByteArray cashbookDayPdf(const CashbookDay &day)
{
    // Declared in order of dependence: the writer uses the buffer and the buffer uses the bytes,
    // so they are torn down in reverse.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the writer's life before the bytes are handed out.
        QPdfWriter writer(&buffer);
        describePdf(writer, QStringLiteral("Daily Cashbook ") + day.date.toString(Qt::ISODate),
                    lastKnownSchool());
        // Whatever was written up to the failure is dropped: callers take empty bytes as the sign
        // that no PDF was made.
        if (!paintCashbookDay(writer, day))
            return {};
    }
    return bytes;
}

// The ISO form sorts by date and has no character a file name could not hold: 5 March 2024 gives
// "Cashbook_2024-03-05.pdf". The same day gives the same name each time.
QString cashbookPdfFileName(const QDate &day)
{
    return QStringLiteral("Cashbook_") + day.toString(Qt::ISODate) + QStringLiteral(".pdf");
}

} // namespace korvane
