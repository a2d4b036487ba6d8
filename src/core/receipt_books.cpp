/*
 * Sorts a fund's receipts by number, cuts them into books of a fixed size, and turns books and
 * receipts into the labels, percentages and CSV rows shown to users. Records pass through
 * entriesOfFund, which filters them and reads what is needed once, and then cutEntries, which
 * sorts, cuts and totals. Books can also come ready counted from a server summary, without their
 * receipts; addWaitingToBooks then puts payments not yet sent at the end. Only used receipts add
 * to a book's total, while voided and cancelled ones still take a place in it.
 */
#include "receipt_books.h"

#include "file_names.h"
#include "json_util.h"
#include "receipt_rules.h"
#include "record_dates.h"
#include "record_fields.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace korvane {

ReceiptState receiptState(const QJsonObject &receipt)
{
    const QString s = fieldText(receipt, QLatin1StringView("status"));
    const auto is = [&s](QLatin1StringView word) {
        return s.compare(word, Qt::CaseInsensitive) == 0;
    };
    if (is(QLatin1StringView("voided")) || is(QLatin1StringView("void")))
        return ReceiptState::Voided;
    if (is(QLatin1StringView("cancelled")) || is(QLatin1StringView("canceled")))
        return ReceiptState::Cancelled;
    // A missing or unknown status counts as used, so such a receipt adds to its book's total.
    return ReceiptState::Used;
}

QString receiptStateLabel(ReceiptState state)
{
    switch (state) {
    case ReceiptState::Used:
        return QStringLiteral("Used");
    case ReceiptState::Voided:
        return QStringLiteral("Voided");
    case ReceiptState::Cancelled:
        return QStringLiteral("Cancelled");
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new state is not handled.
    return {};
}

QString receiptVoidMark(const QJsonObject &receipt)
{
    switch (receiptState(receipt)) {
    case ReceiptState::Used:
        return {};
    case ReceiptState::Voided:
        return QStringLiteral("VOID");
    case ReceiptState::Cancelled:
        return QStringLiteral("CANCELLED");
    }
    return {};
}

QString bookPeriodKey(BookPeriod period)
{
    switch (period) {
    case BookPeriod::All:
        return QStringLiteral("all");
    case BookPeriod::Today:
        return QStringLiteral("today");
    case BookPeriod::Week:
        return QStringLiteral("week");
    case BookPeriod::Month:
        return QStringLiteral("month");
    case BookPeriod::Year:
        return QStringLiteral("year");
    }
    return {};
}

// Inverts bookPeriodKey by trying each period in turn, so the keys are spelled in one place only.
// The match is exact, case included. A new period must be added to this list as well, or its key
// will not be recognised.
std::optional<BookPeriod> bookPeriodFromKey(QStringView key)
{
    for (BookPeriod p : {BookPeriod::All, BookPeriod::Today, BookPeriod::Week, BookPeriod::Month,
                         BookPeriod::Year}) {
        if (key == bookPeriodKey(p))
            return p;
    }
    return std::nullopt;
}

QString bookPeriodLabel(BookPeriod period)
{
    switch (period) {
    case BookPeriod::All:
        return QStringLiteral("All Time");
    case BookPeriod::Today:
        return QStringLiteral("Today");
    case BookPeriod::Week:
        return QStringLiteral("This Week");
    case BookPeriod::Month:
        return QStringLiteral("This Month");
    case BookPeriod::Year:
        return QStringLiteral("This Year");
    }
    return {};
}

// The first moment of the period in local time. The invalid value given for All is what
// withinPeriod takes to mean no limit.
QDateTime periodStart(BookPeriod period, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    switch (period) {
    case BookPeriod::All:
        return {};
    case BookPeriod::Today:
        return today.startOfDay();
    case BookPeriod::Week:
        // Weeks start on Monday, which dayOfWeek numbers 1. On a Wednesday (3) this adds 1 - 3 =
        // -2 days; on a Sunday (7) it goes back 6.
        return today.addDays(1 - today.dayOfWeek()).startOfDay();
    case BookPeriod::Month:
        return QDate(today.year(), today.month(), 1).startOfDay();
    case BookPeriod::Year:
        return QDate(today.year(), 1, 1).startOfDay();
    }
    return {};
}

namespace {

// The order of receipt numbers as a proper total order, so that sorting is well defined even
// for mixed numbers: numbered before unnumbered, the number's value, the full text, the date.
struct NumberKey {
    int kind = 2; // 0: number of up to 18 digits, 1: longer number, 2: no digit
    qint64 value = 0;
    QString longDigits;
    QString text;
};

// Gathers all digits of the receipt number, wherever they stand, into one value: "R-0042" gives 42
// and "A1-2" gives 12. Leading zeros do not count towards the length, and the full text is kept to
// break ties.
NumberKey numberKey(const QJsonObject &record)
{
    NumberKey k;
    k.text = fieldText(record, QLatin1StringView("receipt_number"));
    int significant = 0;
    bool anyDigit = false;
    for (QChar c : std::as_const(k.text)) {
        const char16_t u = c.unicode();
        if (u < u'0' || u > u'9')
            continue;
        anyDigit = true;
        // Zeros before the first significant digit are skipped, yet anyDigit is set already, so
        // "000" is a number of value 0 and not a text without digits.
        if (significant == 0 && u == u'0')
            continue;
        ++significant;
        // Any 18 digits fit in a qint64, but 19 may not, so the value stops growing here and
        // longer numbers are compared through longDigits.
        if (significant <= 18)
            k.value = k.value * 10 + (u - u'0');
        k.longDigits += c;
    }
    if (!anyDigit)
        return k;
    // For a longer number, value holds only its first 18 digits and must not be used for ordering.
    // For a short one the digit text is not needed and is dropped.
    k.kind = significant <= 18 ? 0 : 1;
    if (k.kind == 0)
        k.longDigits.clear();
    return k;
}

QString issuerOf(const QJsonObject &record)
{
    // A payment still waiting on this computer names only who took it.
    return firstFieldText(record,
                          {QLatin1StringView("created_by_name"), QLatin1StringView("clerk_name"),
                           QLatin1StringView("created_by"), QLatin1StringView("taken_by")},
                          QStringLiteral("Unknown"));
}

// What cutting needs of a receipt, read in one pass in the order received: the later pass in
// book order then touches no record field, which on a large school is most of the time.
struct Entry {
    QJsonObject record;
    Money share;
    NumberKey key;
    ReceiptState state = ReceiptState::Used;
    QString issuer;
};

// Once a period has a start, a receipt without a readable date is left out, since it cannot be
// placed. Without a start it is kept. There is no upper limit, so a date after now passes.
bool withinPeriod(const QJsonObject &record, const QDateTime &start)
{
    if (!start.isValid())
        return true;
    const QDateTime paid = receiptDateTime(record);
    return paid.isValid() && paid >= start;
}

// Reads the records into entries in the order received. With filterByFund off, every record is
// kept whatever its fund, but share is still the part that belongs to the given fund.
std::vector<Entry> entriesOfFund(const QJsonArray &records, Fund fund, const QDateTime &start,
                                 bool filterByFund)
{
    std::vector<Entry> entries;
    entries.reserve(size_t(records.size()));
    for (const QJsonValue &v : records) {
        QJsonObject r = v.toObject();
        if (!withinPeriod(r, start))
            continue;
        const FundShares shares = receiptFundShares(r);
        if (filterByFund && !shares.belongsTo(fund))
            continue;
        // The shares are worked out before r is moved from. Everything after this line must read
        // e.record, since r no longer holds the receipt.
        Entry e{std::move(r), shares.of(fund), {}, {}, {}};
        e.key = numberKey(e.record);
        e.state = receiptState(e.record);
        e.issuer = issuerOf(e.record);
        entries.push_back(std::move(e));
    }
    return entries;
}

// Negative, zero or positive, as QString::compare gives. Zero means that the kinds and the full
// texts are the same; the date and the order received then decide in cutEntries.
int compareNumberKeys(const NumberKey &a, const NumberKey &b)
{
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    if (a.kind == 0 && a.value != b.value)
        return a.value < b.value ? -1 : 1;
    if (a.kind == 1) {
        // Leading zeros were dropped in numberKey, so the longer digit text is the larger number,
        // and for equal lengths text order is number order.
        if (a.longDigits.size() != b.longDigits.size())
            return a.longDigits.size() < b.longDigits.size() ? -1 : 1;
        if (const int c = a.longDigits.compare(b.longDigits); c != 0)
            return c;
    }
    // Separates numbers of equal value but different spelling, such as "042" and "42", and orders
    // those without any digit.
    return a.text.compare(b.text);
}

QString numberOrNa(const QJsonObject &record)
{
    const QString n = fieldText(record, QLatin1StringView("receipt_number"));
    return n.isEmpty() ? QStringLiteral("N/A") : n;
}

// Sorts the entries and cuts them into books numbered from 1. The records are moved into the
// books, so the entries are spent afterwards. Nothing to cut, or a book size of zero or less,
// gives no books; the cutting loop needs a positive step to come to an end.
QList<ReceiptBook> cutEntries(std::vector<Entry> &entries, Fund fund, int perBook)
{
    QList<ReceiptBook> books;
    if (entries.empty() || perBook <= 0)
        return books;

    // Dates are read only for receipts whose numbers tie, which is rare.
    std::vector<std::optional<QDateTime>> dates(entries.size());
    const auto dateOf = [&](int i) -> const QDateTime & {
        if (!dates[size_t(i)])
            dates[size_t(i)] = receiptDateTime(entries[size_t(i)].record);
        return *dates[size_t(i)];
    };
    // Sorting small items keeps the common comparison (two short numbers) in cache.
    struct Item {
        int kind;
        qint64 value;
        int index;
    };
    std::vector<Item> items;
    items.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        items.push_back({entries[i].key.kind, entries[i].key.value, int(i)});
    std::sort(items.begin(), items.end(), [&](const Item &a, const Item &b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        if (a.kind == 0 && a.value != b.value)
            return a.value < b.value;
        if (const int c =
                compareNumberKeys(entries[size_t(a.index)].key, entries[size_t(b.index)].key);
            c != 0)
            return c < 0;
        const QDateTime &da = dateOf(a.index);
        const QDateTime &db = dateOf(b.index);
        // Receipts with the same number go by date, and one with a valid date comes before one
        // without.
        if (da.isValid() && db.isValid() && da != db)
            return da < db;
        if (da.isValid() != db.isValid())
            return da.isValid();
        // std::sort does not keep equal items in order, so the index decides last. No two items
        // then compare as equal, and the same input gives the same books each time.
        return a.index < b.index; // as received
    });
    // From here on only the order counts. The sort may read dates from the records, so it must be
    // finished before the loop below moves them out.
    std::vector<int> order(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        order[i] = items[i].index;

    for (size_t start = 0; start < order.size(); start += size_t(perBook)) {
        // The last book takes what is left: 7 receipts at 3 to a book give 3, 3 and 1.
        const size_t end = std::min(order.size(), start + size_t(perBook));
        ReceiptBook book;
        book.number = int(books.size()) + 1;
        book.fund = fund;
        book.receiptCount = int(end - start);
        book.receipts.reserve(book.receiptCount);
        QSet<QString> seen;
        QStringList issuers;
        for (size_t i = start; i < end; ++i) {
            Entry &e = entries[size_t(order[i])];
            switch (e.state) {
            case ReceiptState::Voided:
                ++book.voidedCount;
                break;
            case ReceiptState::Cancelled:
                ++book.cancelledCount;
                break;
            // Only here does money reach the total. Voided and cancelled receipts are counted in
            // the book but add nothing.
            case ReceiptState::Used:
                ++book.usedCount;
                book.total += e.share;
                break;
            }
            // Issuers are listed once each, in the order they first appear. Comparing with the
            // last one added saves a set lookup while the same person goes on issuing.
            if ((issuers.isEmpty() || issuers.back() != e.issuer) && !seen.contains(e.issuer)) {
                seen.insert(e.issuer);
                issuers << e.issuer;
            }
            book.receipts.append(std::move(e.record));
        }
        book.issuers = issuers.join(QStringLiteral(", "));
        // Each book has at least one receipt, since start is below the number of entries and
        // perBook is positive, so front and back exist.
        book.firstReceiptNumber = numberOrNa(book.receipts.front());
        book.lastReceiptNumber = numberOrNa(book.receipts.back());
        books.append(std::move(book));
    }
    return books;
}

} // namespace

// Gives the fund's receipts of the period in the order received; unlike the books they are not
// sorted by number.
QJsonArray receiptsOfFund(const QJsonArray &records, Fund fund, BookPeriod period,
                          const QDateTime &now)
{
    QJsonArray out;
    for (const Entry &e : entriesOfFund(records, fund, periodStart(period, now), true))
        out.append(e.record);
    return out;
}

// Expects records already narrowed to the fund, such as those from receiptsOfFund: neither fund
// nor period is checked here, and every record passed takes a place in a book.
QList<ReceiptBook> cutReceiptBooks(const QJsonArray &fundRecords, Fund fund, int perBook)
{
    std::vector<Entry> entries = entriesOfFund(fundRecords, fund, {}, false);
    return cutEntries(entries, fund, perBook);
}

QList<ReceiptBook> receiptBooksOfFund(const QJsonArray &records, Fund fund, BookPeriod period,
                                      const QDateTime &now)
{
    std::vector<Entry> entries = entriesOfFund(records, fund, periodStart(period, now), true);
    return cutEntries(entries, fund, kReceiptsPerBook);
}

// Builds books from the server's counts alone, leaving their receipts empty. No value means the
// answer has no "books" array; an empty list means it has one without any books in it, and callers
// can tell the two apart.
std::optional<QList<ReceiptBook>> receiptBooksFromSummary(const QJsonObject &answer, Fund fund,
                                                          const QDate &since)
{
    const QJsonValue list = answer.value(QLatin1StringView("books"));
    if (!list.isArray())
        return std::nullopt;
    // Drops everything but the digits: "R-0042" gives 42. A number without digits, or one too long
    // for a 64-bit integer, gives 0.
    const auto digits = [](const QString &number) {
        QString d;
        for (const QChar c : number)
            if (c.isDigit())
                d += c;
        return d.toLongLong();
    };
    QList<ReceiptBook> books;
    for (const QJsonValue &v : list.toArray()) {
        const QJsonObject o = v.toObject();
        ReceiptBook b;
        b.fund = fund;
        b.number = o.value(QLatin1StringView("book")).toInt();
        b.firstReceiptNumber = fieldText(o, QLatin1StringView("first_receipt_number"));
        b.lastReceiptNumber = fieldText(o, QLatin1StringView("last_receipt_number"));
        b.receiptCount = o.value(QLatin1StringView("receipt_count")).toInt();
        b.usedCount = o.value(QLatin1StringView("used")).toInt();
        b.voidedCount = o.value(QLatin1StringView("voided")).toInt();
        b.cancelledCount = o.value(QLatin1StringView("cancelled")).toInt();
        b.total = fieldMoney(o, QLatin1StringView("total"));
        b.issuers = o.value(QLatin1StringView("issuers"))
                        .toVariant()
                        .toStringList()
                        .join(QStringLiteral(", "));
        // Records how many receipts the server counted. receiptCount may grow when waiting
        // payments are added, but this figure stays, and it also tells that the book is not empty
        // although it has no receipts loaded.
        b.onServer = b.receiptCount;
        b.numberFrom = digits(b.firstReceiptNumber);
        b.numberTo = digits(b.lastReceiptNumber);
        b.since = since;
        books.append(std::move(b));
    }
    return books;
}

// Appends payments not yet sent to the end of the given books, changing them in place. They are
// taken in receipt number order but are not sorted in among receipts already there. With 49
// receipts in the last book and 50 to a book, the first of two waiting payments fills it and the
// second opens the next.
void addWaitingToBooks(QList<ReceiptBook> &books, const QJsonArray &waiting, Fund fund, int perBook)
{
    // Cut one to a book, each comes with its state, share and issuer read as any receipt's.
    for (ReceiptBook &one : cutReceiptBooks(waiting, fund, 1)) {
        if (books.isEmpty() || books.back().receiptCount >= perBook) {
            // Each single book comes with its own number from the cutting, which is replaced here
            // so that numbering goes on from the last book.
            one.number = books.isEmpty() ? 1 : books.back().number + 1;
            books.append(std::move(one));
            continue;
        }
        ReceiptBook &last = books.back();
        last.receiptCount += one.receiptCount;
        last.usedCount += one.usedCount;
        last.voidedCount += one.voidedCount;
        last.cancelledCount += one.cancelledCount;
        last.total += one.total;
        // Whole names are compared after splitting, since a plain text search would find "Ann"
        // inside "Anna" and leave her out.
        if (!last.issuers.split(QStringLiteral(", ")).contains(one.issuers))
            last.issuers +=
                (last.issuers.isEmpty() ? QString() : QStringLiteral(", ")) + one.issuers;
        last.lastReceiptNumber = one.lastReceiptNumber;
        // The first number changes only if the book held nothing before. An empty receipts list is
        // not enough to tell, because books from a summary have none loaded; onServer settles it.
        // This must run before the receipts are added below.
        if (last.receipts.isEmpty() && last.onServer == 0)
            last.firstReceiptNumber = one.firstReceiptNumber;
        last.receipts += one.receipts;
    }
}

BooksSummary summariseBooks(const QList<ReceiptBook> &books)
{
    BooksSummary s;
    s.books = int(books.size());
    for (const ReceiptBook &b : books) {
        s.receipts += b.receiptCount;
        s.total += b.total;
    }
    return s;
}

// Rounds to the nearest whole percent without floating point, halves upwards: 1 of 8 is 12.5 %,
// and (200 + 8) / 16 gives 13. An empty book gives 0 and avoids a division by zero. The 64-bit
// products keep large counts from overflowing.
int usedPercent(const ReceiptBook &book)
{
    if (book.receiptCount <= 0)
        return 0;
    return int((qint64(book.usedCount) * 200 + book.receiptCount) /
               (qint64(book.receiptCount) * 2));
}

// Keys must match exactly, in lower case. An unknown key gives nothing and not All, so the caller
// decides what to fall back on.
std::optional<StateFilter> stateFilterFromKey(QStringView key)
{
    if (key == u"all")
        return StateFilter::All;
    if (key == u"used")
        return StateFilter::Used;
    if (key == u"voided")
        return StateFilter::Voided;
    if (key == u"cancelled")
        return StateFilter::Cancelled;
    return std::nullopt;
}

// Reads the state afresh from each receipt with the same rule that counted the book. A book built
// from a summary has no receipts loaded, so the result is empty for it even when its counts are
// not.
QList<QJsonObject> filterBookReceipts(const ReceiptBook &book, StateFilter filter)
{
    if (filter == StateFilter::All)
        return book.receipts;
    const ReceiptState wanted = filter == StateFilter::Used     ? ReceiptState::Used
                                : filter == StateFilter::Voided ? ReceiptState::Voided
                                                                : ReceiptState::Cancelled;
    QList<QJsonObject> out;
    for (const QJsonObject &r : book.receipts) {
        if (receiptState(r) == wanted)
            out.append(r);
    }
    return out;
}

QList<std::pair<QString, Money>> fundBreakdownLines(const QJsonObject &receipt, Fund fund)
{
    QList<std::pair<QString, Money>> lines;
    for (const QJsonValue &v : receipt.value(QLatin1StringView("fee_breakdown")).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject line = v.toObject();
        const QString type = fieldText(line, QLatin1StringView("type"));
        // The line's type code decides its fund. An amount that cannot be read is still listed, as
        // 0; a missing breakdown gives no lines.
        if (fundOfFeeCode(type) == fund)
            lines.append({type, Money::fromJson(line.value(QLatin1StringView("amount")))});
    }
    return lines;
}

// Tries the plain name first, then the embedded student objects, then the id. A "student" field
// that is not an object is passed over here.
QString receiptStudentName(const QJsonObject &receipt)
{
    const QString flat = fieldText(receipt, QLatin1StringView("student_name")).trimmed();
    if (!flat.isEmpty())
        return flat;
    for (QLatin1StringView key :
         {QLatin1StringView("student"), QLatin1StringView("student_snapshot")}) {
        const QJsonValue v = receipt.value(key);
        if (!v.isObject())
            continue;
        const QString name = receiptStudentDisplayName(v.toObject());
        if (!name.isEmpty())
            return name;
    }
    const QString id = fieldText(receipt, QLatin1StringView("student_id"));
    if (!id.isEmpty())
        return QStringLiteral("Student #") + id;
    return QStringLiteral("Student Name Not Available");
}

// Looks up the receipt's bank id in the list, comparing ids as text. The first match decides, even
// when it has no name; a bank not in the list shows as N/A, never as its bare id.
QString receiptBankName(const QJsonObject &receipt, const QJsonArray &banks)
{
    const QString bank = fieldText(receipt, QLatin1StringView("bank"));
    if (bank.isEmpty())
        return QStringLiteral("N/A");
    for (const QJsonValue &v : banks) {
        const QJsonObject b = v.toObject();
        if (fieldText(b, QLatin1StringView("id")) == bank) {
            const QString name = fieldText(b, QLatin1StringView("name"));
            return name.isEmpty() ? QStringLiteral("N/A") : name;
        }
    }
    return QStringLiteral("N/A");
}

QString paymentMethodText(const QJsonObject &receipt)
{
    const QString method = fieldText(receipt, QLatin1StringView("payment_method"));
    if (method.isEmpty())
        return QStringLiteral("N/A");
    const QString upper = method.toUpper();
    // Known methods are matched in any case. The second needs its own line because the general
    // rule below would lose the capital in the middle of the word.
    if (upper == u"BANK_TRANSFER")
        return QStringLiteral("Bank Transfer");
    if (upper == u"ECOCASH")
        return QStringLiteral("EcoCash");
    // Other codes become words with a capital each: "MOBILE_MONEY" gives "Mobile Money". Two
    // underscores in a row leave an empty word, which is skipped but keeps its space.
    QStringList words = QString(method).replace(u'_', u' ').split(u' ');
    for (QString &w : words) {
        if (!w.isEmpty())
            w = w.left(1).toUpper() + w.mid(1).toLower();
    }
    return words.join(u' ');
}

// Lays out the sheet as a title, the receipts under their column heads, and a summary, with empty
// rows between the parts. The summary uses the book's stored counts, so it is filled even when no
// receipts are loaded.
QList<QStringList> receiptBookCsvRows(const ReceiptBook &book, const QJsonArray &banks)
{
    const QString na = QStringLiteral("N/A");
    QList<QStringList> rows;
    rows.append({QStringLiteral("Receipt Book #%1").arg(book.number),
                 book.firstReceiptNumber + QStringLiteral(" to ") + book.lastReceiptNumber});
    rows.append(QStringList());
    rows.append({QStringLiteral("Receipt #"), QStringLiteral("Date"), QStringLiteral("Student"),
                 QStringLiteral("Fee Type"), QStringLiteral("Amount"),
                 QStringLiteral("Payment Method"), QStringLiteral("Bank"),
                 QStringLiteral("Reference"), QStringLiteral("Status"),
                 QStringLiteral("Issued By")});
    for (const QJsonObject &r : book.receipts) {
        QString student = fieldText(r, QLatin1StringView("student_name"));
        // The "student" field may hold plain text, which receiptStudentName does not use, so it is
        // tried first. That function comes last because it always gives some text.
        if (student.isEmpty())
            student = fieldText(r, QLatin1StringView("student"));
        if (student.isEmpty())
            student = receiptStudentName(r);
        rows.append(
            {firstFieldText(r, {QLatin1StringView("receipt_number")}, na),
             firstFieldText(r, {QLatin1StringView("date_paid")}, na), student,
             firstFieldText(
                 r, {QLatin1StringView("fee_type_name"), QLatin1StringView("receipt_type")}, na),
             receiptAmount(r).toPlainText(),
             firstFieldText(r, {QLatin1StringView("payment_method")}, na),
             receiptBankName(r, banks),
             firstFieldText(r, {QLatin1StringView("bank_reference")}, na),
             firstFieldText(r, {QLatin1StringView("status")}, QStringLiteral("Used")),
             firstFieldText(
                 r, {QLatin1StringView("created_by_name"), QLatin1StringView("clerk_name")}, na)});
    }
    rows.append(QStringList());
    rows.append({QStringLiteral("Summary")});
    rows.append({QStringLiteral("Total Receipts"), QString::number(book.receiptCount)});
    rows.append({QStringLiteral("Used"), QString::number(book.usedCount)});
    rows.append({QStringLiteral("Voided"), QString::number(book.voidedCount)});
    rows.append({QStringLiteral("Cancelled"), QString::number(book.cancelledCount)});
    rows.append(QStringList());
    // The book's total holds this fund's share of used receipts only, while the Amount column also
    // lists voided and cancelled ones, so the column need not add up to it.
    rows.append({QStringLiteral("Total Amount"), book.total.toPlainText()});
    return rows;
}

// The local time down to the second keeps exports of the same book made at different times apart.
QString receiptBookCsvFileName(const ReceiptBook &book, const QDateTime &now)
{
    return safeFileName(QStringLiteral("receipt_book_%1_%2")
                            .arg(book.number)
                            .arg(now.toLocalTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))),
                        QStringLiteral("csv"));
}

} // namespace korvane
