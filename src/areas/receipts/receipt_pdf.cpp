#include "receipt_pdf.h"

#include "core/file_names.h"
#include "core/json_util.h"
#include "core/receipt_books.h"
#include "core/receipt_voids.h"
#include "core/record_dates.h"
#include "core/tender_rules.h"
#include "ui/print_page.h"
#include "ui/school_letterhead.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

namespace korvane {

namespace {

QString trimmedText(const QJsonObject &o, const char *key)
{
    return jsonText(o.value(QLatin1String(key))).trimmed();
}

bool present(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

bool gradeMissing(const QString &g)
{
    return g.isEmpty() || g == QLatin1String("Not Set");
}

} // namespace

QString receiptMoneyText(const QJsonValue &value)
{
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', 2);
    if (value.isString()) {
        if (const auto m = Money::parse(value.toString().trimmed()))
            return m->toPlainText();
    }
    return QStringLiteral("0.00");
}

ReceiptStudentInfo extractStudentInfo(const QJsonObject &r)
{
    ReceiptStudentInfo info;
    info.grade = QStringLiteral("Not Set");
    const QJsonValue sv = r.value(QLatin1String("student"));
    if (sv.isObject()) {
        const QJsonObject s = sv.toObject();
        info.grade = present(s, "grade") ? trimmedText(s, "grade") : QString();
        for (const char *key : {"class_year", "class", "class_name"})
            if (gradeMissing(info.grade) && present(s, key))
                info.grade = trimmedText(s, key);
        info.surname =
            present(s, "surname") ? trimmedText(s, "surname") : trimmedText(s, "last_name");
        // The server's answers carry `first_name`; the student form writes `name`.
        info.firstName =
            present(s, "first_name") ? trimmedText(s, "first_name") : trimmedText(s, "name");
        info.address = trimmedText(s, "address");
        info.studentId = jsonText(s.value(QLatin1String("id")));
    }
    if (gradeMissing(info.grade)) {
        for (const char *key : {"student_grade", "grade", "class_year", "class", "class_name"})
            if (gradeMissing(info.grade) && present(r, key))
                info.grade = trimmedText(r, key);
        if (info.firstName.isEmpty() || info.surname.isEmpty()) {
            info.firstName = trimmedText(r, "student_name");
            info.studentId = jsonText(r.value(QLatin1String("student_id")));
        }
    }
    if (info.grade.isEmpty())
        info.grade = QStringLiteral("Not Set");
    return info;
}

QList<FeeBreakdownEntry> extractFeeBreakdown(const QJsonObject &r)
{
    QList<FeeBreakdownEntry> out;
    const QJsonValue fb = r.value(QLatin1String("fee_breakdown"));
    if (fb.isArray()) {
        for (const QJsonValue &v : fb.toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject l = v.toObject();
            const QString name = jsonText(l.value(QLatin1String("type")));
            out.append({name.isEmpty() && !present(l, "type") ? QStringLiteral("Unknown") : name,
                        receiptMoneyText(l.value(QLatin1String("amount")))});
        }
        return out;
    }
    const QJsonValue levies = r.value(QLatin1String("levies"));
    if (levies.isArray()) {
        for (const QJsonValue &v : levies.toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject l = v.toObject();
            QString name = present(l, "levy_name") ? jsonText(l.value(QLatin1String("levy_name")))
                           : present(l, "name")    ? jsonText(l.value(QLatin1String("name")))
                                                   : QStringLiteral("Unknown");
            out.append({name, receiptMoneyText(l.value(QLatin1String("amount")))});
        }
        return out;
    }
    const QString notes = jsonText(r.value(QLatin1String("notes")));
    if (notes.contains(QLatin1String("Fee Breakdown:")))
        return parseFeeBreakdownNotes(notes);
    const QString names = jsonText(r.value(QLatin1String("fee_type_name")));
    if (names.contains(QLatin1Char(','))) {
        for (const QString &part : names.split(QLatin1Char(',')))
            out.append({part.trimmed(), QStringLiteral("See total")});
    }
    return out;
}

QString formatReceiptDate(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("N/A");
    const QDateTime t = parseRecordDateTime(text);
    if (!t.isValid())
        return text;
    return QLocale(QLocale::English)
        .toString(t.toLocalTime(), QStringLiteral("dd MMM yyyy, hh:mm AP"));
}

ReceiptDocument receiptDocument(const QJsonObject &r)
{
    ReceiptDocument d;
    d.school = lastKnownSchool();
    d.number = present(r, "receipt_number") ? jsonText(r.value(QLatin1String("receipt_number")))
                                            : jsonText(r.value(QLatin1String("id")));
    d.amount = receiptMoneyText(present(r, "amount") ? r.value(QLatin1String("amount"))
                                                     : r.value(QLatin1String("amount_paid")));
    QString date = jsonText(r.value(QLatin1String("date_paid")));
    if (date.isEmpty())
        date = jsonText(r.value(QLatin1String("created_at")));
    d.paymentDate = formatReceiptDate(date);
    d.paymentMethod = jsonText(r.value(QLatin1String("payment_method"))).toUpper();
    if (d.paymentMethod.isEmpty())
        d.paymentMethod = QStringLiteral("CASH");
    d.reference = present(r, "bank_reference") ? jsonText(r.value(QLatin1String("bank_reference")))
                                               : jsonText(r.value(QLatin1String("reference")));
    // The server sends the bank's id under `bank` and its name beside it: the name is what a
    // person reads.
    d.bank = present(r, "bank_name") ? jsonText(r.value(QLatin1String("bank_name")))
                                     : jsonText(r.value(QLatin1String("bank")));
    d.term = jsonText(r.value(QLatin1String("term")));
    d.academicYear = jsonText(r.value(QLatin1String("academic_year")));
    d.description = present(r, "description")
                        ? jsonText(r.value(QLatin1String("description")))
                        : jsonText(r.value(QLatin1String("levy_description")));
    if (present(r, "status")) {
        const ReceiptState state = receiptState(r);
        if (state == ReceiptState::Voided)
            d.stateNote = QStringLiteral("VOID");
        else if (state == ReceiptState::Cancelled)
            d.stateNote = QStringLiteral("CANCELLED");
        d.voidDetails = voidedLine(r);
    }
    d.student = extractStudentInfo(r);
    d.breakdown = extractFeeBreakdown(r);
    d.tender = receiptTenderLine(r);
    return d;
}

QString receiptPdfFileName(const QJsonObject &receipt, qint64 nowMs)
{
    const QString number = jsonText(receipt.value(QLatin1String("receipt_number")));
    QString stem;
    if (!number.isEmpty() && number != QLatin1String("PENDING"))
        stem = number;
    else if (const QString id = jsonText(receipt.value(QLatin1String("id"))); !id.isEmpty())
        stem = id;
    else
        stem = QString::number(nowMs);
    return safeFileName(QStringLiteral("receipt_") + stem, QStringLiteral("pdf"));
}

namespace {

const QColor darkBlue(0x0D, 0x47, 0xA1);
const QColor lightBlue(0xE3, 0xF2, 0xFD);
const QColor ruleBlue(0x90, 0xCA, 0xF9);
const QColor grey(0x61, 0x61, 0x61);
const QColor labelGrey(0x42, 0x42, 0x42);
const QColor cellRule(0xE0, 0xE0, 0xE0);
const QColor footRule(0xBD, 0xBD, 0xBD);
const QColor footGrey(0x75, 0x75, 0x75);
constexpr qreal kLabelWidth = 150;

QString amountWithDollar(const QString &amount)
{
    return amount.startsWith(QLatin1Char('$')) ? amount : QStringLiteral("$") + amount;
}

void text(QPainter &p, const QRectF &r, const QString &t, const QFont &f, const QColor &c,
          int flags = Qt::AlignLeft | Qt::AlignTop)
{
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, flags | Qt::TextWordWrap, t);
}

using Row = std::pair<QString, QString>;

QList<Row> studentRows(const ReceiptDocument &doc)
{
    return {{QStringLiteral("Student Name"),
             (doc.student.surname + QLatin1Char(' ') + doc.student.firstName).trimmed()},
            {QStringLiteral("Grade"), doc.student.grade},
            {QStringLiteral("Address"), doc.student.address}};
}

QList<Row> paymentRows(const ReceiptDocument &doc)
{
    QList<Row> rows{{QStringLiteral("Payment Date"), doc.paymentDate},
                    {QStringLiteral("Payment Method"), doc.paymentMethod}};
    const Row optional[] = {{QStringLiteral("Tendered"), doc.tender},
                            {QStringLiteral("Bank"), doc.bank},
                            {QStringLiteral("Reference Number"), doc.reference},
                            {QStringLiteral("Term"), doc.term},
                            {QStringLiteral("Academic Year"), doc.academicYear},
                            {QStringLiteral("Description"), doc.description}};
    for (const Row &r : optional)
        if (!r.second.isEmpty())
            rows.append(r);
    if (!doc.voidDetails.isEmpty())
        rows.append({QStringLiteral("Void"), doc.voidDetails});
    return rows;
}

// "VOID" (or "CANCELLED") across the page, under nothing it would hide: drawn last, in a
// light red that leaves the receipt readable.
void drawVoidMark(QPainter &p, const QRectF &page, const QString &mark)
{
    if (mark.isEmpty())
        return;
    p.save();
    QFont f = printFont(mark.size() > 4 ? 72 : 120, true);
    f.setLetterSpacing(QFont::PercentageSpacing, 110);
    p.setFont(f);
    QColor red(0xC6, 0x28, 0x28);
    red.setAlphaF(0.28);
    p.setPen(red);
    p.translate(page.center());
    p.rotate(-35);
    const QRectF box(-page.height(), -page.width() / 2, 2 * page.height(), page.width());
    p.drawText(box, Qt::AlignCenter, mark);
    p.restore();
}

QString shown(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("N/A") : value;
}

// The receipt measured for a page width, in points, from the fonts the drawing uses.
struct ReceiptMeasure {
    qreal width = 0;
    qreal header = 0, heading = 0, student = 0, payment = 0, tableHead = 0, totalBox = 0,
          footer = 0;
    QList<qreal> breakdown;

    qreal top() const { return header + 30 + heading + student + 24 + heading + payment + 24; }
    qreal firstTop() const { return top() + (breakdown.isEmpty() ? 0 : heading + tableHead); }
    qreal nextTop() const { return header + 30 + heading + tableHead; }
    qreal tail() const { return (breakdown.isEmpty() ? 0 : 20) + totalBox + footer; }
};

qreal rowsHeight(const QList<Row> &rows, qreal width)
{
    qreal h = 0;
    for (const auto &[label, value] : rows)
        h += std::max(wrappedHeight(label, printFont(10, true), kLabelWidth - 8),
                      wrappedHeight(shown(value), printFont(10), width - kLabelWidth)) +
             8;
    return h;
}

qreal cellHeight(const FeeBreakdownEntry &e, qreal width, const QFont &f)
{
    return std::max(wrappedHeight(e.name, f, width / 2 - 16),
                    wrappedHeight(amountWithDollar(e.amount), f, width / 2 - 16)) +
           16;
}

ReceiptMeasure measure(const ReceiptDocument &doc, qreal width)
{
    ReceiptMeasure m;
    m.width = width;
    qreal left = lineHeight(printFont(24, true)) + 8 +
                 (doc.school.isSet() ? lineHeight(printFont(14)) : 0) +
                 qreal(doc.school.contactLines().size()) * lineHeight(printFont(10));
    if (!doc.stateNote.isEmpty())
        left += 4 + lineHeight(printFont(16, true));
    const qreal right = lineHeight(printFont(10)) + lineHeight(printFont(18, true));
    m.header = 20 + std::max(left, right) + 20;
    m.heading = lineHeight(printFont(14, true)) + 4 + 2 + 12;
    m.student = rowsHeight(studentRows(doc), width);
    m.payment = rowsHeight(paymentRows(doc), width);
    m.tableHead = lineHeight(printFont(10, true)) + 16;
    for (const FeeBreakdownEntry &e : doc.breakdown)
        m.breakdown.append(cellHeight(e, width, printFont(10)));
    m.totalBox =
        16 + std::max(lineHeight(printFont(16, true)), lineHeight(printFont(24, true))) + 16;
    m.footer = 24 + 8 + 2 * lineHeight(printFont(9));
    return m;
}

qreal drawHeader(QPainter &p, qreal y, const ReceiptMeasure &m, const ReceiptDocument &doc)
{
    QPainterPath box;
    box.addRoundedRect(QRectF(0, y, m.width, m.header), 8, 8);
    p.fillPath(box, lightBlue);
    const qreal inner = m.width - 40;
    const QFont title = printFont(24, true), school = printFont(14), note = printFont(16, true);
    const QFont small = printFont(10), number = printFont(18, true);
    const qreal numberW =
        std::min(inner / 2, QFontMetricsF(number).horizontalAdvance(doc.number) + 2);
    const qreal rightW =
        std::max(numberW, QFontMetricsF(small).horizontalAdvance(QStringLiteral("Receipt #")) + 2);
    qreal ly = y + 20;
    text(p, QRectF(20, ly, inner - rightW - 12, lineHeight(title)),
         QStringLiteral("OFFICIAL RECEIPT"), title, darkBlue);
    ly += lineHeight(title) + 8;
    if (doc.school.isSet()) {
        text(p, QRectF(20, ly, inner - rightW - 12, lineHeight(school)), doc.school.name, school,
             QColor(0x19, 0x76, 0xD2));
        ly += lineHeight(school);
    }
    for (const QString &line : doc.school.contactLines()) {
        text(p, QRectF(20, ly, inner - rightW - 12, lineHeight(small)), line, small, grey);
        ly += lineHeight(small);
    }
    if (!doc.stateNote.isEmpty())
        text(p, QRectF(20, ly + 4, inner - rightW - 12, lineHeight(note)),
             doc.stateNote + QStringLiteral(" — NOT VALID FOR PAYMENT"), note,
             QColor(0xC6, 0x28, 0x28));
    const qreal rx = 20 + inner - rightW;
    text(p, QRectF(rx, y + 20, rightW, lineHeight(small)), QStringLiteral("Receipt #"), small, grey,
         Qt::AlignRight | Qt::AlignTop);
    text(p, QRectF(rx, y + 20 + lineHeight(small), rightW, lineHeight(number)), doc.number, number,
         darkBlue, Qt::AlignRight | Qt::AlignTop);
    return y + m.header;
}

qreal drawHeading(QPainter &p, qreal y, const ReceiptMeasure &m, const QString &title)
{
    const QFont f = printFont(14, true);
    text(p, QRectF(0, y, m.width, lineHeight(f)), title, f, darkBlue);
    y += lineHeight(f) + 4;
    p.fillRect(QRectF(0, y, m.width, 2), ruleBlue);
    return y + 2 + 12;
}

qreal drawRows(QPainter &p, qreal y, const ReceiptMeasure &m, const QList<Row> &rows)
{
    const QFont label = printFont(10, true), value = printFont(10);
    for (const auto &[name, v] : rows) {
        const qreal h = std::max(wrappedHeight(name, label, kLabelWidth - 8),
                                 wrappedHeight(shown(v), value, m.width - kLabelWidth));
        text(p, QRectF(0, y, kLabelWidth - 8, h), name, label, labelGrey);
        text(p, QRectF(kLabelWidth, y, m.width - kLabelWidth, h), shown(v), value, grey);
        y += h + 8;
    }
    return y;
}

qreal drawCells(QPainter &p, qreal y, qreal h, const ReceiptMeasure &m, const QString &name,
                const QString &amount, const QFont &f, bool head)
{
    const qreal half = m.width / 2;
    if (head)
        p.fillRect(QRectF(0, y, m.width, h), lightBlue);
    p.setPen(QPen(cellRule, 0.75));
    p.drawRect(QRectF(0, y, half, h));
    p.drawRect(QRectF(half, y, half, h));
    text(p, QRectF(8, y + 8, half - 16, h - 16), name, f, head ? labelGrey : grey);
    text(p, QRectF(half + 8, y + 8, half - 16, h - 16), amount, f, head ? labelGrey : grey,
         Qt::AlignRight | Qt::AlignTop);
    return y + h;
}

// The total box and the footer lines, the footer's last line ending at `bottom`.
void drawTail(QPainter &p, qreal bottom, const ReceiptMeasure &m, const ReceiptDocument &doc,
              const QDateTime &generatedAt)
{
    const qreal totalTop = bottom - m.footer - m.totalBox;
    QPainterPath box;
    box.addRoundedRect(QRectF(0, totalTop, m.width, m.totalBox), 8, 8);
    p.fillPath(box, darkBlue);
    const QRectF inner(16, totalTop + 16, m.width - 32, m.totalBox - 32);
    text(p, inner, QStringLiteral("TOTAL AMOUNT PAID"), printFont(16, true), Qt::white,
         Qt::AlignLeft | Qt::AlignVCenter);
    text(p, inner, QStringLiteral("$") + doc.amount, printFont(24, true), Qt::white,
         Qt::AlignRight | Qt::AlignVCenter);

    const qreal ruleY = totalTop + m.totalBox + 24;
    p.setPen(QPen(footRule, 0.5));
    p.drawLine(QPointF(0, ruleY), QPointF(m.width, ruleY));
    const QFont small = printFont(9);
    const qreal line = lineHeight(small);
    text(p, QRectF(0, ruleY + 8, m.width, line),
         QStringLiteral("This is an official computer-generated receipt."), small, footGrey,
         Qt::AlignHCenter | Qt::AlignTop);
    text(p, QRectF(0, ruleY + 8 + line, m.width, line),
         QStringLiteral("Generated on ") +
             QLocale(QLocale::English)
                 .toString(generatedAt, QStringLiteral("dd MMM yyyy, hh:mm AP")),
         small, footGrey, Qt::AlignHCenter | Qt::AlignTop);
}

// One receipt from the top of the device's current page; a long fee breakdown flows onto
// further pages under the repeated header. False when a further page could not be begun.
bool drawReceipt(QPainter &p, QPagedPaintDevice &device, const QRectF &area,
                 const ReceiptDocument &doc, const QDateTime &generatedAt)
{
    const ReceiptMeasure m = measure(doc, area.width());
    QList<PagePlan> plan =
        planPages(m.breakdown, m.firstTop(), m.nextTop(), m.tail(), area.height());
    if (plan.size() > 1)
        plan = planPages(m.breakdown, m.firstTop(), m.nextTop(), m.tail(),
                         area.height() - kPageNumberStrip);
    const int pages = int(plan.size());
    const qreal bottom = pages > 1 ? area.height() - kPageNumberStrip : area.height();
    const QFont cell = printFont(10), head = printFont(10, true);
    p.save();
    p.translate(area.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    for (int k = 0; k < pages; ++k) {
        const PagePlan &page = plan[k];
        if (k > 0 && !device.newPage()) {
            p.restore();
            return false;
        }
        qreal y = drawHeader(p, 0, m, doc) + 30;
        if (k == 0) {
            y = drawHeading(p, y, m, QStringLiteral("STUDENT INFORMATION"));
            y = drawRows(p, y, m, studentRows(doc)) + 24;
            y = drawHeading(p, y, m, QStringLiteral("PAYMENT DETAILS"));
            y = drawRows(p, y, m, paymentRows(doc)) + 24;
        }
        if (page.endRow > page.firstRow || (k == 0 && !doc.breakdown.isEmpty())) {
            y = drawHeading(p, y, m,
                            k == 0 ? QStringLiteral("FEE BREAKDOWN")
                                   : QStringLiteral("FEE BREAKDOWN (continued)"));
            y = drawCells(p, y, m.tableHead, m, QStringLiteral("Fee Type"),
                          QStringLiteral("Amount"), head, true);
        }
        for (int i = page.firstRow; i < page.endRow; ++i)
            y = drawCells(p, y, m.breakdown[i], m, doc.breakdown[i].name,
                          amountWithDollar(doc.breakdown[i].amount), cell, false);
        if (page.tail)
            drawTail(p, bottom, m, doc, generatedAt);
        if (pages > 1)
            drawPageNumber(p, QRectF(0, bottom, m.width, kPageNumberStrip), k + 1, pages);
        drawVoidMark(p, QRectF(0, 0, m.width, area.height()), doc.stateNote);
    }
    p.restore();
    return true;
}

} // namespace

QByteArray receiptPdf(const ReceiptDocument &doc, const QDateTime &generatedAt)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    describePdf(writer, QStringLiteral("Receipt ") + doc.number, doc.school);
    if (!paintReceipt(writer, doc, generatedAt))
        return {};
    return bytes;
}

bool paintReceipt(QPagedPaintDevice &device, const ReceiptDocument &doc,
                  const QDateTime &generatedAt)
{
    return paintReceipts(device, {doc}, generatedAt);
}

bool paintReceipts(QPagedPaintDevice &device, const QList<ReceiptDocument> &docs,
                   const QDateTime &generatedAt)
{
    // The page's own format stays (the print dialog chose it); the receipt's margins are kept
    // where the device allows them.
    device.setPageMargins(QMarginsF(40, 40, 40, 40), QPageLayout::Point);
    QPainter p;
    const QRectF area = beginInPoints(p, device);
    if (area.isEmpty())
        return false;
    for (int i = 0; i < docs.size(); ++i) {
        if ((i > 0 && !device.newPage()) || !drawReceipt(p, device, area, docs[i], generatedAt)) {
            p.end();
            return false;
        }
    }
    return p.end();
}

} // namespace korvane
