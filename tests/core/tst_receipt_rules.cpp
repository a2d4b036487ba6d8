/*
 * Checks the rules that lead from a filled-in receipt form to the payloads sent, and from a
 * payment to the invoices it settles. formWith builds the form, and the tests derive totals,
 * payment lines, validation messages and payloads from it. Payloads are then read back through
 * paymentLinesOfPayload and paymentSummary, which holds them to the same lines as the form. The
 * balance and invoice tests work on plain JSON records and need no form. Money is mostly compared
 * in whole cents, with -1 in a table standing for no amount.
 */
#include "core/receipt_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace korvane;

namespace {

// A literal that does not parse becomes an empty object. Used as an expected value it makes the
// comparison fail, but used as input it only looks like a record without fields.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QJsonArray jsonArray(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

// "TUITION=100;LEVY=" ticks the named fee types with the typed texts.
ReceiptForm formWith(const QString &ticks, const QString &method = QStringLiteral("CASH"))
{
    ReceiptForm form;
    // The student is set by default; a test that needs none has to reset it afterwards.
    form.student = json(R"({"id":42,"surname":"Moyo","first_name":"Tendai","grade":"3"})");
    form.paymentMethod = method;
    // Skipping empty parts lets an empty string mean that nothing is ticked.
    for (const QString &tick : ticks.split(u';', Qt::SkipEmptyParts)) {
        // Each part needs its equals sign, because the code is what stands before it and the typed
        // text what follows. For TUITION= the position is 7, giving the code TUITION and an empty
        // text.
        const qsizetype eq = tick.indexOf(u'=');
        // The pointer leads into the form itself, so the two assignments below change the form
        // that is returned. The assert catches a mistyped code in a test table in builds where
        // asserts are enabled.
        FeeAmountEntry *fee = form.fee(tick.left(eq));
        Q_ASSERT(fee);
        fee->selected = true;
        fee->amountText = tick.mid(eq + 1);
    }
    return form;
}

// Fixed in UTC so that date_paid has the same text in whatever time zone the tests run.
const QDateTime kPaidAt(QDate(2024, 3, 5), QTime(12, 30), Qt::UTC);

} // namespace

class TestReceiptRules : public QObject {
    Q_OBJECT
private slots:
    void typedAmounts_data();
    void typedAmounts();
    void totalsAndLines();
    void validation_data();
    void validation();
    void combinedPayload();
    void combinedPayloadOneLine();
    void separatePayloads();
    void bankOnlyForBankMethods();
    void queuedPayloadKeepsTheSplit();
    void summaryOfWhatWasSaved_data();
    void summaryOfWhatWasSaved();
    void saveLabel_data();
    void saveLabel();
    void overpayment_data();
    void overpayment();
    void openInvoices_data();
    void openInvoices();
    void settlement_data();
    void settlement();
};

void TestReceiptRules::typedAmounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("cents"); // -1: not an amount
    // Blank text is a valid amount of zero, not a refusal; validation deals with it later through
    // the total.
    QTest::newRow("blank is 0") << "  " << qint64(0);
    QTest::newRow("whole") << "100" << qint64(10000);
    QTest::newRow("thousands separator") << "1,000" << qint64(100000);
    // Surrounding blanks and correct thousands groups are accepted, so this reads as 12345.67.
    QTest::newRow("separator and cents") << " 12,345.67 " << qint64(1234567);
    QTest::newRow("dollar sign") << "$50" << qint64(5000);
    // A comma has to be followed by a full group of three digits. Dropping it without that check
    // would read 1,00 as 100.
    QTest::newRow("bad grouping") << "1,00" << qint64(-1);
    QTest::newRow("letters") << "12a" << qint64(-1);
    QTest::newRow("two dots") << "1.2.3" << qint64(-1);
}

void TestReceiptRules::typedAmounts()
{
    QFETCH(QString, text);
    QFETCH(qint64, cents);
    const auto amount = readTypedAmount(text);
    // An absent value is mapped to -1, so the table cannot tell a refusal from a real amount of
    // minus one cent.
    QCOMPARE(amount ? amount->cents() : -1, cents);
}

void TestReceiptRules::totalsAndLines()
{
    // "1,000" reads alike in the total, the lines and the summary; ticked 0 makes no line.
    const ReceiptForm form = formWith(QStringLiteral("TUITION=1,000;LEVY=0;GPF=25.50"));
    // 1000.00 + 0 + 25.50 = 1025.50, or 102550 cents.
    QCOMPARE(receiptTotal(form), Money::fromCents(102550));
    // This counts ticks and not amounts, so LEVY with 0 is included although it makes no line
    // below.
    QCOMPARE(selectedFeeCount(form), 3);
    const QList<PaymentLine> lines = paymentLines(form);
    QCOMPARE(lines, (QList<PaymentLine>{{"TUITION", Money::fromCents(100000)},
                                        {"GPF", Money::fromCents(2550)}}));
    QCOMPARE(sumOfLines(lines), receiptTotal(form));
}

void TestReceiptRules::validation_data()
{
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<bool>("withStudent");
    QTest::addColumn<bool>("bankChosen");
    QTest::addColumn<int>("banksLoaded");
    QTest::addColumn<QString>("message"); // empty: valid

    // Nothing is ticked either, so the row also fixes the order: the missing student is reported
    // before the missing fee type.
    QTest::newRow("no student comes first")
        << ""
        << "CASH"
        << "" << false << false << 0 << "Please select a student first";
    QTest::newRow("no fee type") << ""
                                 << "CASH"
                                 << "" << true << false << 0
                                 << "Please select at least one fee type";
    // The empty text reads as 0, so the form passes the check of each amount and stops at the
    // total.
    QTest::newRow("ticked but empty")
        << "TUITION="
        << "CASH"
        << "" << true << false << 0 << "Please enter payment amounts greater than $0";
    // The valid 100 for TUITION does not rescue the form. The message shows the code with a space
    // in place of the underscore.
    QTest::newRow("not a number is refused, not counted as 0")
        << "TUITION=100;SPECIAL_LEVY=ten"
        << "CASH"
        << "" << true << false << 0 << "Enter a valid amount for SPECIAL LEVY";
    QTest::newRow("a fraction of a cent is refused, not rounded")
        << "TUITION=12.345"
        << "CASH"
        << "" << true << false << 0 << "The amount for TUITION can have at most two decimal places";
    // The total would be 80, so a check of the total alone would let this through.
    QTest::newRow("negative is refused even when the total is positive")
        << "TUITION=100;LEVY=-20"
        << "CASH"
        << "" << true << false << 0 << "The amount for LEVY cannot be negative";
    // A zero is accepted as long as another amount brings the total above zero.
    QTest::newRow("zero next to an amount is fine") << "TUITION=100;LEVY=0"
                                                    << "CASH"
                                                    << "" << true << false << 0 << "";
    QTest::newRow("bank transfer without reference")
        << "GPF=5"
        << "BANK_TRANSFER"
        << "" << true << true << 2 << "Enter transaction reference";
    // Both the reference and the bank are missing here, and the reference is the one reported.
    QTest::newRow("ecocash reference checked before the bank")
        << "GPF=5"
        << "ECOCASH"
        << "" << true << false << 2 << "Enter transaction reference";
    // The reference is tested for being empty without trimming, so a single space passes.
    QTest::newRow("a blank counts as a reference") << "GPF=5"
                                                   << "ECOCASH"
                                                   << " " << true << true << 1 << "";
    // The bank is demanded because three are loaded and none is chosen. The next row has no banks
    // loaded, and there the same gap is accepted.
    QTest::newRow("bank needed when banks exist") << "GPF=5"
                                                  << "BANK_TRANSFER"
                                                  << "TX1" << true << false << 3 << "Select a bank";
    QTest::newRow("no banks configured: saved without one") << "GPF=5"
                                                            << "ECOCASH"
                                                            << "TX1" << true << false << 0 << "";
    // A cheque needs neither reference nor bank, even when banks are loaded.
    QTest::newRow("cheque asks for nothing more") << "TUITION=10"
                                                  << "CHEQUE"
                                                  << "" << true << false << 3 << "";
}

void TestReceiptRules::validation()
{
    QFETCH(QString, ticks);
    QFETCH(QString, method);
    QFETCH(QString, reference);
    QFETCH(bool, withStudent);
    QFETCH(bool, bankChosen);
    QFETCH(int, banksLoaded);
    QFETCH(QString, message);
    ReceiptForm form = formWith(ticks, method);
    if (!withStudent)
        form.student.reset();
    // Set for every row, including methods that do not ask for a reference; validation has to
    // ignore it there.
    form.reference = reference;
    if (bankChosen)
        form.bankId = QStringLiteral("7");
    form.banksLoaded = banksLoaded;
    // A valid form returns no message, which becomes the empty string that the table uses for
    // valid.
    QCOMPARE(validateReceiptForm(form).value_or(QString()), message);
}

void TestReceiptRules::combinedPayload()
{
    const ReceiptForm form = formWith(QStringLiteral("TUITION=100;LEVY=50"));
    const QList<QJsonObject> p = receiptPayloads(form, kPaidAt, QStringLiteral("ref-1"));
    QCOMPARE(p.size(), 1);
    // The whole object is compared, so a key added, dropped or renamed in the payload fails here.
    // The receipt number and the bank are present as null, the method is in lower case, and the
    // amount of 150 is the sum of the breakdown.
    const QJsonObject expected = json(R"({
        "receipt_number": null, "amount": 150, "student": 42, "receipt_type": "COMBINED",
        "fee_type_name": "TUITION, LEVY", "payment_method": "cash", "bank_reference": "",
        "bank": null, "date_paid": "2024-03-05T12:30:00.000Z",
        "fee_breakdown": [{"type": "TUITION", "amount": 100}, {"type": "LEVY", "amount": 50}],
        "notes": "Fee Breakdown: TUITION: $100.00; LEVY: $50.00", "client_ref": "ref-1"})");
    QCOMPARE(p.front(), expected);
    // What the page counts as saved for a combined receipt is its split, not one "COMBINED" line.
    QCOMPARE(paymentLinesOfPayload(p.front()), paymentLines(form));
}

void TestReceiptRules::combinedPayloadOneLine()
{
    // One line is a receipt of its fee type, whether or not separate receipts were asked for,
    // so the copy sent, the one kept offline and the one queued all say the same.
    for (const bool separate : {false, true}) {
        // Two types are ticked, but the blank GPF makes no line, so the form counts as having one.
        // The choice between combined and separate must follow the lines and not the ticks.
        ReceiptForm form = formWith(QStringLiteral("TUITION=1,000;GPF="));
        form.separateReceipts = separate;
        const QList<QJsonObject> all = receiptPayloads(form, kPaidAt, QStringLiteral("r"));
        QCOMPARE(all.size(), 1);
        const QJsonObject &p = all.front();
        QVERIFY(!p.contains(QLatin1StringView("notes")));
        QVERIFY(!p.contains(QLatin1StringView("fee_breakdown")));
        // The typed 1,000 has to arrive as the number 1000, without its separator.
        QCOMPARE(p.value(QLatin1StringView("amount")).toDouble(), 1000.0);
        QCOMPARE(p.value(QLatin1StringView("receipt_type")).toString(), QStringLiteral("TUITION"));
        QCOMPARE(p.value(QLatin1StringView("fee_type_name")).toString(), QStringLiteral("TUITION"));
        // The queued copy must not turn back into a combined receipt.
        QCOMPARE(queuedReceiptPayload(p, *form.student)
                     .value(QLatin1StringView("receipt_type"))
                     .toString(),
                 QStringLiteral("TUITION"));
    }
}

void TestReceiptRules::separatePayloads()
{
    // GPF is ticked first and LEVY is left blank, to test both the order of the payloads and the
    // skipping of types without an amount.
    ReceiptForm form =
        formWith(QStringLiteral("GPF=5;TUITION=100.25;LEVY="), QStringLiteral("ECOCASH"));
    form.separateReceipts = true;
    form.reference = QStringLiteral("MP240305");
    const QList<QJsonObject> p = receiptPayloads(form, kPaidAt, QStringLiteral("base"));
    // Three ticks give two payloads, since LEVY has no amount. The suffix on client_ref follows
    // the position in this list, so TUITION gets _0 and GPF gets _1.
    QCOMPARE(p.size(), 2);
    // Fixed fee type order, not the order of ticking; each its own client reference.
    QCOMPARE(p[0], json(R"({"receipt_number":null,"amount":100.25,"student":42,
        "receipt_type":"TUITION","fee_type_name":"TUITION","payment_method":"ecocash",
        "bank_reference":"MP240305","bank":null,"date_paid":"2024-03-05T12:30:00.000Z",
        "client_ref":"base_0"})"));
    QCOMPARE(p[1].value(QLatin1StringView("receipt_type")).toString(), QStringLiteral("GPF"));
    QCOMPARE(p[1].value(QLatin1StringView("client_ref")).toString(), QStringLiteral("base_1"));
    QVERIFY(!p[1].contains(QLatin1StringView("fee_breakdown")));
    QVERIFY(!p[1].contains(QLatin1StringView("notes")));
    // With no breakdown in the payload, it reads back as a single line of its own type and amount.
    QCOMPARE(paymentLinesOfPayload(p[0]),
             (QList<PaymentLine>{{QStringLiteral("TUITION"), Money::fromCents(10025)}}));
}

void TestReceiptRules::summaryOfWhatWasSaved_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<bool>("separate");
    QTest::addColumn<QList<int>>("saved"); // the payloads the server took
    QTest::addColumn<QString>("expected"); // "CODE=cents;..."
    QTest::addColumn<qint64>("total");
    // One payload is accepted, yet the summary shows two lines taken from its breakdown: 100.00 +
    // 50.50 = 150.50.
    QTest::newRow("one combined receipt lists its split")
        << QStringLiteral("TUITION=100;LEVY=50.50") << false << QList<int>{0}
        << QStringLiteral("TUITION=10000;LEVY=5050") << qint64(15050);
    QTest::newRow("separate receipts add up")
        << QStringLiteral("TUITION=100;GPF=5") << true << QList<int>{0, 1}
        << QStringLiteral("TUITION=10000;GPF=500") << qint64(10500);
    // Payload 1 is GPF because TUITION comes first, so the summary leaves out the 100.00 that was
    // not saved.
    QTest::newRow("only the receipts saved count")
        << QStringLiteral("TUITION=100;GPF=5") << true << QList<int>{1} << QStringLiteral("GPF=500")
        << qint64(500);
    // No accepted payload gives no lines and a total of zero, even though the form itself has 100.
    QTest::newRow("nothing saved")
        << QStringLiteral("TUITION=100") << false << QList<int>{} << QString() << qint64(0);
}

void TestReceiptRules::summaryOfWhatWasSaved()
{
    QFETCH(QString, lines);
    QFETCH(bool, separate);
    QFETCH(QList<int>, saved);
    QFETCH(QString, expected);
    QFETCH(qint64, total);
    ReceiptForm form = formWith(lines);
    form.separateReceipts = separate;
    const QList<QJsonObject> payloads = receiptPayloads(form, kPaidAt, QStringLiteral("r"));
    QList<QJsonObject> accepted;
    // The indexes must exist in the payload list, so a combined row can name nothing but 0.
    for (const int i : saved)
        accepted << payloads.at(i);
    // The summary is built from the accepted payloads and never sees the form, so amounts that
    // were typed but not saved cannot slip in.
    const PaymentSummary summary = paymentSummary(accepted);
    QStringList shown;
    for (const PaymentLine &l : summary.lines)
        shown << l.type + QLatin1Char('=') + QString::number(l.amount.cents());
    QCOMPARE(shown.join(QLatin1Char(';')), expected);
    QCOMPARE(summary.total.cents(), total);
}

void TestReceiptRules::bankOnlyForBankMethods()
{
    ReceiptForm form = formWith(QStringLiteral("TUITION=10"), QStringLiteral("BANK_TRANSFER"));
    form.bankId = QStringLiteral("3");
    form.reference = QStringLiteral("TX9");
    QJsonObject p = receiptPayloads(form, kPaidAt, QStringLiteral("r")).front();
    // The bank id is sent as the text held in the form, not converted to a number.
    QCOMPARE(p.value(QLatin1StringView("bank")).toString(), QStringLiteral("3"));
    QCOMPARE(p.value(QLatin1StringView("payment_method")).toString(),
             QStringLiteral("bank_transfer"));
    // A bank and reference left over from an earlier method choice never reach a cash receipt.
    form.paymentMethod = QStringLiteral("CASH");
    p = receiptPayloads(form, kPaidAt, QStringLiteral("r")).front();
    // An absent key would read as undefined and fail this check, so the payload has to carry bank
    // as an explicit null.
    QVERIFY(p.value(QLatin1StringView("bank")).isNull());
    QCOMPARE(p.value(QLatin1StringView("bank_reference")).toString(), QString());
}

void TestReceiptRules::queuedPayloadKeepsTheSplit()
{
    const ReceiptForm form = formWith(QStringLiteral("TUITION=100;SPECIAL_LEVY=40"));
    const QJsonObject online = receiptPayloads(form, kPaidAt, QStringLiteral("q")).front();
    // The student is dereferenced here, so a form has to have one before its receipt can be
    // queued.
    const QJsonObject queued = queuedReceiptPayload(online, *form.student);
    // The full record travels with the receipt, which lets receiptStudentName show a name when
    // student is a bare id.
    QCOMPARE(queued.value(QLatin1StringView("student_snapshot")).toObject(), *form.student);
    // Removing the snapshot must leave exactly the payload sent online, so queuing adds this one
    // key and changes nothing else.
    QJsonObject withoutSnapshot = queued;
    withoutSnapshot.remove(QLatin1StringView("student_snapshot"));
    QCOMPARE(withoutSnapshot, online);
    QCOMPARE(queued.value(QLatin1StringView("receipt_type")).toString(),
             QStringLiteral("COMBINED"));
}

void TestReceiptRules::saveLabel_data()
{
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<bool>("separate");
    QTest::addColumn<QString>("label");
    QTest::newRow("combined") << "TUITION=1;LEVY=2" << false << "Save Receipt";
    QTest::newRow("separate two") << "TUITION=1;LEVY=2" << true << "Save 2 Receipts";
    // The number appears from two receipts upwards; a single one keeps the plain label even when
    // separate receipts are chosen.
    QTest::newRow("separate one") << "TUITION=1" << true << "Save Receipt";
    // The label counts ticked types like selectedFeeCount, so the blank and the zero are included.
    QTest::newRow("empty amount still counts")
        << "TUITION=1;LEVY=;GPF=0" << true << "Save 3 Receipts";
}

void TestReceiptRules::saveLabel()
{
    QFETCH(QString, ticks);
    QFETCH(bool, separate);
    QFETCH(QString, label);
    ReceiptForm form = formWith(ticks);
    form.separateReceipts = separate;
    QCOMPARE(saveButtonLabel(form), label);
}

void TestReceiptRules::overpayment_data()
{
    QTest::addColumn<QJsonValue>("balance"); // the record's `outstanding_balance`
    QTest::addColumn<QString>("paid");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("credit"); // empty: no question
    // Paying exactly what is owed leaves no credit, so there is no question.
    QTest::newRow("the whole invoice") << QJsonValue(410) << "410"
                                       << "Owes $410.00"
                                       << "";
    QTest::newRow("less than owed") << QJsonValue("410.00") << "100"
                                    << "Owes $410.00"
                                    << "";
    // 820 paid against 410 owed leaves 410 in credit.
    QTest::newRow("paid twice over") << QJsonValue(410) << "820"
                                     << "Owes $410.00"
                                     << "$410.00";
    // 100.51 - 100.50 leaves 0.01, so a single cent is enough to raise the question.
    QTest::newRow("a cent over") << QJsonValue(100.5) << "100.51"
                                 << "Owes $100.50"
                                 << "$0.01";
    QTest::newRow("nothing owed") << QJsonValue(0) << "410"
                                  << "Nothing owed"
                                  << "$410.00";
    // A negative balance is credit: the 50 already there and the payment of 100 make 150.
    QTest::newRow("credit grows by the payment") << QJsonValue("-50") << "100"
                                                 << "In credit $50.00"
                                                 << "$150.00";
    // Without a known balance there is nothing to compare the payment with, so no question is
    // asked however large it is.
    QTest::newRow("balance not known") << QJsonValue() << "999"
                                       << "Balance not known"
                                       << "";
    QTest::newRow("unreadable balance") << QJsonValue("n/a") << "999"
                                        << "Balance not known"
                                        << "";
}

void TestReceiptRules::overpayment()
{
    QFETCH(QJsonValue, balance);
    QFETCH(QString, paid);
    QFETCH(QString, text);
    QFETCH(QString, credit);
    QJsonObject student{{"id", 42}};
    // A default QJsonValue is null and not undefined, so the row without a known balance does put
    // a null into the record.
    if (!balance.isUndefined())
        student.insert("outstanding_balance", balance);
    const std::optional<Money> owed = studentOwed(student);
    QCOMPARE(studentBalanceText(owed), text);
    // The typed amount is dereferenced directly, so each value in the paid column has to be
    // readable.
    const std::optional<Money> left = creditLeftByPayment(owed, *Money::parse(paid));
    QCOMPARE(left ? left->display() : QString(), credit);
    // The question exists only when the payment leaves credit; the amount in its text is the one
    // compared above.
    if (left)
        QCOMPARE(overpaymentQuestion(*left),
                 QStringLiteral("This leaves the student %1 in credit. Take it?").arg(credit));
}

void TestReceiptRules::openInvoices_data()
{
    QTest::addColumn<QJsonObject>("invoice");
    QTest::addColumn<bool>("open");
    QTest::addColumn<qint64>("owed"); // -1: states no total
    // 200 less the 150 already paid leaves 50.00.
    QTest::newRow("pending") << json(R"({"status":"PENDING","total_amount":200,"paid_amount":150})")
                             << true << qint64(5000);
    // An invoice without a status counts as open, and amount stands in when total_amount is
    // missing.
    QTest::newRow("absent status, amount only")
        << json(R"({"amount":"80"})") << true << qint64(8000);
    QTest::newRow("total_amount before amount")
        << json(R"({"status":"unpaid","total_amount":"300","amount":100})") << true
        << qint64(30000);
    QTest::newRow("overdue") << json(R"({"status":"OVERDUE","total_amount":10})") << true
                             << qint64(1000);
    QTest::newRow("part-paid")
        << json(R"({"status":"PARTIAL","total_amount":410,"paid_amount":200})") << true
        << qint64(21000);
    // The amount owed is worked out without regard to status, so a paid invoice still reports
    // 10.00. Callers have to ask invoiceIsOpen as well.
    QTest::newRow("paid") << json(R"({"status":"paid","total_amount":10})") << false
                          << qint64(1000);
    QTest::newRow("void") << json(R"({"status":"VOID","total_amount":10})") << false
                          << qint64(1000);
    // Such an invoice is open but gives no amount, which is different from owing nothing.
    QTest::newRow("neither total")
        << json(R"({"status":"PENDING","paid_amount":5})") << true << qint64(-1);
}

void TestReceiptRules::openInvoices()
{
    QFETCH(QJsonObject, invoice);
    QFETCH(bool, open);
    QFETCH(qint64, owed);
    QCOMPARE(invoiceIsOpen(invoice), open);
    const auto o = invoiceOwed(invoice);
    QCOMPARE(o ? o->cents() : -1, owed);
}

void TestReceiptRules::settlement_data()
{
    QTest::addColumn<QJsonArray>("invoices");
    QTest::addColumn<qint64>("payment");
    QTest::addColumn<QString>("applied"); // "id=cents[*]" in order, * when fully paid
    QTest::addColumn<qint64>("unapplied");

    // The two differ in id and due date alone, and the older one stands second, so input order
    // would give the wrong answer.
    const QJsonArray twoEqual = jsonArray(R"([
        {"id":1,"status":"PENDING","total_amount":100,"due_date":"2024-02-01"},
        {"id":2,"status":"PENDING","total_amount":100,"due_date":"2024-01-01"}])");
    QTest::newRow("one payment marks one of two equal invoices, the older")
        << twoEqual << qint64(10000) << "2=10000*" << qint64(0);
    // One cent short: the money is applied to invoice 2, but without the star that stands for
    // fully paid.
    QTest::newRow("a partial payment marks nothing")
        << twoEqual << qint64(9999) << "2=9999" << qint64(0);
    // 250.00 covers both invoices of 100.00 and leaves 50.00 unapplied.
    QTest::newRow("enough for both")
        << twoEqual << qint64(25000) << "2=10000*,1=10000*" << qint64(5000);

    // 50.00 is still owed on 200 after 150 paid, so a payment of 50.00 closes it.
    QTest::newRow("what was already paid is owed no more")
        << jsonArray(R"([{"id":7,"status":"PENDING","amount":200,"paid_amount":150}])")
        << qint64(5000) << "7=5000*" << qint64(0);
    QTest::newRow("49.99 leaves it open")
        << jsonArray(R"([{"id":7,"status":"PENDING","amount":200,"paid_amount":150}])")
        << qint64(4999) << "7=4999" << qint64(0);

    // Invoices a and b share a due date, and a was issued four days earlier. The payment of 60.00
    // is used up as 30 + 20 + 10, with the undated u last. Invoice n has the earliest date but
    // states no total, so it is passed over.
    QTest::newRow(
        "issue date breaks a due-date tie; undated last; paid, void and totalless skipped")
        << jsonArray(R"([
            {"id":"u","status":"UNPAID","total_amount":"10"},
            {"id":"p","status":"PAID","total_amount":5,"due_date":"2023-01-01"},
            {"id":"v","status":"void","total_amount":5,"due_date":"2023-01-01"},
            {"id":"n","status":"OVERDUE","due_date":"2023-01-01"},
            {"id":"b","status":"OVERDUE","total_amount":20,"due_date":"2024-01-10","invoice_date":"2023-12-05"},
            {"id":"a","total_amount":30,"due_date":"2024-01-10","invoice_date":"2023-12-01"}])")
        << qint64(6000) << "a=3000*,b=2000*,u=1000*" << qint64(0);
    // Compared as text, 10 would come before 9. Invoice 9 takes its full 50.00, and the remaining
    // 10.00 goes towards the 40.00 still owed on 10.
    QTest::newRow("same dates: the smaller id first, by number")
        << jsonArray(R"([
            {"id":10,"status":"PARTIAL","total_amount":50,"paid_amount":10,"due_date":"2024-01-10","invoice_date":"2023-12-01"},
            {"id":9,"status":"PENDING","total_amount":50,"due_date":"2024-01-10","invoice_date":"2023-12-01"}])")
        << qint64(6000) << "9=5000*,10=1000" << qint64(0);
    // Without an id there is no invoice to report back, so the whole payment goes to invoice 3.
    QTest::newRow("no id cannot be marked and takes nothing")
        << jsonArray(R"([{"status":"PENDING","total_amount":10},{"id":3,"total_amount":10}])")
        << qint64(1000) << "3=1000*" << qint64(0);
    // A zero payment gives no entries at all, not entries with zero applied.
    QTest::newRow("nothing paid settles nothing") << twoEqual << qint64(0) << "" << qint64(0);
    // With nothing to settle, the full 5.00 comes back as unapplied, so no money disappears from
    // the plan.
    QTest::newRow("no open invoice keeps the payment unapplied")
        << jsonArray(R"([{"id":1,"status":"PAID","total_amount":10}])") << qint64(500) << ""
        << qint64(500);
}

void TestReceiptRules::settlement()
{
    QFETCH(QJsonArray, invoices);
    QFETCH(qint64, payment);
    QFETCH(QString, applied);
    QFETCH(qint64, unapplied);
    const SettlementPlan plan = planInvoiceSettlement(invoices, Money::fromCents(payment));
    // The settlements are flattened into one string, so a single comparison covers ids, amounts,
    // order and the fully paid mark.
    QStringList got;
    QStringList paid;
    for (const InvoiceSettlement &s : plan.settlements) {
        got << s.invoiceId + u'=' + QString::number(s.applied.cents()) +
                   (s.fullyPaid ? QStringLiteral("*") : QString());
        if (s.fullyPaid)
            paid << s.invoiceId;
    }
    QCOMPARE(got.join(u','), applied);
    QCOMPARE(plan.unapplied.cents(), unapplied);
    // The list of invoices to mark must hold exactly the fully paid ones, in settlement order; one
    // that was paid in part must not appear.
    QCOMPARE(plan.invoicesToMarkPaid(), paid);
}

QTEST_GUILESS_MAIN(TestReceiptRules)
#include "tst_receipt_rules.moc"
