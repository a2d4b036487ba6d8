/*
 * Maps a loosely shaped receipt record to a ReceiptDocument and paints that as a single A4 page.
 * receiptDocument() collects the fields, trying alternative keys where records differ, and leaves
 * student and fee lines to two extractors. paintReceipt() then sets the upper part as HTML through
 * a QTextDocument and draws the total box and footer directly at fixed places at the foot.
 * receiptPdf() runs the same painting into memory, so a file and a print on another device share
 * one layout. Record texts are escaped on their way into the HTML.
 */
#include "receipt_pdf.h"

#include "core/file_names.h"
#include "core/json_util.h"
#include "core/record_dates.h"
#include "core/receipt_books.h"

#include <QBuffer>
#include <QFont>
#include <QJsonArray>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextDocument>

namespace korvane {

namespace {

QString trimmedText(const QJsonObject &o, const char *key)
{
    return jsonText(o.value(QLatin1String(key))).trimmed();
}

// True for an empty string too: a key that exists but is blank still wins over its alternative
// wherever this decides between two keys.
bool present(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

// The placeholder counts as missing, so a record that stores "Not Set" does not stop the search
// for a real grade.
bool gradeMissing(const QString &g)
{
    return g.isEmpty() || g == QLatin1String("Not Set");
}

QString esc(const QString &s)
{
    return s.toHtmlEscaped();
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

// Looks in the nested `student` object first and turns to the receipt's own fields only while the
// grade is still missing. The loops stop taking values once a usable grade is found, so the order
// of the keys is their priority: `grade` "Not Set" with `class` "Form 2" yields "Form 2".
ReceiptStudentInfo extractStudentInfo(const QJsonObject &r)
{
    ReceiptStudentInfo info;
    // This start value counts as missing, so a receipt without a `student` object always goes on
    // to the receipt's own fields below.
    info.grade = QStringLiteral("Not Set");
    const QJsonValue sv = r.value(QLatin1String("student"));
    if (sv.isObject()) {
        const QJsonObject s = sv.toObject();
        info.grade = present(s, "grade") ? trimmedText(s, "grade") : QString();
        for (const char *key : {"class_year", "class", "class_name"})
            if (gradeMissing(info.grade) && present(s, key))
                info.grade = trimmedText(s, key);
        info.surname = present(s, "surname") ? trimmedText(s, "surname") : trimmedText(s, "last_name");
        // The server's answers carry `first_name`; the student form writes `name`.
        info.firstName = present(s, "first_name") ? trimmedText(s, "first_name") : trimmedText(s, "name");
        info.address = trimmedText(s, "address");
        info.studentId = jsonText(s.value(QLatin1String("id")));
    }
    if (gradeMissing(info.grade)) {
        for (const char *key : {"student_grade", "grade", "class_year", "class", "class_name"})
            if (gradeMissing(info.grade) && present(r, key))
                info.grade = trimmedText(r, key);
        if (info.firstName.isEmpty() || info.surname.isEmpty()) {
            // With no `student` object the surname stays empty and the full name lands here;
            // paintReceipt() trims the space that joining the two leaves in front.
            info.firstName = trimmedText(r, "student_name");
            info.studentId = jsonText(r.value(QLatin1String("student_id")));
        }
    }
    // A key that is present but blank can leave the grade empty at this point.
    if (info.grade.isEmpty())
        info.grade = QStringLiteral("Not Set");
    return info;
}

// Tries four sources in a fixed order: `fee_breakdown`, `levies`, the notes text, then a
// comma-separated `fee_type_name`. The first two end the search as soon as the key holds an array,
// even an empty one. An empty result makes paintReceipt() drop the whole section.
QList<FeeBreakdownEntry> extractFeeBreakdown(const QJsonObject &r)
{
    QList<FeeBreakdownEntry> out;
    const QJsonValue fb = r.value(QLatin1String("fee_breakdown"));
    if (fb.isArray()) {
        for (const QJsonValue &v : fb.toArray()) {
            // Entries that are not objects are skipped without failing the receipt.
            if (!v.isObject())
                continue;
            const QJsonObject l = v.toObject();
            const QString name = jsonText(l.value(QLatin1String("type")));
            // Only a missing or null `type` becomes "Unknown"; a type given as an empty string
            // stays empty.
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
    // A single name without a comma adds nothing, so no breakdown is made from it. "Tuition, Bus"
    // gives two entries, "Tuition" and "Bus", with a pointer to the total because this field holds
    // no separate amounts.
    if (names.contains(QLatin1Char(','))) {
        for (const QString &part : names.split(QLatin1Char(',')))
            out.append({part.trimmed(), QStringLiteral("See total")});
    }
    return out;
}

// Empty input gives "N/A" and text that cannot be read as a date comes back unchanged, so a
// strange value stays visible on the receipt. Valid times are shown in the machine's time zone,
// with English month names whatever the user's locale.
QString formatReceiptDate(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("N/A");
    const QDateTime t = parseRecordDateTime(text);
    if (!t.isValid())
        return text;
    return QLocale(QLocale::English).toString(t.toLocalTime(), QStringLiteral("dd MMM yyyy, hh:mm AP"));
}

// Where present() chooses between two keys, a blank first key is kept. The date is chosen by
// emptiness instead, so a blank `date_paid` does fall back to `created_at`.
ReceiptDocument receiptDocument(const QJsonObject &r)
{
    ReceiptDocument d;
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
    d.description = present(r, "description") ? jsonText(r.value(QLatin1String("description")))
                                              : jsonText(r.value(QLatin1String("levy_description")));
    // Without a status the state is not asked for and `stateNote` stays empty, which also keeps
    // the warning out of the page header. The same holds for states other than voided and
    // cancelled.
    if (present(r, "status")) {
        const ReceiptState state = receiptState(r);
        if (state == ReceiptState::Voided)
            d.stateNote = QStringLiteral("VOID");
        else if (state == ReceiptState::Cancelled)
            d.stateNote = QStringLiteral("CANCELLED");
    }
    d.student = extractStudentInfo(r);
    d.breakdown = extractFeeBreakdown(r);
    return d;
}

// Names the file after the receipt number, then the id, then the time passed in. "PENDING" is not
// taken as a number, since receipts still waiting for one would share the same name: with id 42
// the stem is "receipt_42".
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

// Both texts go into one arg() call, which fills the markers in a single pass. Chained calls would
// replace a "%2" that happens to stand in the label. An empty value prints as "N/A", so rows that
// should vanish when empty have to be left out by the caller.
QString rowHtml(const QString &label, const QString &value)
{
    return QStringLiteral("<tr><td width=\"150\" style=\"color:#424242; font-weight:bold;"
                          " padding-bottom:8px;\">%1</td><td style=\"color:#616161;"
                          " padding-bottom:8px;\">%2</td></tr>")
        .arg(esc(label), esc(value.isEmpty() ? QStringLiteral("N/A") : value));
}

QString headingHtml(const QString &text)
{
    return QStringLiteral("<p style=\"margin-top:24px; margin-bottom:0; font-size:14pt;"
                          " font-weight:bold; color:#0D47A1;\">%1</p>"
                          "<hr style=\"background-color:#90CAF9; height:2px; border:none;\"/>")
        .arg(esc(text));
}

// Avoids a doubled sign when the amount text already brings its own.
QString amountWithDollar(const QString &amount)
{
    return amount.startsWith(QLatin1Char('$')) ? amount : QStringLiteral("$") + amount;
}

} // namespace

// Returns the finished PDF, or an empty array when painting could not start. Title, creator and
// resolution are set before paintReceipt() begins its painter.
QByteArray receiptPdf(const ReceiptDocument &doc, const QDateTime &generatedAt)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // One device unit per point, which makes the scale in paintReceipt() exactly 1 here.
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("Receipt ") + doc.number);
    writer.setCreator(QStringLiteral("Korvane"));
    if (!paintReceipt(writer, doc, generatedAt))
        return {};
    return bytes;
}

// Sets the device to A4 with 40 point margins itself, replacing the layout it came with. Returns
// false only when the painter cannot begin; in that case nothing has been drawn.
bool paintReceipt(QPagedPaintDevice &device, const ReceiptDocument &doc,
                  const QDateTime &generatedAt)
{
    // Size and margins come before begin(), so that they already apply to the first page.
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageMargins(QMarginsF(40, 40, 40, 40), QPageLayout::Point);
    QPainter p;
    if (!p.begin(&device))
        return false;
    // Lay out in points whatever the device's resolution.
    const QRectF pagePx = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const qreal scale = device.logicalDpiX() / 72.0;
    p.scale(scale, scale);
    // The area inside the margins, with its origin at the margin corner. An A4 sheet of 595 by 842
    // points leaves 515 by 762.
    const QRectF page(0, 0, pagePx.width() / scale, pagePx.height() / scale);
    const qreal width = page.width();

    QString html;
    // %1 is the red warning line, or nothing for a receipt in good standing, and %2 is the number.
    // The note is escaped before it is wrapped in its own markup, so the markup survives and the
    // text cannot break it.
    html += QStringLiteral(
                "<table width=\"100%\" cellpadding=\"20\" style=\"background-color:#E3F2FD;\"><tr>"
                "<td width=\"60%\" style=\"white-space:nowrap;\"><span style=\"font-size:24pt;"
                " font-weight:bold; color:#0D47A1;\">OFFICIAL"
                " RECEIPT</span><br/><span style=\"font-size:14pt; color:#1976D2;\">School Korvane"
                " System</span>%1</td>"
                "<td align=\"right\" style=\"white-space:nowrap;\"><span style=\"font-size:10pt;"
                " color:#616161;\">Receipt #</span>"
                "<br/><span style=\"font-size:18pt; font-weight:bold; color:#0D47A1;\">%2</span>"
                "</td></tr></table>")
                .arg(doc.stateNote.isEmpty()
                         ? QString()
                         : QStringLiteral("<br/><span style=\"font-size:16pt; font-weight:bold;"
                                          " color:#C62828;\">%1 — NOT VALID FOR PAYMENT</span>")
                               .arg(esc(doc.stateNote)),
                     esc(doc.number));
    html += QStringLiteral("<div style=\"margin-top:6px;\"></div>");
    html += headingHtml(QStringLiteral("STUDENT INFORMATION"));
    html += QStringLiteral("<table width=\"100%\">");
    html += rowHtml(QStringLiteral("Student Name"),
                    (doc.student.surname + QLatin1Char(' ') + doc.student.firstName).trimmed());
    html += rowHtml(QStringLiteral("Grade"), doc.student.grade);
    html += rowHtml(QStringLiteral("Address"), doc.student.address);
    html += QStringLiteral("</table>");
    html += headingHtml(QStringLiteral("PAYMENT DETAILS"));
    html += QStringLiteral("<table width=\"100%\">");
    html += rowHtml(QStringLiteral("Payment Date"), doc.paymentDate);
    html += rowHtml(QStringLiteral("Payment Method"), doc.paymentMethod);
    const std::pair<const char *, QString> optional[] = {
        {"Bank", doc.bank},         {"Reference Number", doc.reference},
        {"Term", doc.term},         {"Academic Year", doc.academicYear},
        {"Description", doc.description}};
    // These rows disappear when empty, unlike the fixed ones above, which rowHtml() fills with
    // "N/A".
    for (const auto &[label, value] : optional)
        if (!value.isEmpty())
            html += rowHtml(QString::fromLatin1(label), value);
    html += QStringLiteral("</table>");
    // Heading and table go together, so a receipt without fee lines shows no empty table.
    if (!doc.breakdown.isEmpty()) {
        html += headingHtml(QStringLiteral("FEE BREAKDOWN"));
        html += QStringLiteral("<table width=\"100%\" cellpadding=\"8\" cellspacing=\"0\" border=\"1\""
                               " style=\"border-color:#E0E0E0; border-style:solid;\">"
                               "<tr style=\"background-color:#E3F2FD;\"><th align=\"left\">Fee Type"
                               "</th><th align=\"right\">Amount</th></tr>");
        for (const FeeBreakdownEntry &e : doc.breakdown)
            html += QStringLiteral("<tr><td>%1</td><td align=\"right\">%2</td></tr>")
                        .arg(esc(e.name), esc(amountWithDollar(e.amount)));
        html += QStringLiteral("</table>");
    }

    QTextDocument body;
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(10);
    body.setDefaultFont(font);
    // QTextDocument has a margin of its own by default, which would set the text in from the edges
    // of the total box.
    body.setDocumentMargin(0);
    body.setTextWidth(width);
    body.setHtml(html);
    // Clipped to the page rectangle. The text starts at the top, and what follows is placed from
    // the bottom without regard to how tall it became.
    body.drawContents(&p, QRectF(0, 0, width, page.height()));

    // The total and the footer sit at the foot of the page.
    const qreal footerHeight = 9 * 1.4 * 2 + 8 + 24;
    const qreal totalHeight = 16 * 2 + 30;
    // Worked up from the bottom edge. The footer needs two lines of 12.6, 8 above them and a gap
    // of 24, together 57.2; the box is 62 high. On a page height of 762 the box therefore starts
    // at 642.8.
    const qreal totalTop = page.height() - footerHeight - totalHeight;
    QPainterPath box;
    box.addRoundedRect(QRectF(0, totalTop, width, totalHeight), 8, 8);
    p.fillPath(box, QColor(0x0D, 0x47, 0xA1));
    p.setPen(Qt::white);
    QFont bold(QStringLiteral("Helvetica"));
    bold.setBold(true);
    bold.setPointSizeF(16);
    p.setFont(bold);
    // Padding of 16 on all sides. Caption and amount share this rectangle, one aligned left and
    // one right, and are centred vertically so that their different sizes sit level.
    const QRectF inner(16, totalTop + 16, width - 32, totalHeight - 32);
    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("TOTAL AMOUNT PAID"));
    bold.setPointSizeF(24);
    p.setFont(bold);
    p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("$") + doc.amount);

    // Continues the sum above: 642.8 + 62 + 24 puts the rule at 728.8. The two text lines start 8
    // below it and end at 762, exactly the bottom of the page.
    const qreal ruleY = totalTop + totalHeight + 24;
    p.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 0.5));
    p.drawLine(QPointF(0, ruleY), QPointF(width, ruleY));
    QFont small(QStringLiteral("Helvetica"));
    small.setPointSizeF(9);
    p.setFont(small);
    p.setPen(QColor(0x75, 0x75, 0x75));
    // The same line height that `footerHeight` counts twice; changing one without the other moves
    // the last line off the bottom edge.
    const qreal line = 9 * 1.4;
    p.drawText(QRectF(0, ruleY + 8, width, line), Qt::AlignHCenter,
               QStringLiteral("This is an official computer-generated receipt."));
    // `generatedAt` is printed in the time zone it carries, without the conversion that
    // formatReceiptDate() makes.
    p.drawText(QRectF(0, ruleY + 8 + line, width, line), Qt::AlignHCenter,
               QStringLiteral("Generated on ") +
                   QLocale(QLocale::English).toString(generatedAt, QStringLiteral("dd MMM yyyy, hh:mm AP")));
    // Completes the output before returning, so receiptPdf() can hand out its bytes right away.
    p.end();
    return true;
}

} // namespace korvane
