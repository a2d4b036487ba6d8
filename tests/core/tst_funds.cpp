/*
 * Checks how school money is assigned to the three funds and told apart as bank or cash. It starts
 * with the codes and keys, goes on to finding funds in a code or a free name, and then to
 * splitting a receipt among funds. For the split, a structured breakdown counts first, then one
 * written in the notes, then the fee type name or receipt type. Most tests are pairs, where a
 * _data slot fills a table and the slot of the same name runs once per row. Funds travel through
 * those tables as plain integers or key strings.
 */
#include "core/funds.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace korvane;

namespace {

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class TestFunds : public QObject {
    Q_OBJECT
private slots:
    void codesAndFundsInOrder();
    void fundOfFeeCode_data();
    void fundOfFeeCode();
    void fundsNamed_data();
    void fundsNamed();
    void shares_data();
    void shares();
    void breakdownNotes_data();
    void breakdownNotes();
    void bankMoney_data();
    void bankMoney();
};

// The order is part of what is checked: codes, keys and names are compared as lists, so a
// reordered allFunds fails here.
void TestFunds::codesAndFundsInOrder()
{
    QCOMPARE(feeTypeCodes(), (QStringList{"TUITION", "LEVY", "SPECIAL_LEVY", "GPF"}));
    QCOMPARE(feeCodeLabel(u"SPECIAL_LEVY"), QStringLiteral("SPECIAL LEVY"));
    QStringList keys, codes, names;
    for (Fund f : allFunds) {
        keys << fundKey(f);
        codes << fundCode(f);
        names << fundName(f);
        // Turning a fund into its key and back must give the same fund.
        QCOMPARE(fundFromKey(fundKey(f)), std::optional(f));
    }
    QCOMPARE(keys, (QStringList{"sff", "sdc", "gpf"}));
    QCOMPARE(codes, (QStringList{"SFF", "SDC", "GPF"}));
    QCOMPARE(names, (QStringList{"School Fees Fund", "School Development Committee",
                                 "General Purpose Fund"}));
    // "SSF" is accepted as another spelling for the school fees fund, though fundKey() never
    // produces it.
    QCOMPARE(fundFromKey(u"SSF"), std::optional(Fund::SchoolFees));
    // "all" is not a fund, so callers must handle the empty optional.
    QCOMPARE(fundFromKey(u"all"), std::nullopt);
}

void TestFunds::fundOfFeeCode_data()
{
    QTest::addColumn<QString>("code");
    // The enum is stored as int so that -1 can stand for no fund.
    QTest::addColumn<int>("fund"); // -1: none
    QTest::newRow("tuition") << "TUITION" << int(Fund::SchoolFees);
    QTest::newRow("levy lower case") << "levy" << int(Fund::SchoolFees);
    QTest::newRow("special levy") << "SPECIAL_LEVY" << int(Fund::Sdc);
    QTest::newRow("gpf padded") << " gpf " << int(Fund::Gpf);
    // Case and outer blanks are forgiven, but the underscore is required here, unlike in
    // fundsNamedIn(), which accepts both spellings.
    QTest::newRow("special levy with blank is not a code") << "SPECIAL LEVY" << -1;
    QTest::newRow("combined") << "COMBINED" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestFunds::fundOfFeeCode()
{
    QFETCH(QString, code);
    QFETCH(int, fund);
    // The namespace is needed: inside this class the plain name finds the test slot, which hides
    // the library function.
    const auto f = korvane::fundOfFeeCode(code);
    QCOMPARE(f ? int(*f) : -1, fund);
}

// The expected lists follow the order in which the text names the funds, not the order of
// allFunds.
void TestFunds::fundsNamed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("funds");
    const int sff = int(Fund::SchoolFees), sdc = int(Fund::Sdc), gpf = int(Fund::Gpf);
    QTest::newRow("tuition") << "TUITION" << QList<int>{sff};
    QTest::newRow("levy") << "Levy" << QList<int>{sff};
    QTest::newRow("special levy underscore") << "SPECIAL_LEVY" << QList<int>{sdc};
    QTest::newRow("special levy blank") << "special levy" << QList<int>{sdc};
    QTest::newRow("sdc") << "SDC contribution" << QList<int>{sdc};
    QTest::newRow("tuition then gpf") << "TUITION, GPF" << QList<int>{sff, gpf};
    QTest::newRow("gpf then tuition") << "GPF, TUITION" << QList<int>{gpf, sff};
    // "SPECIAL_LEVY" contains "LEVY", so a simple substring search would also report school fees
    // for a special levy alone. Here sff is expected only because LEVY is named again on its own.
    QTest::newRow("special levy then levy") << "SPECIAL_LEVY, LEVY" << QList<int>{sdc, sff};
    // Four fee types give three funds, because tuition and levy share one and a fund is listed
    // once.
    QTest::newRow("all four") << "TUITION, LEVY, SPECIAL_LEVY, GPF" << QList<int>{sff, sdc, gpf};
    QTest::newRow("nothing") << "Uniform" << QList<int>{};
}

void TestFunds::fundsNamed()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, funds);
    QList<int> got;
    for (Fund f : fundsNamedIn(name))
        got << int(f);
    QCOMPARE(got, funds);
}

// Amounts are in cents. The members column is separate because a receipt can belong to a fund
// while its share there is zero.
void TestFunds::shares_data()
{
    QTest::addColumn<QJsonObject>("receipt");
    QTest::addColumn<qint64>("sff");
    QTest::addColumn<qint64>("sdc");
    QTest::addColumn<qint64>("gpf");
    QTest::addColumn<QString>("members"); // e.g. "sff,gpf"

    // Codes are matched in any case and amounts may be text: 100 gives 10000 cents for sff and
    // "20" gives 2000 for gpf.
    QTest::newRow("breakdown splits the money")
        << json(R"({"amount":120,"receipt_type":"COMBINED","fee_type_name":"TUITION, GPF",
                    "fee_breakdown":[{"type":"TUITION","amount":100},{"type":"gpf","amount":"20"}]})")
        << qint64(10000) << qint64(0) << qint64(2000) << "sff,gpf";
    // 120.50 + 29.50 = 150.00 in one fund. The shares come from the lines and are not cut to the
    // receipt amount: with the 40.00 for sdc they sum to 190.00.
    QTest::newRow("tuition and levy add up in one fund")
        << json(R"({"amount":150,"fee_breakdown":[{"type":"TUITION","amount":120.5},
                    {"type":"LEVY","amount":29.5},{"type":"SPECIAL_LEVY","amount":40}]})")
        << qint64(15000) << qint64(4000) << qint64(0) << "sff,sdc";
    // A missing or unreadable amount counts as zero and does not fall back to the 50 of the
    // receipt.
    QTest::newRow("breakdown line without amount counts 0 but belongs")
        << json(R"({"amount":50,"fee_breakdown":[{"type":"GPF"},{"type":"LEVY","amount":"x"}]})")
        << qint64(0) << qint64(0) << qint64(0) << "sff,gpf";
    // Neither the number nor the bare text is an object, so the breakdown is ignored and the whole
    // 50.00 goes to the fund in the name.
    QTest::newRow("breakdown without record lines falls back to the name")
        << json(R"({"amount":50,"fee_type_name":"GPF","fee_breakdown":[1,"TUITION"]})") << qint64(0)
        << qint64(0) << qint64(5000) << "gpf";
    QTest::newRow("notes give the split")
        << json(R"({"amount":150,"fee_type_name":"TUITION, SPECIAL_LEVY",
                    "notes":"Fee Breakdown: TUITION: $100.00; SPECIAL_LEVY: $50.00"})")
        << qint64(10000) << qint64(5000) << qint64(0) << "sff,sdc";
    QTest::newRow("notes with a blank in the code and a trailer")
        << json(
               R"({"amount":70,"notes":"Fee Breakdown: SPECIAL LEVY: $40.00; GPF: $30.00 | paid by uncle"})")
        << qint64(0) << qint64(4000) << qint64(3000) << "sdc,gpf";
    // Without a known split the full 200.00 goes to the first named fund. Counting it in both
    // would make the funds sum to more than was paid.
    QTest::newRow("several funds named without a split: once, in the first")
        << json(R"({"amount":"200","fee_type_name":"TUITION, GPF"})") << qint64(20000) << qint64(0)
        << qint64(0) << "sff";
    QTest::newRow("one fee type, amount_paid")
        << json(R"({"amount_paid":"35.25","receipt_type":"SPECIAL_LEVY"})") << qint64(0)
        << qint64(3525) << qint64(0) << "sdc";
    QTest::newRow("special levy name is not the levy")
        << json(R"({"amount":10,"fee_type_name":"SPECIAL_LEVY","receipt_type":"COMBINED"})")
        << qint64(0) << qint64(1000) << qint64(0) << "sdc";
    // Money that matches no fund has no share anywhere, so fund totals can be less than the
    // receipts total.
    QTest::newRow("no fund at all") << json(R"({"amount":10,"fee_type_name":"Uniform"})")
                                    << qint64(0) << qint64(0) << qint64(0) << "";
}

void TestFunds::shares()
{
    QFETCH(QJsonObject, receipt);
    QFETCH(qint64, sff);
    QFETCH(qint64, sdc);
    QFETCH(qint64, gpf);
    QFETCH(QString, members);
    const FundShares s = receiptFundShares(receipt);
    QCOMPARE(s.of(Fund::SchoolFees).cents(), sff);
    QCOMPARE(s.of(Fund::Sdc).cents(), sdc);
    QCOMPARE(s.of(Fund::Gpf).cents(), gpf);
    QStringList m;
    // Members are collected in the order of allFunds, so the expected strings must be written as
    // sff, sdc, gpf whatever order the receipt uses.
    for (Fund f : allFunds) {
        if (s.belongsTo(f))
            m << fundKey(f);
    }
    QCOMPARE(m.join(u','), members);
}

void TestFunds::breakdownNotes_data()
{
    QTest::addColumn<QString>("notes");
    // Amounts stay text at this stage, without the dollar sign, which is why "100.00" keeps its
    // zeros.
    QTest::addColumn<QStringList>("entries"); // name=amount
    QTest::newRow("two lines") << "Fee Breakdown: TUITION: $100.00; LEVY: $50.00"
                               << QStringList{"TUITION=100.00", "LEVY=50.00"};
    QTest::newRow("text before, trailer after")
        << "Paid at counter. Fee Breakdown: GPF: $5.00 | clerk note: late"
        << QStringList{"GPF=5.00"};
    // "TUITION 100" has no colon, "LEVY: $1: 2" has one too many, and the last semicolon leaves an
    // empty piece. Each is passed over without losing the GPF entry.
    QTest::newRow("malformed pieces skipped")
        << "Fee Breakdown: TUITION 100; LEVY: $1: 2; GPF: $3.00;" << QStringList{"GPF=3.00"};
    // Without the "Fee Breakdown:" marker nothing is read, even if the text looks like an entry.
    QTest::newRow("no marker") << "TUITION: $100.00" << QStringList{};
}

void TestFunds::breakdownNotes()
{
    QFETCH(QString, notes);
    QFETCH(QStringList, entries);
    QStringList got;
    for (const FeeBreakdownEntry &e : parseFeeBreakdownNotes(notes))
        got << e.name + u'=' + e.amount;
    QCOMPARE(got, entries);
}

// A receipt counts as bank money by its method or by naming a bank; one of the two is enough.
void TestFunds::bankMoney_data()
{
    QTest::addColumn<QJsonObject>("receipt");
    QTest::addColumn<bool>("bank");
    QTest::newRow("cash") << json(R"({"payment_method":"cash"})") << false;
    QTest::newRow("absent method") << json(R"({})") << false;
    QTest::newRow("cheque") << json(R"({"payment_method":"cheque"})") << false;
    QTest::newRow("bank transfer") << json(R"({"payment_method":"bank_transfer"})") << true;
    QTest::newRow("EcoCash any case") << json(R"({"payment_method":"EcoCash"})") << true;
    QTest::newRow("bank") << json(R"({"payment_method":"BANK"})") << true;
    // The bank field outweighs the method, and a numeric id serves as well as a name.
    QTest::newRow("cash naming a bank id") << json(R"({"payment_method":"cash","bank":7})") << true;
    QTest::newRow("cash with bank_used")
        << json(R"({"payment_method":"cash","bank_used":" CBZ "})") << true;
    // Blank, empty and null values do not name a bank, so the method alone decides.
    QTest::newRow("blank bank is no bank")
        << json(R"({"payment_method":"cash","bank":" ","bank_used":""})") << false;
    QTest::newRow("null bank") << json(R"({"payment_method":"cheque","bank":null})") << false;
}

void TestFunds::bankMoney()
{
    QFETCH(QJsonObject, receipt);
    QFETCH(bool, bank);
    QCOMPARE(countsAsBankMoney(receipt), bank);
}

// As there is no GUI application object, code under test here must not need one.
QTEST_GUILESS_MAIN(TestFunds)
#include "tst_funds.moc"
