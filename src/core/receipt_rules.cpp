/*
 * Turns the receipt entry form into totals, a validation message and JSON payloads, then sets a
 * payment against the student's balance and open invoices. Typed amounts pass through
 * readTypedAmount, and the summing functions count an unreadable one as zero, so
 * validateReceiptForm has to accept the form before receiptPayloads is called. paymentLines is the
 * single source for amounts, breakdown and notes in the payloads. Settlement is separate:
 * planInvoiceSettlement picks the invoices that can take money and leaves the sharing to
 * allocatePayment. Nothing here sends or stores anything; callers act on the returned values.
 */
#include "receipt_rules.h"

#include "funds.h"
#include "invoice_allocation.h"
#include "json_util.h"
#include "record_dates.h"

#include <algorithm>

namespace korvane {

const QStringList &paymentMethods()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList methods{paymentmethods::cash, paymentmethods::bankTransfer,
                                     paymentmethods::ecocash, paymentmethods::cheque};
    return methods;
}

QString paymentMethodLabel(QStringView method)
{
    return method.toString().replace(u'_', u' ');
}

bool paymentMethodNeedsBank(QStringView method)
{
    // Case is ignored because the form holds methods in upper case while payloads carry them in
    // lower case.
    return method.compare(paymentmethods::bankTransfer, Qt::CaseInsensitive) == 0 ||
           method.compare(paymentmethods::ecocash, Qt::CaseInsensitive) == 0;
}

std::optional<Money> readTypedAmount(QStringView text)
{
    const QStringView t = text.trimmed();
    // Blank is zero, not a failure: a ticked fee left empty passes the per-fee checks and is later
    // dropped by paymentLines.
    if (t.isEmpty())
        return Money();
    return Money::parseTyped(t);
}

QList<FeeAmountEntry> ReceiptForm::defaultFees()
{
    QList<FeeAmountEntry> fees;
    for (const QString &code : feeTypeCodes())
        fees.append({code, false, {}});
    return fees;
}

// The pointer leads into `fees` itself, so writing through it changes the form; it goes stale once
// the list is changed in size or replaced. Codes match exactly, case included, and an unknown code
// gives null.
FeeAmountEntry *ReceiptForm::fee(QStringView code)
{
    for (FeeAmountEntry &f : fees) {
        if (f.code == code)
            return &f;
    }
    return nullptr;
}

Money receiptTotal(const ReceiptForm &form)
{
    Money total;
    for (const FeeAmountEntry &f : form.fees) {
        // An unreadable amount adds nothing: "120" and "abc" total 120. That keeps a total
        // available for a half-typed form, but only validateReceiptForm tells a typo from a blank.
        if (f.selected)
            total += readTypedAmount(f.amountText).value_or(Money());
    }
    return total;
}

int selectedFeeCount(const ReceiptForm &form)
{
    // Counts ticks, not payable lines: three ticks with one amount left blank give 3 here, but two
    // entries from paymentLines.
    return int(std::count_if(form.fees.begin(), form.fees.end(),
                             [](const FeeAmountEntry &f) { return f.selected; }));
}

QList<PaymentLine> paymentLines(const ReceiptForm &form)
{
    QList<PaymentLine> lines;
    for (const FeeAmountEntry &f : form.fees) {
        if (!f.selected)
            continue;
        const Money amount = readTypedAmount(f.amountText).value_or(Money());
        // Strictly above zero, so blank, zero, negative and unreadable amounts yield no line and
        // therefore no receipt.
        if (amount > Money())
            lines.append({f.code, amount});
    }
    return lines;
}

Money sumOfLines(const QList<PaymentLine> &lines)
{
    Money sum;
    for (const PaymentLine &l : lines)
        sum += l.amount;
    return sum;
}

QString saveButtonLabel(const ReceiptForm &form)
{
    const int n = selectedFeeCount(form);
    if (form.separateReceipts && n > 1)
        return QStringLiteral("Save %1 Receipts").arg(n);
    return QStringLiteral("Save Receipt");
}

std::optional<QString> validateReceiptForm(const ReceiptForm &form)
{
    if (!form.student)
        return QStringLiteral("Please select a student first");
    if (selectedFeeCount(form) == 0)
        return QStringLiteral("Please select at least one fee type");
    // A typo must not silently become $0 or lower the total: refuse it before summing.
    for (const FeeAmountEntry &f : form.fees) {
        if (!f.selected)
            continue;
        const std::optional<Money> amount = readTypedAmount(f.amountText);
        // Asked only after reading has failed, to give the more exact message when the trouble is
        // too many decimal places.
        if (!amount && Money::hasFractionOfCent(f.amountText))
            return Money::decimalPlacesError(
                QStringLiteral("The amount for %1").arg(feeCodeLabel(f.code)));
        if (!amount)
            return QStringLiteral("Enter a valid amount for %1").arg(feeCodeLabel(f.code));
        // Must be checked fee by fee. With 50 and -20 the total is 30 and would pass the check
        // below, while paymentLines would drop the -20 and charge 50.
        if (amount->isNegative())
            return QStringLiteral("The amount for %1 cannot be negative").arg(feeCodeLabel(f.code));
    }
    // Catches forms whose ticked fees are all blank or zero. As negatives are already refused,
    // passing here means paymentLines has at least one line to turn into a receipt.
    if (receiptTotal(form) <= Money())
        return QStringLiteral("Please enter payment amounts greater than $0");
    if (auto problem = tenderProblem(form.tender, receiptTotal(form),
                                     form.separateReceipts && selectedFeeCount(form) > 1))
        return problem;
    const bool bankMethod = paymentMethodNeedsBank(form.paymentMethod);
    if (bankMethod && form.reference.isEmpty())
        return QStringLiteral("Enter transaction reference");
    // A bank is demanded only when there are banks to choose from. With none loaded the form still
    // passes, and basePayload writes a null bank.
    if (bankMethod && !form.bankId && form.banksLoaded > 0)
        return QStringLiteral("Select a bank");
    return std::nullopt;
}

QString feeBreakdownNote(const QList<PaymentLine> &lines)
{
    QStringList parts;
    for (const PaymentLine &l : lines)
        parts << l.type + QStringLiteral(": ") + l.amount.display();
    return QStringLiteral("Fee Breakdown: ") + parts.join(QStringLiteral("; "));
}

namespace {

// Holds the fields that are the same for each receipt of one save; dollarPayloads adds amount,
// type and `client_ref`.
QJsonObject basePayload(const ReceiptForm &form, const QDateTime &paidAt)
{
    const bool bankMethod = paymentMethodNeedsBank(form.paymentMethod);
    QJsonObject p;
    p.insert(QStringLiteral("receipt_number"), QJsonValue::Null);
    p.insert(QStringLiteral("student"),
             form.student ? form.student->value(QLatin1StringView("id")) : QJsonValue());
    // Inserting an undefined value into a QJsonObject leaves the key out, which happens when the
    // student record has no `id`. Putting null back keeps `student` present in the payload.
    if (p.value(QLatin1StringView("student")).isUndefined())
        p.insert(QStringLiteral("student"), QJsonValue::Null);
    p.insert(QStringLiteral("payment_method"), form.paymentMethod.toLower());
    // A reference or bank still held by the form after switching to cash or cheque is not sent:
    // the reference becomes empty and the bank null.
    p.insert(QStringLiteral("bank_reference"), bankMethod ? form.reference : QString());
    p.insert(QStringLiteral("bank"),
             bankMethod && form.bankId ? QJsonValue(*form.bankId) : QJsonValue(QJsonValue::Null));
    p.insert(QStringLiteral("date_paid"), paidAt.toUTC().toString(Qt::ISODateWithMs));
    return p;
}

} // namespace

namespace {

// Builds one of three shapes from the payable lines: a single receipt, one receipt per line, or
// one combined receipt. No payable line gives an empty list.
QList<QJsonObject> dollarPayloads(const ReceiptForm &form, const QDateTime &paidAt,
                                  const QString &clientRefBase)
{
    const QList<PaymentLine> lines = paymentLines(form);
    QList<QJsonObject> payloads;
    if (lines.isEmpty())
        return payloads;
    // One line is a receipt of its fee type on every path (sent, kept or queued): only two or
    // more lines make a combined receipt.
    if (lines.size() == 1) {
        QJsonObject p = basePayload(form, paidAt);
        p.insert(QStringLiteral("amount"), lines.front().amount.toJson());
        p.insert(QStringLiteral("receipt_type"), lines.front().type);
        p.insert(QStringLiteral("fee_type_name"), lines.front().type);
        // A lone line on a separate-receipts form takes the same "_0" the loop below would give
        // it; otherwise it uses the bare base, as a combined receipt does.
        p.insert(QStringLiteral("client_ref"),
                 form.separateReceipts ? clientRefBase + QStringLiteral("_0") : clientRefBase);
        payloads.append(p);
        return payloads;
    }
    if (form.separateReceipts) {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QJsonObject p = basePayload(form, paidAt);
            p.insert(QStringLiteral("amount"), lines[i].amount.toJson());
            p.insert(QStringLiteral("receipt_type"), lines[i].type);
            p.insert(QStringLiteral("fee_type_name"), lines[i].type);
            // The index counts payable lines, not form fees: paying the first and third fee gives
            // "_0" and "_1". Changing the amounts between two tries can therefore shift which fee
            // a suffix stands for, even with the same base.
            p.insert(QStringLiteral("client_ref"), clientRefBase + u'_' + QString::number(i));
            payloads.append(p);
        }
        return payloads;
    }
    QJsonObject p = basePayload(form, paidAt);
    QStringList codes;
    QJsonArray breakdown;
    for (const PaymentLine &l : lines) {
        codes << l.type;
        breakdown.append(QJsonObject{{QStringLiteral("type"), l.type},
                                     {QStringLiteral("amount"), l.amount.toJson()}});
    }
    // The total is the sum of the lines, so the receipt and its split always agree.
    p.insert(QStringLiteral("amount"), sumOfLines(lines).toJson());
    p.insert(QStringLiteral("receipt_type"), QStringLiteral("COMBINED"));
    p.insert(QStringLiteral("fee_type_name"), codes.join(QStringLiteral(", ")));
    p.insert(QStringLiteral("fee_breakdown"), breakdown);
    p.insert(QStringLiteral("notes"), feeBreakdownNote(lines));
    p.insert(QStringLiteral("client_ref"), clientRefBase);
    payloads.append(p);
    return payloads;
}

} // namespace

QList<QJsonObject> receiptPayloads(const ReceiptForm &form, const QDateTime &paidAt,
                                   const QString &clientRefBase)
{
    QList<QJsonObject> payloads = dollarPayloads(form, paidAt, clientRefBase);
    // Runs last, on the finished list, so the tender is applied to payloads that already have
    // their final amounts.
    applyTender(payloads, form.tender);
    return payloads;
}

QList<PaymentLine> paymentLinesOfPayload(const QJsonObject &payload)
{
    QList<PaymentLine> lines;
    const QJsonValue breakdown = payload.value(QLatin1String("fee_breakdown"));
    // Without this branch a combined receipt would read as one line of type "COMBINED". The array
    // alone decides: an empty one gives no lines and does not fall back to `receipt_type`.
    if (breakdown.isArray()) {
        for (const QJsonValue &v : breakdown.toArray()) {
            const QJsonObject l = v.toObject();
            lines << PaymentLine{jsonText(l.value(QLatin1String("type"))),
                                 Money::fromJson(l.value(QLatin1String("amount")))};
        }
        return lines;
    }
    lines << PaymentLine{jsonText(payload.value(QLatin1String("receipt_type"))),
                         Money::fromJson(payload.value(QLatin1String("amount")))};
    return lines;
}

QJsonObject queuedReceiptPayload(const QJsonObject &payload, const QJsonObject &student)
{
    QJsonObject q = payload;
    // Only the copy is changed, so the caller's payload stays as it was; a snapshot already in it
    // is replaced.
    q.insert(QStringLiteral("student_snapshot"), student);
    return q;
}

QString receiptStudentDisplayName(const QJsonObject &student)
{
    const QString given =
        firstText(student, {QLatin1StringView("first_name"), QLatin1StringView("name")});
    // Trimming also removes the joining space when either the surname or the given name is
    // missing.
    return (jsonText(student.value(QLatin1StringView("surname"))) + u' ' + given).trimmed();
}

std::optional<Money> studentOwed(const QJsonObject &student)
{
    const QJsonValue v = student.value(QLatin1StringView("outstanding_balance"));
    if (v.isDouble())
        return Money::fromJson(v);
    if (v.isString())
        return Money::parse(v.toString());
    // Null, missing or any other kind of value means not known, which must stay distinct from a
    // balance of zero.
    return std::nullopt;
}

QString studentBalanceText(const std::optional<Money> &owed)
{
    if (!owed)
        return QStringLiteral("Balance not known");
    if (owed->isZero())
        return QStringLiteral("Nothing owed");
    if (*owed < Money())
        return QStringLiteral("In credit ") + (-*owed).display();
    return QStringLiteral("Owes ") + owed->display();
}

std::optional<Money> creditLeftByPayment(const std::optional<Money> &owed, Money payment)
{
    // Owing 100 and paying 150 leaves 50; a balance of -50 and a payment of 20 leave 70. Paying
    // exactly what is owed leaves no credit.
    if (!owed || payment <= *owed)
        return std::nullopt;
    return payment - *owed;
}

QString overpaymentQuestion(Money credit)
{
    return QStringLiteral("This leaves the student %1 in credit. Take it?").arg(credit.display());
}

bool invoiceIsOpen(const QJsonObject &invoice)
{
    QString status = jsonText(invoice.value(QLatin1StringView("status"))).trimmed().toUpper();
    if (status.isEmpty())
        status = QStringLiteral("PENDING");
    // A status outside these four counts as closed, so such an invoice takes no share of a
    // payment.
    return status == u"PENDING" || status == u"UNPAID" || status == u"PARTIAL" ||
           status == u"OVERDUE";
}

std::optional<Money> invoiceOwed(const QJsonObject &invoice)
{
    const QJsonValue total =
        firstPresent(invoice, {QLatin1StringView("total_amount"), QLatin1StringView("amount")});
    if (total.isUndefined())
        return std::nullopt;
    // The result is not held at zero: an invoice paid beyond its total comes out negative.
    return Money::fromJson(total) -
           Money::fromJson(invoice.value(QLatin1StringView("paid_amount")));
}

QStringList SettlementPlan::invoicesToMarkPaid() const
{
    QStringList ids;
    for (const InvoiceSettlement &s : settlements) {
        if (s.fullyPaid)
            ids << s.invoiceId;
    }
    return ids;
}

SettlementPlan planInvoiceSettlement(const QJsonArray &invoices, Money payment)
{
    // The same rule the server applies when it answers each invoice's paid amount.
    QList<AllocationInvoice> open;
    for (const QJsonValue &v : invoices) {
        const QJsonObject inv = v.toObject();
        const QString id = jsonText(inv.value(QLatin1StringView("id")));
        const std::optional<Money> owed = invoiceOwed(inv);
        // The amount owed is not tested here, so an open invoice with nothing left to pay is still
        // passed on.
        if (id.isEmpty() || !owed || !invoiceIsOpen(inv))
            continue;
        // Only the calendar day of each date is kept, so invoices due at different times on one
        // day tie and the next sort key decides.
        open.append({id, *owed,
                     parseRecordDateTime(jsonText(inv.value(QLatin1StringView("due_date")))).date(),
                     parseRecordDateTime(firstText(inv, {QLatin1StringView("invoice_date"),
                                                         QLatin1StringView("issue_date")}))
                         .date()});
    }
    const Allocation allocation = allocatePayment(open, payment);
    SettlementPlan plan;
    for (const AllocationShare &s : allocation.shares)
        plan.settlements.append({s.id, s.owed, s.applied, s.settled()});
    // Whatever the invoices could not take: 300 against a single open invoice owing 200 leaves
    // 100.
    plan.unapplied = allocation.unapplied;
    return plan;
}

} // namespace korvane
