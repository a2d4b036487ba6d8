/*
 * Lays the day close report out from top to bottom on a paged device, and wraps that same painting
 * to give PDF bytes, a title and a file name. A small cursor class holds the current height on the
 * page; each line and table row asks it for room before drawing, and that is where new pages
 * begin. The painting function builds its tables as lists of strings and hands them over in report
 * order, so moving a block in the code moves it on paper. The small label helpers turn stored keys
 * and amounts into the wording printed.
 */
#include "areas/cashbook/day_close_pdf.h"

#include "core/currency.h"
#include "core/file_names.h"
#include "core/funds.h"
#include "core/receipt_books.h"
#include "ui/print_page.h"

#include <QBuffer>
#include <QDateTime>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

#include <numeric>

namespace korvane {

namespace {

constexpr qreal kMargin = 40;
const QColor kShade(0xEE, 0xEE, 0xEE);
const QColor kRule(0x9E, 0x9E, 0x9E);
const QColor kShort(0xB0, 0x00, 0x20);

// Draws down one page after another; `y` is where the next thing goes, in points.
class Sheet {
public:
    // Keeps references to the device and painter, so both must outlive the sheet, and the painter
    // must already be active on that device, since a new page is started in the middle of
    // painting. Drawing starts at 0, 0; only the width and height of the area are used.
    Sheet(QPagedPaintDevice &device, QPainter &p, const QRectF &area)
        : m_device(device), m_p(p), m_area(area)
    {}

    // Starts a new page when h points no longer fit. At the top of a page it does nothing, so a
    // block taller than the page is drawn there instead of leaving a blank page before it.
    void keep(qreal h)
    {
        if (m_y > 0 && m_y + h > m_area.height()) {
            m_device.newPage();
            m_y = 0;
        }
    }

    void line(const QString &text, int size, bool bold = false, const QColor &ink = Qt::black)
    {
        const QFont f = printFont(size, bold);
        // The height is measured with the same font and width as the drawing below, so a long text
        // wraps and pushes down what follows. A text is kept whole on one page.
        const qreal h = wrappedHeight(text, f, m_area.width()) + 2;
        keep(h);
        m_p.setFont(f);
        m_p.setPen(ink);
        m_p.drawText(QRectF(0, m_y, m_area.width(), h), Qt::TextWordWrap, text);
        m_y += h;
    }

    // Checks no page end; if the gap runs past the bottom, the next keep moves on to a new page
    // and the rest of the gap is dropped.
    void space(qreal h) { m_y += h; }

    // A ruled table: the first row is the heading, shaded; columns after the first are set
    // right (figures).
    void table(const QList<qreal> &relative, const QList<QStringList> &rows,
               const QList<QColor> &inks = {})
    {
        // Widths are shares of the full width: {3, 2} gives the columns 60% and 40%.
        const qreal total = std::accumulate(relative.begin(), relative.end(), qreal(0));
        const QFont f = printFont(9);
        const QFont bold = printFont(9, true);
        // Every row is one text line high plus 6 points, and cell text is not wrapped.
        const qreal h = lineHeight(f) + 6;
        for (int r = 0; r < rows.size(); ++r) {
            // Room is asked for row by row, so a table can break between rows but never inside
            // one.
            keep(h);
            qreal x = 0;
            for (int c = 0; c < rows[r].size() && c < relative.size(); ++c) {
                const qreal w = m_area.width() * relative[c] / total;
                const QRectF box(x, m_y, w, h);
                if (r == 0)
                    m_p.fillRect(box, kShade);
                m_p.setPen(QPen(kRule, 0.5));
                m_p.drawRect(box);
                m_p.setFont(r == 0 ? bold : f);
                // Inks leave out the heading, so body row r takes inks[r - 1]. Rows past the end
                // of the list are black.
                m_p.setPen(r > 0 && r - 1 < inks.size() ? inks[r - 1] : QColor(Qt::black));
                m_p.drawText(box.adjusted(4, 0, -4, 0),
                             Qt::AlignVCenter | (c == 0 ? Qt::AlignLeft : Qt::AlignRight),
                             rows[r][c]);
                x += w;
            }
            m_y += h;
        }
    }

    // A signature line with its caption under it, `width` points wide at `x`.
    void signature(qreal x, qreal width, const QString &caption)
    {
        // Leaves the height where it was, so two signatures can stand side by side. It also asks
        // for no room; the caller has to call keep first.
        m_p.setPen(QPen(Qt::black, 0.8));
        m_p.drawLine(QPointF(x, m_y + 28), QPointF(x + width, m_y + 28));
        m_p.setFont(printFont(9));
        m_p.drawText(QRectF(x, m_y + 31, width, 14), Qt::AlignLeft, caption);
    }

    qreal width() const { return m_area.width(); }
    qreal y() const { return m_y; }

private:
    QPagedPaintDevice &m_device;
    QPainter &m_p;
    QRectF m_area;
    qreal m_y = 0;
};

// "ZiG", "US$": the currency as the office reads it.
QString currencyShown(const QString &code)
{
    return displayName(CurrencyCode{code});
}

QString amountIn(const QString &currency, Money m)
{
    return currencyShown(currency) + u' ' + m.toPlainText();
}

} // namespace

QString paymentMethodLabel(const QString &method)
{
    // The lookup reads the method from a JSON object, so the bare value is wrapped in one.
    return paymentMethodText(QJsonObject{{QStringLiteral("payment_method"), method}});
}

QString dayFundLabel(const QString &key)
{
    // A key that gives no fund, not only an empty one, falls under "No fund".
    const auto fund = fundFromKey(key);
    return fund ? fundCode(*fund) + QStringLiteral(" - ") + fundName(*fund)
                : QStringLiteral("No fund");
}

QString differenceText(Money difference)
{
    return difference.toPlainText() + QStringLiteral(" (") + differenceLabel(difference) + u')';
}

bool paintDayClose(QPagedPaintDevice &device, const DayCloseRecord &close,
                   const SchoolDetails &school)
{
    QPainter p;
    const QRectF area = beginA4InPoints(p, device, kMargin);
    // An empty area means the page could not be set up; nothing has been drawn yet.
    if (area.isEmpty())
        return false;
    Sheet sheet(device, p, area);
    // The C locale keeps day and month names in English whatever the machine is set to.
    const QLocale c = QLocale::c();

    if (school.isSet())
        sheet.line(school.name, 15, true);
    for (const QString &l : school.contactLines())
        sheet.line(l, 9, false, Qt::darkGray);
    sheet.space(8);
    sheet.line(QStringLiteral("DAY CLOSE REPORT"), 20, true);
    sheet.line(c.toString(close.date, QStringLiteral("dddd, d MMMM yyyy")), 12);
    sheet.line(QStringLiteral("Clerk: ") + close.userName, 11);
    // An empty state is a day still open, which can be printed before it is closed.
    QString state = close.state.isEmpty() ? QStringLiteral("not closed") : close.state;
    if (!close.closedAt.isEmpty()) {
        const QDateTime at = QDateTime::fromString(close.closedAt, Qt::ISODateWithMs);
        // The stored time is shown in the local time of the machine that prints.
        state += QStringLiteral(", closed ") +
                 c.toString(at.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    if (!close.confirmedByName.isEmpty())
        state += QStringLiteral(", confirmed by ") + close.confirmedByName;
    sheet.line(QStringLiteral("State: ") + state, 9, false, Qt::darkGray);
    if (!close.reopenReason.isEmpty())
        sheet.line(
            QStringLiteral("Reopened by %1: %2").arg(close.reopenedByName, close.reopenReason), 9,
            false, Qt::darkGray);
    sheet.space(12);

    sheet.line(QStringLiteral("RECEIPTS OF THE DAY"), 12, true);
    sheet.space(2);
    sheet.table({3, 2}, {{QStringLiteral("Receipts"), QString()},
                         {QStringLiteral("Receipts issued"), QString::number(close.receiptCount)},
                         {QStringLiteral("First number"),
                          close.firstNumber.isEmpty() ? QStringLiteral("—") : close.firstNumber},
                         {QStringLiteral("Last number"),
                          close.lastNumber.isEmpty() ? QStringLiteral("—") : close.lastNumber},
                         {QStringLiteral("Voided"), QString::number(close.voided)}});
    sheet.space(10);

    sheet.line(QStringLiteral("TOTALS PER PAYMENT METHOD"), 12, true);
    sheet.space(2);
    QList<QStringList> methods{{QStringLiteral("Payment method"), QStringLiteral("Currency"),
                                QStringLiteral("Receipts"), QStringLiteral("Amount")}};
    for (const DayMethodTotal &m : close.byMethod)
        methods << QStringList{paymentMethodLabel(m.paymentMethod), currencyShown(m.currency),
                               QString::number(m.count), m.amount.toPlainText()};
    // A placeholder row keeps the table from being a heading alone; its empty strings still draw
    // their boxes.
    if (close.byMethod.isEmpty())
        methods << QStringList{QStringLiteral("No receipts"), QString(), QString(), QString()};
    sheet.table({4, 2, 2, 3}, methods);
    sheet.space(10);

    sheet.line(QStringLiteral("TOTALS PER FUND"), 12, true);
    sheet.space(2);
    QList<QStringList> funds{
        {QStringLiteral("Fund"), QStringLiteral("Currency"), QStringLiteral("Amount")}};
    for (const DayFundTotal &f : close.byFund)
        funds << QStringList{dayFundLabel(f.fund), currencyShown(f.currency),
                             f.amount.toPlainText()};
    if (close.byFund.isEmpty())
        funds << QStringList{QStringLiteral("No receipts"), QString(), QString()};
    sheet.table({6, 2, 3}, funds);
    sheet.space(10);

    sheet.line(QStringLiteral("CASH IN THE DRAWER"), 12, true);
    sheet.space(2);
    QList<QStringList> cash{{QStringLiteral("Currency"), QStringLiteral("Cash received"),
                             QStringLiteral("Cash paid out"), QStringLiteral("Expected"),
                             QStringLiteral("Counted"), QStringLiteral("Difference")}};
    QList<QColor> inks;
    // Rows follow the expected cash, so a currency nobody has counted still shows, as "not
    // counted".
    for (const DayCash &e : close.expected) {
        QString counted = QStringLiteral("not counted"), difference = QStringLiteral("—");
        for (const DayCloseCount &k : close.counts) {
            if (k.currency != e.currency)
                continue;
            counted = k.counted.toPlainText();
            difference = differenceText(k.difference);
            // The ink colours the whole row of a short currency, not just its difference.
            inks << (k.difference.isNegative() ? kShort : QColor(Qt::black));
        }
        // Keeps one ink per row. At this point cash holds the heading and the earlier rows, so
        // with no count found inks is one shorter: for the second currency, 1 against 2, and black
        // is added. After a match both are 2 and nothing is added. This relies on at most one
        // count per currency.
        if (inks.size() < cash.size())
            inks << QColor(Qt::black);
        cash << QStringList{currencyShown(e.currency),
                            e.cashIn.toPlainText(),
                            e.cashOut.toPlainText(),
                            e.expected().toPlainText(),
                            counted,
                            difference};
    }
    sheet.table({2, 3, 3, 3, 3, 4}, cash, inks);
    for (const DayCloseCount &k : close.counts) {
        // A currency counted as a plain total has no notes to list.
        if (k.denominations.isEmpty())
            continue;
        sheet.space(6);
        sheet.line(QStringLiteral("Notes and coins counted (%1)").arg(currencyShown(k.currency)), 9,
                   true);
        QList<QStringList> rows{
            {QStringLiteral("Note or coin"), QStringLiteral("Count"), QStringLiteral("Amount")}};
        for (const DenominationCount &d : k.denominations) {
            if (d.count == 0)
                continue;
            // The amount is worked out in whole cents: three notes of 20.00 are 2000 * 3 = 6000
            // cents, printed as 60.00.
            rows << QStringList{amountIn(k.currency, d.value), QString::number(d.count),
                                Money::fromCents(d.value.cents() * d.count).toPlainText()};
        }
        sheet.table({3, 2, 3}, rows);
    }
    if (!close.note.isEmpty()) {
        sheet.space(8);
        sheet.line(QStringLiteral("Note: ") + close.note, 9);
    }

    sheet.space(24);
    // A signature reaches 45 points down, to the foot of its caption, so 60 keeps both on one page
    // together.
    sheet.keep(60);
    // Two equal halves with a gap of 30 points between them.
    const qreal half = (sheet.width() - 30) / 2;
    sheet.signature(0, half, QStringLiteral("Clerk's signature (%1)").arg(close.userName));
    sheet.signature(half + 30, half, QStringLiteral("Bursar's signature"));
    return p.end();
}

QByteArray dayClosePdf(const DayCloseRecord &close, const SchoolDetails &school)
{
    // The callback holds references to the close and the school, which both outlast this call.
    return pdfBytes(dayCloseTitle(close), school,
                    [&](QPdfWriter &writer) { return paintDayClose(writer, close, school); });
}

QString dayCloseTitle(const DayCloseRecord &close)
{
    return QStringLiteral("Day close %1 %2").arg(close.date.toString(Qt::ISODate), close.userName);
}

QString dayClosePdfFileName(const DayCloseRecord &close)
{
    // Unlike the title, the name passes through safeFileName, with the extension handed over
    // separately.
    return safeFileName(
        QStringLiteral("DayClose_%1_%2").arg(close.date.toString(Qt::ISODate), close.userName),
        QStringLiteral("pdf"));
}

} // namespace korvane
