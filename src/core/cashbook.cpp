/*
 * Turns receipt and expense records into the figures of one cash day, and builds and explains the
 * expense entries made from it. Each receipt becomes typed lines that are reconciled with its fund
 * shares, and each expense becomes at most one line with a category and a fund; buildCashbookDay
 * then adds these lines into groups and fund totals. The type of a receipt line fixes its fund
 * through fundOfReceiptType, so groups and funds rest on the same mapping. The functions keep no
 * state between calls.
 */
#include "cashbook.h"

#include "currency_totals.h"
#include "receipt_rules.h"

#include "json_util.h"
#include "receipt_books.h"
#include "record_fields.h"

#include <QJsonDocument>

#include <stdexcept>

namespace korvane {

namespace {

// The search is case-sensitive and finds parts of words, so the caller passes upper-cased text and
// upper-case words.
bool containsAny(const QString &upper, std::initializer_list<const char16_t *> words)
{
    for (const char16_t *w : words) {
        if (upper.contains(QStringView(w)))
            return true;
    }
    return false;
}

// The receipt type that stands for a fund when a line must be made from the fund's share.
ReceiptType defaultTypeOf(Fund fund)
{
    switch (fund) {
    case Fund::SchoolFees:
        return ReceiptType::Tuition;
    case Fund::Sdc:
        return ReceiptType::SpecialLevy;
    case Fund::Gpf:
        return ReceiptType::Gpf;
    }
    return ReceiptType::Tuition;
}

// "surname first" of a nested student; the first name is `first_name`, else `name`.
QString surnameFirst(const QJsonObject &o)
{
    const QString given = o.contains(QLatin1StringView("first_name"))
                              ? safeString(o, QLatin1StringView("first_name"))
                              : safeString(o, QLatin1StringView("name"));
    return (safeString(o, QLatin1StringView("surname")) + u' ' + given).trimmed();
}

// The type of a line: its own key when it is one of the four, else what its description names.
ReceiptType lineType(const QString &key, const QString &description)
{
    // The key outranks the wording, so a receipt with a known type keeps it whatever its
    // description says.
    if (const auto t = receiptTypeFromKey(key))
        return *t;
    return classifyFeeType(description);
}

// The one-line description of a receipt: `description`, else `fee_type_name`, else "Payment".
QString singleLineDescription(const QJsonObject &receipt)
{
    return firstFieldText(receipt,
                          {QLatin1StringView("description"), QLatin1StringView("fee_type_name")},
                          QStringLiteral("Payment"));
}

// Takes the first ten characters, so "2024-03-05T23:10:00Z" gives 5 March as written, with no
// shift of time zone. Shorter or unreadable text gives an invalid date, which the callers test
// for.
QDate leadingDate(const QString &text)
{
    return QDate::fromString(text.trimmed().left(10), Qt::ISODate);
}

} // namespace

QString receiptTypeKey(ReceiptType type)
{
    switch (type) {
    case ReceiptType::Tuition:
        return feecodes::tuition;
    case ReceiptType::Levy:
        return feecodes::levy;
    case ReceiptType::SpecialLevy:
        return feecodes::specialLevy;
    case ReceiptType::Gpf:
        return feecodes::gpf;
    }
    return {};
}

QString receiptTypeGroupName(ReceiptType type)
{
    switch (type) {
    case ReceiptType::Tuition:
        return QStringLiteral("Tuition Fees");
    case ReceiptType::Levy:
        return QStringLiteral("Levy");
    case ReceiptType::SpecialLevy:
        return QStringLiteral("Special Levy");
    case ReceiptType::Gpf:
        return QStringLiteral("General Purpose Fund");
    }
    return {};
}

// Tuition and levy share one fund while the special levy has its own. cashbookReceiptLines and
// buildCashbookDay both rely on this mapping; if they used different ones, the fund totals would
// no longer match the lines.
Fund fundOfReceiptType(ReceiptType type)
{
    switch (type) {
    case ReceiptType::Tuition:
    case ReceiptType::Levy:
        return Fund::SchoolFees;
    case ReceiptType::SpecialLevy:
        return Fund::Sdc;
    case ReceiptType::Gpf:
        return Fund::Gpf;
    }
    return Fund::SchoolFees;
}

std::optional<ReceiptType> receiptTypeFromKey(QStringView key)
{
    // The text is upper-cased but the constants are not, so a key constant must be in upper case
    // to be found.
    const QString k = key.trimmed().toString().toUpper();
    for (ReceiptType t : allReceiptTypes) {
        if (k == receiptTypeKey(t))
            return t;
    }
    return std::nullopt;
}

// Falls back to school fees for an unknown key, where receiptTypeFromKey gives nothing; use that
// one when an unknown key has to be noticed.
Fund fundOfTypeKey(QStringView key)
{
    if (const auto t = receiptTypeFromKey(key))
        return fundOfReceiptType(*t);
    return Fund::SchoolFees;
}

// The first match wins, so the order of the tests is part of the rule: "Tuition levy" is tuition,
// and text that names nothing known is tuition too.
ReceiptType classifyFeeType(QStringView description)
{
    const QString u = description.toString().toUpper();
    if (containsAny(u, {u"TUITION", u"SCHOOL FEES", u"SFF"}))
        return ReceiptType::Tuition;
    // Has to come before the plain levy test, which would also match "Special levy" and put it in
    // another fund.
    if (u.contains(u"SPECIAL") && containsAny(u, {u"LEVY", u"SDC"}))
        return ReceiptType::SpecialLevy;
    if (containsAny(u, {u"LEVY", u"SDC", u"DEVELOPMENT"}))
        return ReceiptType::Levy;
    if (containsAny(u, {u"GPF", u"GENERAL"}))
        return ReceiptType::Gpf;
    return ReceiptType::Tuition;
}

// Not interchangeable with classifyFeeType: "SDC" gives the Sdc fund here, while there it gives
// the type Levy, whose fund is school fees.
Fund classifyFund(QStringView text)
{
    const QString u = text.toString().toUpper();
    if (containsAny(u, {u"SFF", u"SCHOOL FEES", u"TUITION"}))
        return Fund::SchoolFees;
    if (u.contains(u"SPECIAL") && u.contains(u"LEVY"))
        return Fund::Sdc;
    // Tested before the plain "LEVY" below, so "Development levy" goes to Sdc and "Sports levy" to
    // school fees.
    if (containsAny(u, {u"SDC", u"DEVELOPMENT"}))
        return Fund::Sdc;
    if (u.contains(u"LEVY"))
        return Fund::SchoolFees;
    if (containsAny(u, {u"GPF", u"GENERAL"}))
        return Fund::Gpf;
    return Fund::SchoolFees;
}

QString safeString(const QJsonObject &record, QLatin1StringView key)
{
    return fieldText(record, key);
}

QJsonArray safeLevies(const QJsonObject &receipt)
{
    const QJsonValue v = receipt.value(QLatin1StringView("levies"));
    if (v.isArray())
        return v.toArray();
    // The list may also arrive as JSON text. Text that does not parse to an array ends in the
    // empty list, and cashbookReceiptLines then moves on to its single line.
    if (v.isString() && !v.toString().isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
        if (doc.isArray())
            return doc.array();
    }
    return {};
}

// Tries the sources from the most direct to the weakest: the receipt's own name, the nested
// student, the separate full name, the snapshot, and last the student's id. An empty
// `student_name` does not end the search.
QString cashbookStudentName(const QJsonObject &receipt)
{
    if (receipt.contains(QLatin1StringView("student_name"))) {
        const QString name = safeString(receipt, QLatin1StringView("student_name"));
        if (!name.isEmpty())
            return name;
    }
    const QJsonValue student = receipt.value(QLatin1StringView("student"));
    if (student.isObject()) {
        const QJsonObject s = student.toObject();
        const QString full = safeString(s, QLatin1StringView("full_name"));
        if (!full.isEmpty())
            return full;
        const QString sf = surnameFirst(s);
        if (!sf.isEmpty())
            return sf;
        const QString given = s.contains(QLatin1StringView("first_name"))
                                  ? safeString(s, QLatin1StringView("first_name"))
                                  : safeString(s, QLatin1StringView("name"));
        const QString last = safeString(s, QLatin1StringView("last_name"));
        if (!last.isEmpty() || !given.isEmpty())
            return (given + u' ' + last).trimmed();
    }
    if (receipt.contains(QLatin1StringView("student_full_name")))
        return safeString(receipt, QLatin1StringView("student_full_name"));
    const QJsonValue snapshot = receipt.value(QLatin1StringView("student_snapshot"));
    if (snapshot.isObject()) {
        const QString sf = surnameFirst(snapshot.toObject());
        if (!sf.isEmpty())
            return sf;
    }
    const QJsonValue id = receipt.value(QLatin1StringView("student_id"));
    if (!id.isUndefined() && !id.isNull())
        return QStringLiteral("Student #") + jsonText(id);
    return QStringLiteral("Unknown Student");
}

// Works in two passes: first it gathers raw lines from one source, then it checks them fund by
// fund against the receipt's shares. The shares decide the money; the raw lines only supply types
// and descriptions where they agree or can be reused.
ReceiptLines cashbookReceiptLines(const QJsonObject &receipt)
{
    ReceiptLines out;
    CashbookReceiptLine base;
    base.receiptNumber = safeString(receipt, QLatin1StringView("receipt_number"));
    base.studentName = cashbookStudentName(receipt);
    base.bank = countsAsBankMoney(receipt);
    base.pending = receipt.value(QLatin1StringView("pending")).toBool();

    QList<CashbookReceiptLine> lines;
    // Copies the shared fields from `base`, so each line of a receipt carries the same number,
    // name, bank flag and pending flag. Lines of zero are dropped here, so they are neither shown
    // nor counted.
    const auto add = [&](ReceiptType type, const QString &description, Money amount) {
        if (amount.isZero())
            return;
        CashbookReceiptLine l = base;
        l.type = type;
        l.description = description;
        l.amount = amount;
        lines.append(l);
    };
    // Only one of the `receipt_type` keys applies to a levy or single line; "COMBINED" does not
    // name a type, so such a line is classified by its description.
    const QString receiptType = safeString(receipt, QLatin1StringView("receipt_type"));

    const QJsonValue breakdown = receipt.value(QLatin1StringView("fee_breakdown"));
    const QJsonArray levies = safeLevies(receipt);
    // Only one source is used, because the breakdown, the levies and the receipt's amount can
    // describe the same money and would count it twice. A breakdown that is not empty is final
    // even if none of its types is known; the shares below then supply the lines.
    if (breakdown.isArray() && !breakdown.toArray().isEmpty()) {
        out.source = LineSource::Breakdown;
        for (const QJsonValue &v : breakdown.toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject o = v.toObject();
            const QString key = safeString(o, QLatin1StringView("type")).trimmed().toUpper();
            // A breakdown line of another fee type belongs to no group and no fund.
            if (const auto t = receiptTypeFromKey(key))
                add(*t, key, fieldMoney(o, QLatin1StringView("amount")));
        }
    } else if (!levies.isEmpty()) {
        out.source = LineSource::Levies;
        for (const QJsonValue &v : levies) {
            if (!v.isObject())
                continue;
            const QJsonObject o = v.toObject();
            const QString description =
                firstFieldText(o, {QLatin1StringView("levy_name"), QLatin1StringView("name")});
            // A known receipt type applies to all the levies of the receipt; otherwise each is
            // classified by its own name.
            add(lineType(receiptType, description), description,
                fieldMoney(o, QLatin1StringView("amount")));
        }
    } else {
        out.source = LineSource::SingleLine;
        const QString description = singleLineDescription(receipt);
        add(lineType(receiptType, description), description, receiptAmount(receipt));
    }

    // The fund figures are the receipt's fund shares, the same ones the receipts list and the
    // books count; lines that do not add up to a fund's share give way to one line of it.
    const FundShares shares = receiptFundShares(receipt);
    Money assigned;
    for (Fund fund : allFunds) {
        const Money share = shares.of(fund);
        assigned += share;
        Money sum;
        QList<CashbookReceiptLine> ofFund;
        for (const CashbookReceiptLine &l : lines) {
            if (fundOfReceiptType(l.type) == fund) {
                ofFund.append(l);
                sum += l.amount;
            }
        }
        // With a share of 100, lines of 60 and 40 are kept as they are, while lines of 60 and 30
        // are replaced by a single line of 100. A fund with neither share nor lines also passes
        // here and adds nothing.
        if (sum == share) {
            out.lines += ofFund;
            continue;
        }
        // Lines of a fund without a share are left out, since they would show money that the fund
        // does not have.
        if (share.isZero())
            continue;
        CashbookReceiptLine l = base;
        // The type of the first raw line is reused, so a levy that does not add up stays in the
        // levy group instead of moving to tuition. A description is reused only when there was
        // exactly one line, as one of several would not describe the whole sum.
        l.type = ofFund.isEmpty() ? defaultTypeOf(fund) : ofFund.front().type;
        l.description =
            ofFund.size() == 1 ? ofFund.front().description : singleLineDescription(receipt);
        l.amount = share;
        out.lines.append(l);
    }
    // Adds up the raw `lines`, not `out.lines`: when the shares come to zero, the loop above has
    // left out the lines that carry money, and this total is how the caller learns of it.
    if (assigned.isZero() && !lines.isEmpty()) {
        Money total;
        for (const CashbookReceiptLine &l : lines)
            total += l.amount;
        out.unassigned = total;
    }
    return out;
}

// Gives nothing for an entry whose dollar value is zero, and buildCashbookDay then skips it.
// Otherwise each text gets a fallback, so description and category are not empty.
std::optional<CashbookExpenseLine> cashbookExpenseLine(const QJsonObject &expense)
{
    CashbookExpenseLine line;
    // The day's funds are in dollars: an entry in another currency counts its dollar value.
    line.amount = entryDollars(expense);
    if (line.amount.isZero())
        return std::nullopt;
    line.reference = firstFieldText(
        expense, {QLatin1StringView("entry_number"), QLatin1StringView("reference")});
    line.description = safeString(expense, QLatin1StringView("description"));
    if (line.description.isEmpty())
        line.description = QStringLiteral("Expense");
    // Compares exactly, without trimming or changing case, so other spellings count as no code and
    // fall through to the next choice.
    const auto fundOfCode = [](const QString &code) -> std::optional<Fund> {
        for (Fund f : allFunds)
            if (code == fundCode(f))
                return f;
        return std::nullopt;
    };
    const QString category = safeString(expense, QLatin1StringView("category"));
    line.category = safeString(expense, QLatin1StringView("category_name")).trimmed();
    if (line.category.isEmpty())
        line.category = category;
    // The fund comes from `fund_type`, else from a category that is itself a fund code, else from
    // the words: category "Transport" with description "SDC trip" gives Sdc.
    if (const auto fund = fundOfCode(safeString(expense, QLatin1StringView("fund_type"))))
        line.fund = *fund;
    else if (const auto old = fundOfCode(category))
        line.fund = *old;
    else
        line.fund = classifyFund(QString(line.category + u' ' + line.description));
    // Must stay after the choice of the fund: "General Expenses" contains "GENERAL", so
    // classifyFund would put an entry without a category into Gpf instead of school fees.
    if (line.category.isEmpty())
        line.category = QStringLiteral("General Expenses");
    const QJsonValue id = expense.value(QLatin1StringView("id"));
    if (!id.isUndefined() && !id.isNull())
        line.id = jsonText(id);
    // Without a payment method `bank` stays unset, which means unknown and not cash;
    // buildCashbookDay counts such lines apart.
    if (!safeString(expense, QLatin1StringView("payment_method")).trimmed().isEmpty())
        line.bank = countsAsBankMoney(expense);
    line.pending = expense.value(QLatin1StringView("offline_created")).toBool() &&
                   !expense.value(QLatin1StringView("synced")).toBool();
    return line;
}

// Summed from the funds on each call, so the total cannot drift from the fund figures.
Money CashbookDay::totalReceipts() const
{
    Money m;
    for (const FundFigures &f : funds)
        m += f.totalReceipts;
    return m;
}

Money CashbookDay::totalExpenses() const
{
    Money m;
    for (const FundFigures &f : funds)
        m += f.totalExpenses;
    return m;
}

// Counts lines, not receipts: a receipt split into tuition and levy adds two here but one to
// `receiptCount`.
int CashbookDay::receiptLineCount() const
{
    int n = 0;
    for (const ReceiptTypeGroup &g : receiptGroups)
        n += g.count;
    return n;
}

int CashbookDay::expenseLineCount() const
{
    int n = 0;
    for (const ExpenseGroup &g : expenseGroups)
        n += g.count;
    return n;
}

QString receiptCountText(int receipts, int lines)
{
    QString text =
        receipts == 1 ? QStringLiteral("1 receipt") : QStringLiteral("%1 receipts").arg(receipts);
    // Lines are named only when their number differs: 3 receipts with 5 lines read "3 receipts · 5
    // lines", and 3 with 3 read "3 receipts".
    if (lines != receipts)
        text += QStringLiteral(" · %1 lines").arg(lines);
    return text;
}

// The date is only stored; no record is compared with it, so the lists must already be those of
// the day, as receiptIsOnDay and expenseIsOnDay tell.
CashbookDay buildCashbookDay(const QDate &date, const QList<QJsonObject> &receipts,
                             const QList<QJsonObject> &expenses)
{
    CashbookDay day;
    day.date = date;
    for (const QJsonObject &r : receipts) {
        // A voided or cancelled receipt took no money: it is in the books, not in the day.
        if (receiptState(r) != ReceiptState::Used)
            continue;
        const ReceiptLines rl = cashbookReceiptLines(r);
        if (!rl.unassigned.isZero()) {
            ++day.unassignedReceipts;
            day.unassignedTotal += rl.unassigned;
        }
        // Counted once however many lines it has; a receipt whose money is wholly unassigned has
        // no lines and shows only in the unassigned figures.
        if (!rl.lines.isEmpty())
            ++day.receiptCount;
        for (const CashbookReceiptLine &l : rl.lines) {
            // The enum values serve as indexes here and for the funds, so a new receipt type or
            // fund needs its own slot in these arrays.
            ReceiptTypeGroup &g = day.receiptGroups[size_t(l.type)];
            g.entries.append(l);
            g.total += l.amount;
            ++g.count;
            FundFigures &f = day.funds[size_t(fundOfReceiptType(l.type))];
            f.totalReceipts += l.amount;
            ++f.receiptCount;
            if (l.bank) {
                f.bankReceipts += l.amount;
                ++f.bankReceiptCount;
            } else {
                f.cashReceipts += l.amount;
                ++f.cashReceiptCount;
            }
        }
    }
    for (const QJsonObject &e : expenses) {
        const auto line = cashbookExpenseLine(e);
        if (!line)
            continue;
        // A linear search keeps the groups in the order in which their categories first appear.
        // Names must match exactly, so "Fuel" and "fuel" form two groups.
        qsizetype at = -1;
        for (qsizetype i = 0; i < day.expenseGroups.size(); ++i) {
            if (day.expenseGroups[i].category == line->category) {
                at = i;
                break;
            }
        }
        if (at < 0) {
            // The group takes the fund of its first entry. Later entries of the same category may
            // belong to another fund, and their money is counted under their own fund below.
            day.expenseGroups.append(ExpenseGroup{line->category, line->fund, {}, {}, 0});
            at = day.expenseGroups.size() - 1;
        }
        // The reference is taken after the append, which may move the elements of the list.
        ExpenseGroup &g = day.expenseGroups[at];
        g.entries.append(*line);
        g.total += line->amount;
        ++g.count;
        FundFigures &f = day.funds[size_t(line->fund)];
        f.totalExpenses += line->amount;
        ++f.expenseCount;
        // Cash and bank need not add up to the total: 50 in cash, 30 by bank and 20 without a
        // method give a total of 100, and the last shows only as one more in
        // `expensesWithoutMethod`.
        if (!line->bank) {
            ++f.expensesWithoutMethod;
        } else if (*line->bank) {
            f.bankExpenses += line->amount;
            ++f.bankExpenseCount;
        } else {
            f.cashExpenses += line->amount;
            ++f.cashExpenseCount;
        }
    }
    day.byCurrency = cashbookDayByCurrency(receipts, expenses);
    return day;
}

// The creation date is asked only when the payment date is missing or unreadable; a readable
// payment date on another day settles the answer.
bool receiptIsOnDay(const QJsonObject &receipt, const QDate &day)
{
    QDate d = leadingDate(safeString(receipt, QLatin1StringView("date_paid")));
    if (!d.isValid())
        d = leadingDate(safeString(receipt, QLatin1StringView("created_at")));
    // Two invalid dates compare equal, so without the validity test an undated receipt would match
    // an invalid day.
    return d.isValid() && d == day;
}

bool expenseIsOnDay(const QJsonObject &expense, const QDate &day)
{
    QDate d = leadingDate(safeString(expense, QLatin1StringView("date")));
    if (!d.isValid())
        d = leadingDate(safeString(expense, QLatin1StringView("created_at")));
    return d.isValid() && d == day;
}

// Zero and negative amounts are refused along with unreadable text, so a value that comes back is
// above zero.
std::optional<Money> parsePositiveAmount(QStringView text)
{
    const auto m = Money::parseTyped(text);
    if (!m || *m <= Money())
        return std::nullopt;
    return m;
}

QString expenseAmountError(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Please enter an amount");
    // Comes before the general check so that a readable number with a fraction of a cent gets a
    // message naming that problem. An empty result means the text can be booked.
    if (Money::hasFractionOfCent(text) && Money::parse(text))
        return Money::decimalPlacesError(QStringLiteral("Amount"));
    if (!parsePositiveAmount(text))
        return QStringLiteral("Please enter a valid amount");
    return {};
}

// Empty parts leave no separator behind: "Chalk" with payee "Depot" and reference "77" gives
// "Chalk | Payee: Depot | Ref: 77", and with neither it stays "Chalk".
QString composeExpenseDescription(const QString &description, const QString &payee,
                                  const QString &reference)
{
    QString out = description;
    if (!payee.isEmpty())
        out += QStringLiteral(" | Payee: ") + payee;
    if (!reference.isEmpty())
        out += QStringLiteral(" | Ref: ") + reference;
    return out;
}

QJsonObject newExpenseRecord(const ExpenseBooking &booking, const QString &description,
                             Money amount, const QDate &day, qint64 nowMs, const QString &schoolId)
{
    QJsonObject r;
    // The number joins the booked day and the moment of booking: 5 March 2024 with nowMs
    // 1709640000000 gives "EXP-20240305-1709640000000".
    r.insert(QStringLiteral("entry_number"),
             QStringLiteral("EXP-%1-%2").arg(day.toString(QStringLiteral("yyyyMMdd"))).arg(nowMs));
    r.insert(QStringLiteral("transaction_type"), QStringLiteral("EXPENSE"));
    // `category` holds the id when there is one, so the readable name goes into `category_name`,
    // which cashbookExpenseLine prefers for display and grouping.
    r.insert(QStringLiteral("category"),
             booking.categoryId.isEmpty() ? booking.categoryName : booking.categoryId);
    r.insert(QStringLiteral("category_name"), booking.categoryName);
    r.insert(QStringLiteral("fund_type"), fundCode(booking.fund));
    r.insert(QStringLiteral("payment_method"), booking.paymentMethod.toLower());
    // Every method but cash draws on an account (a cheque too): the bank says which.
    if (booking.bankId &&
        booking.paymentMethod.compare(paymentmethods::cash, Qt::CaseInsensitive) != 0)
        r.insert(QStringLiteral("bank"), *booking.bankId);
    r.insert(QStringLiteral("amount"), amount.toJson());
    r.insert(QStringLiteral("date"), day.toString(Qt::ISODate));
    r.insert(QStringLiteral("description"), description);
    r.insert(QStringLiteral("balance_after"), QStringLiteral("0.00"));
    if (!schoolId.isEmpty())
        r.insert(QStringLiteral("school"), schoolId);
    return r;
}

// Leaves a dollar record untouched, so the currency keys appear only on entries in another
// currency. Without a rate only the currency is written, and no dollar value is made up.
void setExpenseCurrency(QJsonObject &record, const CurrencyAmount &amount,
                        const std::optional<ExchangeRate> &rate)
{
    if (amount.currency.isUsd())
        return;
    record.insert(QStringLiteral("currency"), amount.currency.code);
    if (!rate)
        return;
    record.insert(QStringLiteral("exchange_rate"), rate->toText());
    // The rate is already in the record at this point, so an overflow leaves out only
    // `base_amount` and the entry can still be sent.
    try {
        record.insert(QStringLiteral("base_amount"), toBase(amount, *rate).toJson());
    } catch (const std::overflow_error &) {
        // Past 64 bits in dollars: the server values it and refuses what no book can hold.
    }
}

// Picks the most specific reason available: the transport error when there was no status, then the
// fields of a 400 answer, then fixed texts for 401 and 403, then the server's own reason, and last
// the bare status.
QString expenseSaveFailureText(int status, const QJsonValue &answer, const QString &error)
{
    if (status == 0)
        return error;
    if (status == 400) {
        if (!answer.isObject()) {
            const QString body =
                answer.isString()
                    ? answer.toString()
                    : QString::fromUtf8(
                          QJsonDocument(answer.isArray() ? answer.toArray() : QJsonArray())
                              .toJson(QJsonDocument::Compact));
            return QStringLiteral("Validation error: ") + (answer.isUndefined() ? error : body);
        }
        const QJsonObject o = answer.toObject();
        // A field may hold one message or a list of them; a list is joined with blanks into one
        // sentence for display.
        const auto scalarOrList = [](const QJsonValue &v) {
            if (v.isArray()) {
                QStringList parts;
                for (const QJsonValue &x : v.toArray())
                    parts << jsonText(x);
                return parts.join(u' ');
            }
            return jsonText(v);
        };
        for (const char *key : {"error", "detail"}) {
            const QJsonValue v = o.value(QLatin1StringView(key));
            if (!v.isUndefined() && !v.isNull())
                return scalarOrList(v);
        }
        const QJsonValue school = o.value(QLatin1StringView("school"));
        if (!school.isUndefined() && !school.isNull())
            return QStringLiteral("School validation error: ") + scalarOrList(school);
        // With none of the known keys, the first field that is not null speaks; QJsonObject runs
        // in key order, so the same answer gives the same text each time.
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!it.value().isNull())
                return scalarOrList(it.value());
        }
        return QStringLiteral("Bad request");
    }
    if (status == 401)
        return QStringLiteral("Authentication failed. Please login again.");
    if (status == 403)
        return QStringLiteral("Permission denied. Contact administrator.");
    // Any other refusal is final and says why (the books closed on that day, a reference used
    // for another entry): the server's reason, not a bare status.
    if (status >= 400 && status < 500 && answer.isObject()) {
        for (const char *key : {"detail", "error"}) {
            const QJsonValue v = answer.toObject().value(QLatin1StringView(key));
            if (v.isString() && !v.toString().isEmpty())
                return v.toString();
        }
    }
    return QStringLiteral("Server error: %1").arg(status);
}

// Unlike saving, a 404 has its own text here, since the entry may already be gone. The fixed texts
// for 404, 401 and 403 win over any reason in the answer; for other statuses the answer's `error`
// is used if there is one.
QString expenseDeleteFailureText(int status, const QJsonValue &answer, const QString &error)
{
    if (status == 0)
        return error;
    if (status == 404)
        return QStringLiteral("Expense not found. It may have already been deleted.");
    if (status == 401)
        return QStringLiteral("Authentication failed. Please login again.");
    if (status == 403)
        return QStringLiteral("Permission denied. Contact administrator.");
    if (answer.isObject()) {
        const QJsonValue v = answer.toObject().value(QLatin1StringView("error"));
        if (!v.isUndefined() && !v.isNull())
            return jsonText(v);
    }
    return QStringLiteral("Failed to delete expense");
}

QJsonObject newTransactionEntry(const QString &type, const QString &description, Money amount,
                                const QString &manualEntryNumber, const QDateTime &now)
{
    QJsonObject e;
    e.insert(QStringLiteral("type"), type.toLower());
    e.insert(QStringLiteral("category"), QStringLiteral("General"));
    e.insert(QStringLiteral("amount"), amount.toJson());
    // Written as a moment in UTC with milliseconds, so 14:00 at two hours ahead of UTC is stored
    // as 12:00 with a "Z".
    e.insert(QStringLiteral("date"), now.toUTC().toString(Qt::ISODateWithMs));
    e.insert(QStringLiteral("description"), description);
    // The key is present in both cases; a missing number is sent as null, which keeps it distinct
    // from an empty text.
    e.insert(QStringLiteral("manual_entry_number"), manualEntryNumber.isEmpty()
                                                        ? QJsonValue(QJsonValue::Null)
                                                        : QJsonValue(manualEntryNumber));
    return e;
}

} // namespace korvane
