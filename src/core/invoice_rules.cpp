/*
 * Checks typed invoice lines and multiplies them out in whole cents, judges and lists stored
 * invoices held as JSON, and reads one invoice into an InvoiceDocument that feeds the CSV rows.
 * The functions share no state. The paid and void rules, the local counts and the filter all go
 * through one normalised status. Sums and request JSON put zero for an amount that overflows
 * rather than fail, so validateInvoiceLines has to run before them.
 */
#include "invoice_rules.h"

#include "file_names.h"
#include "json_util.h"
#include "record_dates.h"
#include "record_fields.h"

#include <algorithm>

namespace korvane {

// Overflow is checked because a wrapped product could pass for a valid amount. 3 at 1250 cents
// gives 3750.
std::optional<Money> invoiceLineAmount(const InvoiceLine &line)
{
    qint64 cents = 0;
    if (__builtin_mul_overflow(qint64(line.quantity), line.unitPrice.cents(), &cents))
        return std::nullopt;
    return Money::fromCents(cents);
}

Money invoiceSubtotal(const QList<InvoiceLine> &lines)
{
    Money sum;
    for (const InvoiceLine &l : lines)
        sum += invoiceLineAmount(l).value_or(Money());
    return sum;
}

// "2.5", blank or oversized text becomes 1, but 0 and negative numbers are kept;
// validateInvoiceLines refuses them through the line's total.
int readQuantity(const QString &text)
{
    bool ok = false;
    const int q = text.trimmed().toInt(&ok);
    return ok ? q : 1;
}

// Money::parse rounds at the third decimal, so "1.005" becomes 1.01. priceHasFractionOfCent has to
// be set from the same typed text, or validation can't see the change.
Money readUnitPrice(const QString &text)
{
    return Money::parse(text).value_or(Money());
}

// Stops at the first problem, so the order of the checks decides which message the user sees.
std::optional<InvoiceProblem> validateInvoiceLines(const QList<InvoiceLine> &lines)
{
    if (lines.isEmpty())
        return InvoiceProblem{QStringLiteral("Please add at least one line item"), false};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const InvoiceLine &l = lines[i];
        const QString number = QString::number(i + 1);
        if (!l.feeTypeId || l.feeTypeId->isEmpty())
            return InvoiceProblem{
                QStringLiteral("Line item %1: Please select a fee type").arg(number), false};
        const QString which = QStringLiteral("Line item %1 (%2): ").arg(number, l.description);
        // Tested before the zero check because the price is already rounded: a typed 0.004 is held
        // as 0 and would otherwise get the wrong message.
        if (l.priceHasFractionOfCent)
            return InvoiceProblem{which + Money::decimalPlacesError(QStringLiteral("Unit price")),
                                  false};
        if (l.unitPrice <= Money())
            return InvoiceProblem{which + QStringLiteral("Amount must be greater than 0"), true};
        const std::optional<Money> amount = invoiceLineAmount(l);
        if (!amount)
            return InvoiceProblem{which + QStringLiteral("Amount is too large"), true};
        // The unit price is positive by now, so only the quantity can cause this: 0 × 500 cents is
        // 0, -2 × 500 is -1000.
        if (*amount <= Money())
            return InvoiceProblem{which + QStringLiteral("Total amount must be greater than 0"),
                                  true};
    }
    return std::nullopt;
}

QJsonArray invoiceLineItemsJson(const QList<InvoiceLine> &lines)
{
    QJsonArray items;
    for (const InvoiceLine &l : lines) {
        // Stays false when the fee type is unset or not a whole number, which writes the id as
        // null.
        bool ok = false;
        const qint64 id = l.feeTypeId ? l.feeTypeId->toLongLong(&ok) : 0;
        items.append(QJsonObject{
            {QStringLiteral("fee_type_id"), ok ? QJsonValue(id) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("description"), l.description},
            {QStringLiteral("quantity"), l.quantity},
            {QStringLiteral("unit_price"), l.unitPrice.toJson()},
            {QStringLiteral("amount"), invoiceLineAmount(l).value_or(Money()).toJson()}});
    }
    return items;
}

QString normalisedInvoiceStatus(const QJsonObject &invoice)
{
    const QString s = fieldText(invoice, QLatin1StringView("status")).trimmed().toUpper();
    return s.isEmpty() ? QStringLiteral("PENDING") : s;
}

// A status not named here can't be marked paid, whereas invoiceCanBeVoided lets an unknown one
// through. A missing status counts as PENDING in both.
bool invoiceCanBeMarkedPaid(const QJsonObject &invoice)
{
    const QString s = normalisedInvoiceStatus(invoice);
    return s == u"PENDING" || s == u"PARTIAL" || s == u"OVERDUE";
}

bool invoiceCanBeVoided(const QJsonObject &invoice)
{
    return normalisedInvoiceStatus(invoice) != u"VOID";
}

// An unknown status counts in total and billed but in no group, so the groups may add up to less
// than total. PAID 100, PARTIAL 50 and VOID 30 give billed 150 and paidAmount 100: part payments
// are not in paidAmount.
InvoiceStatusSummary summariseInvoices(const QJsonArray &invoices)
{
    InvoiceStatusSummary s;
    for (const QJsonValue &v : invoices) {
        const QJsonObject inv = v.toObject();
        const QString status = normalisedInvoiceStatus(inv);
        const Money total = fieldMoney(inv, QLatin1StringView("total_amount"));
        ++s.total;
        // Part-paid still awaits money: the server says PARTIAL, the office reads pending.
        if (status == u"PENDING" || status == u"PARTIAL")
            ++s.pending;
        else if (status == u"PAID")
            ++s.paid;
        else if (status == u"OVERDUE")
            ++s.overdue;
        else if (status == u"VOID")
            ++s.voided;
        // A voided invoice was cancelled: it bills nobody.
        if (status != u"VOID")
            s.billed += total;
        if (status == u"PAID")
            s.paidAmount += total;
    }
    return s;
}

std::optional<InvoiceStatusSummary> invoiceSummaryFromJson(const QJsonObject &answer)
{
    const QJsonValue byStatus = answer.value(QLatin1StringView("by_status"));
    if (!byStatus.isObject())
        return std::nullopt;
    const QJsonObject counts = byStatus.toObject();
    const auto count = [&counts](const char *status) {
        return counts.value(QLatin1StringView(status)).toInt();
    };
    InvoiceStatusSummary s;
    s.total = answer.value(QLatin1StringView("count")).toInt();
    // Grouped as in summariseInvoices: 4 PENDING and 2 PARTIAL show as 6.
    s.pending = count("PENDING") + count("PARTIAL");
    s.paid = count("PAID");
    s.overdue = count("OVERDUE");
    s.voided = count("VOID");
    s.billed = fieldMoney(answer, QLatin1StringView("billed"));
    s.paidAmount = fieldMoney(answer, QLatin1StringView("paid_total"));
    return s;
}

// Each date is parsed once and kept beside its invoice, so the sort compares ready values. The
// search text, unlike the filter, is not trimmed: a blank in it has to match.
QList<QJsonObject> filterInvoices(const QJsonArray &invoices, const QString &statusFilter,
                                  const QString &search, const QDateTime &now)
{
    const QString filter = statusFilter.trimmed().toUpper();
    const QString needle = search.toLower();
    struct Shown {
        QJsonObject invoice;
        QDateTime date;
    };
    QList<Shown> shown;
    for (const QJsonValue &v : invoices) {
        const QJsonObject inv = v.toObject();
        // An empty filter works like ALL. PENDING lets PARTIAL through to match the pending count;
        // a PARTIAL filter shows PARTIAL alone.
        if (!filter.isEmpty() && filter != u"ALL") {
            const QString status = normalisedInvoiceStatus(inv);
            if (status != filter && !(filter == u"PENDING" && status == u"PARTIAL"))
                continue;
        }
        if (!needle.isEmpty()) {
            bool found = false;
            for (QLatin1StringView key :
                 {QLatin1StringView("invoice_number"), QLatin1StringView("student_name"),
                  QLatin1StringView("admission_number")})
                found = found || fieldText(inv, key).toLower().contains(needle);
            if (!found)
                continue;
        }
        QDateTime date = parseRecordDateTime(fieldText(inv, QLatin1StringView("invoice_date")));
        shown.append({inv, date.isValid() ? date : now});
    }
    // Swapped operands put the newest first. Being stable, the sort keeps invoices with equal
    // dates, such as those given `now`, in the order they came.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Shown &a, const Shown &b) { return b.date < a.date; });
    QList<QJsonObject> out;
    out.reserve(shown.size());
    for (Shown &s : shown)
        out.append(std::move(s.invoice));
    return out;
}

QString formatInvoiceDate(const QString &stored)
{
    if (stored.trimmed().isEmpty())
        return {};
    const QDateTime d = parseRecordDateTime(stored);
    return d.isValid() ? d.date().toString(QStringLiteral("MMM dd, yyyy")) : stored;
}

QString formatQuantity(double quantity)
{
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 reads as 0.3.
    QString t = QString::number(quantity, 'g', 15);
    // The letters catch "1e+20", "nan" and "inf", which must not gain a ".0".
    if (!t.contains(u'.') && !t.contains(u'e') && !t.contains(u'n') && !t.contains(u'i'))
        t += QStringLiteral(".0");
    return t;
}

namespace {

// Null counts as absent, but zero and empty text are values, so they end the search in firstMoney.
bool hasValue(const QJsonObject &o, QLatin1StringView key)
{
    const QJsonValue::Type t = fieldType(o, key);
    return t != QJsonValue::Undefined && t != QJsonValue::Null;
}

// The first key of the chain that has a value, read leniently; 0 when none has.
Money firstMoney(const QJsonObject &o, std::initializer_list<QLatin1StringView> keys)
{
    for (QLatin1StringView key : keys) {
        if (hasValue(o, key))
            return fieldMoney(o, key);
    }
    return {};
}

// A missing quantity means 1, but an unreadable one gives 0: "2.5" reads as 2.5, "two" as 0.
// readQuantity falls back to 1 for both.
double readQuantityValue(const QJsonObject &line)
{
    const QJsonValue q = line.value(QLatin1StringView("quantity"));
    switch (q.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return 1.0;
    case QJsonValue::Double:
        return q.toDouble();
    case QJsonValue::String: {
        bool ok = false;
        const double d = q.toString().trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    default:
        return 0.0;
    }
}

} // namespace

// Reads stored figures without recomputing them: line amounts aren't checked against quantity and
// price, nor totals against the lines. Only a missing half of the settlement is derived.
// doc.school is left unset.
InvoiceDocument invoiceDocument(const QJsonObject &invoice, InvoiceView view)
{
    const QString na = QStringLiteral("N/A");
    InvoiceDocument doc;
    doc.invoiceNumber = firstFieldText(invoice, {QLatin1StringView("invoice_number")}, na);
    doc.reference = fieldText(invoice, QLatin1StringView("reference")).trimmed();
    doc.invoiceDate = formatInvoiceDate(fieldText(invoice, QLatin1StringView("invoice_date")));
    doc.dueDate = formatInvoiceDate(fieldText(invoice, QLatin1StringView("due_date")));
    doc.status = firstFieldText(invoice, {QLatin1StringView("status")}, QStringLiteral("PENDING"));

    // Either a full object, a bare id or nothing usable. For id 12 both views name "Student ID:
    // 12", and the export also gives 12 as admission number.
    const QJsonValue student = invoice.value(QLatin1StringView("student"));
    if (student.isObject()) {
        const QJsonObject s = student.toObject();
        doc.studentName = firstFieldText(s, {QLatin1StringView("name")}, na);
        doc.admissionNumber = firstFieldText(s, {QLatin1StringView("admission_number")}, na);
        doc.className = firstFieldText(s, {QLatin1StringView("class_name")}, na);
    } else if (student.isDouble() || student.isString()) {
        doc.studentName = QStringLiteral("Student ID: ") + jsonText(student);
        doc.admissionNumber = view == InvoiceView::Export ? jsonText(student) : na;
        doc.className = na;
    } else {
        doc.studentName = QStringLiteral("Unknown Student");
        doc.admissionNumber = na;
        doc.className = na;
    }

    for (const QJsonValue &v : invoice.value(QLatin1StringView("line_items")).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject l = v.toObject();
        InvoiceDocumentLine line;
        line.description = firstFieldText(
            l, {QLatin1StringView("description"), QLatin1StringView("fee_type_name")}, na);
        line.feeTypeName = fieldText(l, QLatin1StringView("fee_type_name"));
        line.quantity = readQuantityValue(l);
        line.unitPrice =
            firstMoney(l, {QLatin1StringView("unit_price"), QLatin1StringView("amount")});
        line.amount = fieldMoney(l, QLatin1StringView("amount"));
        doc.lines.append(line);
    }
    // Without usable lines, the invoice's own description and amount stand in as one line. Its
    // quantity stays at the default 1, so unit price equals amount.
    if (doc.lines.isEmpty() && hasValue(invoice, QLatin1StringView("description"))) {
        InvoiceDocumentLine line;
        line.description = fieldText(invoice, QLatin1StringView("description"));
        if (line.description.isEmpty() && view == InvoiceView::Screen)
            line.description = QStringLiteral("Invoice Item");
        line.unitPrice = fieldMoney(invoice, QLatin1StringView("amount"));
        line.amount = line.unitPrice;
        doc.lines.append(line);
    }

    // The two chains run in opposite order, so each figure prefers its own key. An amount of 80
    // alone serves for both; with a total_amount of 100 added, subtotal is 80 and total 100.
    doc.subtotal = firstMoney(invoice, {QLatin1StringView("subtotal"), QLatin1StringView("amount"),
                                        QLatin1StringView("total_amount")});
    doc.total = firstMoney(invoice, {QLatin1StringView("total_amount"), QLatin1StringView("amount"),
                                     QLatin1StringView("subtotal")});

    // Needs doc.total from above. With a total of 100, paid 30 alone gives a balance of 70, and a
    // balance of 25 alone gives 75 paid. When both are stored they are kept, even if they don't
    // add up to the total.
    const bool paidKnown = hasValue(invoice, QLatin1StringView("paid_amount"));
    const bool balanceKnown = hasValue(invoice, QLatin1StringView("balance"));
    if (paidKnown || balanceKnown) {
        doc.showsSettlement = true;
        doc.amountPaid = fieldMoney(invoice, QLatin1StringView("paid_amount"));
        // The server's balance when it gives one: it knows of voids and credits the client may not.
        doc.balanceDue = balanceKnown ? fieldMoney(invoice, QLatin1StringView("balance"))
                                      : doc.total - doc.amountPaid;
        if (!paidKnown)
            doc.amountPaid = doc.total - doc.balanceDue;
    }

    // On screen the description stands in when notes is absent or null, but not when it is an
    // empty text.
    if (view == InvoiceView::Screen) {
        doc.notes = hasValue(invoice, QLatin1StringView("notes"))
                        ? fieldText(invoice, QLatin1StringView("notes"))
                        : fieldText(invoice, QLatin1StringView("description"));
    } else {
        doc.notes = fieldText(invoice, QLatin1StringView("notes"));
    }
    return doc;
}

QList<QStringList> invoiceCsvRows(const QJsonObject &invoice)
{
    const InvoiceDocument doc = invoiceDocument(invoice, InvoiceView::Export);
    QList<QStringList> rows{
        {QStringLiteral("INVOICE")},
        {},
        {QStringLiteral("Invoice Number:"), doc.invoiceNumber},
        {QStringLiteral("Invoice Date:"), doc.invoiceDate},
        {QStringLiteral("Due Date:"), doc.dueDate},
        {},
        {QStringLiteral("BILL TO:")},
        {QStringLiteral("Student Name:"), doc.studentName},
        {QStringLiteral("Admission Number:"), doc.admissionNumber},
        {QStringLiteral("Class:"), doc.className},
        {},
        {QStringLiteral("LINE ITEMS:")},
        {QStringLiteral("Description"), QStringLiteral("Quantity"), QStringLiteral("Unit Price"),
         QStringLiteral("Amount")},
    };
    for (const InvoiceDocumentLine &l : doc.lines)
        rows.append(
            {l.description, formatQuantity(l.quantity), l.unitPrice.display(), l.amount.display()});
    // In the figure rows below, two empty cells put the label under Unit Price and the figure
    // under Amount.
    rows.append(QStringList());
    // The same figures as the preview and the PDF, so the three never disagree.
    rows.append({QString(), QString(), QStringLiteral("Subtotal:"), doc.subtotal.display()});
    rows.append({QString(), QString(), QStringLiteral("TOTAL:"), doc.total.display()});
    for (const auto &[label, value] : invoiceSettlementLines(doc))
        rows.append({QString(), QString(), label, value});
    if (!doc.notes.isEmpty()) {
        rows.append(QStringList());
        rows.append({QStringLiteral("Notes:")});
        rows.append({doc.notes});
    }
    return rows;
}

QList<std::pair<QString, QString>> invoiceSettlementLines(const InvoiceDocument &doc)
{
    QList<std::pair<QString, QString>> lines;
    if (doc.showsSettlement) {
        lines.append({QStringLiteral("Amount paid:"), doc.amountPaid.display()});
        lines.append({QStringLiteral("Balance due:"), doc.balanceDue.display()});
    }
    // The document keeps the status as stored, so blanks and case are evened out here: " pending "
    // adds no row.
    const QString status = doc.status.trimmed();
    if (status.compare(QLatin1String("PENDING"), Qt::CaseInsensitive) != 0)
        lines.append({QStringLiteral("Status:"), status});
    return lines;
}

// The prefix is added first so the whole name passes through safeFileName: an invoice number may
// hold a slash.
QString invoiceFileName(const QJsonObject &invoice, const QString &extension)
{
    const QString number =
        firstFieldText(invoice, {QLatin1StringView("invoice_number"), QLatin1StringView("id")},
                       QStringLiteral("draft"));
    return safeFileName(QStringLiteral("invoice_") + number, extension);
}

// Local time, so the name matches the user's clock; its characters are fixed, so safeFileName
// isn't needed.
QString bulkInvoiceFileName(const QDateTime &now)
{
    return QStringLiteral("invoices_bulk_") +
           now.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".pdf");
}

} // namespace korvane
