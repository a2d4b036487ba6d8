// Exchange rates and receipts taken in another currency on the real server: who records a
// rate, the rate in force on a day, the refusals naming their field, a day's rate replaced
// only when asked, an import row by row, and a ZiG receipt settling a dollar invoice.
#include "server_process.h"

#include <QDate>
#include <QTest>

using namespace korvane::test;

namespace {
// Counts backwards: day(3) is three days ago, day(0) today, and a negative number lies ahead, so
// day(-1) is tomorrow.
QString day(int back)
{
    return QDate::currentDate().addDays(-back).toString(Qt::ISODate);
}
// The rate travels as text, so its digits reach the server as written. The code sent is ZWG,
// though the server's messages call the currency ZiG.
QJsonObject zigRate(const QString &date, const QString &rate)
{
    return {{"date", date}, {"currency", "ZWG"}, {"rate", rate}, {"source", "RBZ interbank"}};
}
} // namespace

// All tests share one server, so recorded rates pile up and the declared order of the slots
// matters. rateRefusals needs no rate on or before day(8), which holds only until the next test
// records day(12). The last test leaves today's rate at 27.15, while the receipt tests before it
// send 27.12. A new test that records a rate must pick a day that does not disturb the others, or
// put the old rate back.
class TstServerExchangeRates : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void schoolCurrencies();
    void rateInForceOnADay();
    void onlyManagersRecordRates();
    void rateRefusals_data();
    void rateRefusals();
    void aDaysRateIsReplacedOnlyWhenAsked();
    void importKeepsEachGoodRow();
    void zigReceiptSettlesADollarInvoice();
    void receiptRefusals_data();
    void receiptRefusals();
    void batchCarriesTheTender();
    void aPaymentSentAgainAfterTheRateIsCorrected();

private:
    // Takes only the names logged in by initTestCase: for another name, operator[] would add an
    // empty pointer, and there would be no client to return.
    ApiClient &as(const QString &who) { return *m_clients[who]; }
    qint64 newStudent();
    QJsonObject zigReceipt(qint64 student, const QString &usd, const QString &zig,
                           const QString &rate);

    ServerProcess m_server;
    std::map<QString, std::unique_ptr<ApiClient>> m_clients;
};

// Leaves the state the other tests build on: three logins, ZWG accepted beside the school's
// dollars, and two rates. 26.90 is in force from day(3) to day(1), and 27.12 today.
void TstServerExchangeRates::initTestCase()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    for (const QString who : {"admin", "bursar", "clerk"}) {
        m_clients[who] = std::make_unique<ApiClient>(m_server.baseUrl());
        QVERIFY(
            m_clients[who]->login(who, ServerProcess::defaultDemoPassword()).contains("access"));
    }
    // Has to come before the rates, since a rate in a currency the school does not accept is
    // refused.
    QCOMPARE(
        as("admin")
            .put("/api/school-settings/",
                 QJsonObject{{"name", "Greenfield"}, {"accepted_currencies", QJsonArray{"ZWG"}}})
            .status,
        200);
    QCOMPARE(as("bursar").post("/api/exchange-rates/", zigRate(day(3), "26.90")).status, 201);
    QCOMPARE(as("bursar").post("/api/exchange-rates/", zigRate(day(0), "27.12")).status, 201);
}

// Gives each caller a student without receipts or invoices, so that balances and receipt counts
// are not mixed between tests. The id is 0 if the answer carries none.
qint64 TstServerExchangeRates::newStudent()
{
    return as("clerk")
        .post("/api/students/", QJsonObject{{"surname", "Moyo"}, {"name", "Tari"}, {"grade", "3"}})
        .object()
        .value("id")
        .toInteger();
}

// The caller keeps the three figures in agreement, dollars times rate being the tender: 40.00 x
// 27.12 = 1084.80. No date_paid is sent, and the receipt is then held to today's rate; a test for
// another day adds the date itself.
QJsonObject TstServerExchangeRates::zigReceipt(qint64 student, const QString &usd,
                                               const QString &zig, const QString &rate)
{
    return {{"student", student},        {"amount", usd},     {"payment_method", "cash"},
            {"receipt_type", "TUITION"}, {"currency", "ZWG"}, {"tendered_amount", zig},
            {"exchange_rate", rate}};
}

void TstServerExchangeRates::schoolCurrencies()
{
    const QJsonObject s = as("clerk").get("/api/school-settings/").object();
    QCOMPARE(s.value("currency").toString(), QStringLiteral("USD"));
    QCOMPARE(s.value("accepted_currencies").toArray(), (QJsonArray{"ZWG"}));
    // Puts status and message into one string, "400 currency: ...", so that a single startsWith
    // checks both.
    const auto refused = [this](const QJsonObject &body) {
        const ApiReply r = as("admin").put("/api/school-settings/", body);
        return QString::number(r.status) + u' ' + r.object().value("detail").toString();
    };
    QVERIFY(refused({{"currency", "ZWG"}}).startsWith(QLatin1String("400 currency:")));
    QVERIFY(refused({{"accepted_currencies", QJsonArray{"zig"}}})
                .startsWith(QLatin1String("400 accepted_currencies:")));
    // The clerk can read the settings but not write them. The body is one that would empty the
    // list, so the check below would notice if it had been saved.
    QCOMPARE(as("clerk")
                 .put("/api/school-settings/", QJsonObject{{"accepted_currencies", QJsonArray{}}})
                 .status,
             403);
    // Nothing refused was kept.
    QCOMPARE(as("clerk").get("/api/school-settings/").object().value("accepted_currencies"),
             QJsonValue(QJsonArray{"ZWG"}));
}

// Two kinds of lookup are compared: "current" reaches back to the latest rate on or before the day
// asked for, while the list with date_from and date_to holds only rates dated inside the window.
void TstServerExchangeRates::rateInForceOnADay()
{
    const auto current = [this](const QString &date) {
        return as("clerk").get("/api/exchange-rates/current/?currency=ZWG&date=" + date);
    };
    QCOMPARE(current(day(0)).object().value("rate").toString(), QStringLiteral("27.12"));
    // The days between two recorded rates take the earlier one, and say which day it was.
    const QJsonObject between = current(day(1)).object();
    QCOMPARE(between.value("rate").toString(), QStringLiteral("26.90"));
    QCOMPARE(between.value("date").toString(), day(3));
    QCOMPARE(between.value("source").toString(), QStringLiteral("RBZ interbank"));
    // Nothing has been recorded that far back, so there is no earlier rate to fall back on, and
    // the later ones must not be used.
    const ApiReply none = current(day(30));
    QCOMPARE(none.status, 404);
    QCOMPARE(none.object().value("detail").toString(),
             QStringLiteral("No rate of ZiG is recorded on or before %1.").arg(day(30)));

    const QJsonArray list =
        as("clerk").get("/api/exchange-rates/?currency=ZWG").object().value("results").toArray();
    QVERIFY(list.size() >= 2);
    QCOMPARE(list.first().toObject().value("date").toString(), day(0)); // newest first
    QVERIFY(!list.first().toObject().value("created_by_name").toString().isEmpty());
    const QJsonArray window =
        as("clerk")
            .get("/api/exchange-rates/?currency=ZWG&date_from=" + day(5) + "&date_to=" + day(2))
            .object()
            .value("results")
            .toArray();
    // The window runs from five to two days ago and holds only the rate of day(3); today's lies
    // outside it.
    QCOMPARE(window.size(), 1);
}

// The same rate is sent by the clerk, alone and as an import, and then by the admin. The admin's
// 201 shows that the body was good and that the clerk's attempts stored nothing, since a rate
// already recorded would answer 200.
void TstServerExchangeRates::onlyManagersRecordRates()
{
    QCOMPARE(as("clerk").post("/api/exchange-rates/", zigRate(day(7), "26.00")).status, 403);
    QCOMPARE(as("clerk")
                 .post("/api/exchange-rates/import/",
                       QJsonObject{{"rates", QJsonArray{zigRate(day(7), "26.00")}}})
                 .status,
             403);
    QCOMPARE(as("admin").post("/api/exchange-rates/", zigRate(day(7), "26.00")).status, 201);
}

void TstServerExchangeRates::rateRefusals_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("field");
    // Every row starts from a body that would be accepted and spoils one field, so the refusal can
    // only be about that field.
    const QJsonObject good = zigRate(day(8), "26.50");
    auto with = [good](const char *key, const QJsonValue &v) {
        QJsonObject o = good;
        o.insert(key, v);
        return o;
    };
    QTest::newRow("zero") << with("rate", "0") << "rate";
    QTest::newRow("negative") << with("rate", "-26.5") << "rate";
    QTest::newRow("junk") << with("rate", "about 27") << "rate";
    QTest::newRow("seven places") << with("rate", "26.1234567") << "rate";
    // The key stays in the body with a null value. In receiptRefusals_data a null means something
    // else: there the key is taken out.
    QTest::newRow("missing rate") << with("rate", QJsonValue()) << "rate";
    QTest::newRow("not accepted") << with("currency", "ZAR") << "currency";
    QTest::newRow("dollars per dollar") << with("currency", "USD") << "currency";
    // Well formed, but February has no 30th day, so the calendar has to be checked and not just
    // the pattern.
    QTest::newRow("bad date") << with("date", "2027-02-30") << "date";
    QTest::newRow("a day to come") << with("date", day(-1)) << "date";
    // Blanks alone do not count as a source.
    QTest::newRow("no source") << with("source", "  ") << "source";
}

void TstServerExchangeRates::rateRefusals()
{
    QFETCH(QJsonObject, body);
    QFETCH(QString, field);
    const ApiReply r = as("bursar").post("/api/exchange-rates/", body);
    QCOMPARE(r.status, 400);
    QVERIFY2(r.object().value("detail").toString().startsWith(field + ": "), r.body.constData());
    // Had the refused rate been stored, it would be in force on its own day. The 404 also needs
    // every earlier day to be empty, so this test must run before rates of day(12) and beyond are
    // recorded.
    QCOMPARE(as("bursar").get("/api/exchange-rates/current/?currency=ZWG&date=" + day(8)).status,
             404);
}

// Four answers to one day's rate: 201 when it is new, 200 when the same figure comes again, 409
// when the figure differs, and 200 when it differs but "replace" is set.
void TstServerExchangeRates::aDaysRateIsReplacedOnlyWhenAsked()
{
    QCOMPARE(as("bursar").post("/api/exchange-rates/", zigRate(day(12), "26.40")).status, 201);
    // The same rate again (a retry) is what is recorded.
    QCOMPARE(as("bursar").post("/api/exchange-rates/", zigRate(day(12), "26.40")).status, 200);
    const ApiReply clash = as("bursar").post("/api/exchange-rates/", zigRate(day(12), "26.45"));
    QCOMPARE(clash.status, 409);
    // The message quotes the rate on record, not the one just offered.
    QVERIFY(clash.object().value("detail").toString().contains("26.40"));
    QJsonObject replace = zigRate(day(12), "26.45");
    replace.insert("replace", true);
    const ApiReply replaced = as("bursar").post("/api/exchange-rates/", replace);
    QCOMPARE(replaced.status, 200);
    QCOMPARE(replaced.object().value("rate").toString(), QStringLiteral("26.45"));
    // A replacement takes the place of the old rate: the day still lists one entry, not two.
    QCOMPARE(
        as("clerk")
            .get("/api/exchange-rates/?currency=ZWG&date_from=" + day(12) + "&date_to=" + day(12))
            .object()
            .value("results")
            .toArray()
            .size(),
        1);
}

void TstServerExchangeRates::importKeepsEachGoodRow()
{
    // Rows are numbered from 0. Rows 0 and 2 are new, row 1 has a zero rate, row 3 clashes with
    // the 26.90 of day(3), row 4 repeats row 2 and counts as unchanged, and row 5 is not an
    // object. That gives 2 created, 1 unchanged and 3 refused, and a bad row does not hold up the
    // good ones after it.
    const QJsonArray rows{zigRate(day(20), "26.10"), zigRate(day(21), "0"),
                          zigRate(day(19), "26.12"), zigRate(day(3), "26.95"),
                          zigRate(day(19), "26.12"), QJsonValue("junk")};
    const ApiReply r =
        as("bursar").post("/api/exchange-rates/import/", QJsonObject{{"rates", rows}});
    QCOMPARE(r.status, 200);
    const QJsonObject o = r.object();
    QCOMPARE(o.value("created").toInt(), 2);
    QCOMPARE(o.value("replaced").toInt(), 0);
    QCOMPARE(o.value("unchanged").toInt(), 1);
    const QJsonArray refused = o.value("refused").toArray();
    QCOMPARE(refused.size(), 3);
    QCOMPARE(refused.at(0).toObject().value("row").toInt(), 1);
    QVERIFY(refused.at(0).toObject().value("detail").toString().startsWith("rate: "));
    QCOMPARE(refused.at(1).toObject().value("row").toInt(), 3); // day 3 has another rate
    QCOMPARE(refused.at(2).toObject().value("row").toInt(), 5);
    QCOMPARE(as("clerk")
                 .get("/api/exchange-rates/current/?currency=ZWG&date=" + day(3))
                 .object()
                 .value("rate")
                 .toString(),
             QStringLiteral("26.90"));

    // Here "replace" stands once beside the list of rates, not inside a row as it does for a
    // single rate.
    const ApiReply again = as("bursar").post(
        "/api/exchange-rates/import/",
        QJsonObject{{"rates", QJsonArray{zigRate(day(3), "26.95")}}, {"replace", true}});
    QCOMPARE(again.object().value("replaced").toInt(), 1);
    // The 409 proves that 26.95 is now on record: had 26.90 still been there, the same figure
    // would have answered 200.
    QCOMPARE(as("bursar").post("/api/exchange-rates/", zigRate(day(3), "26.90")).status, 409);
    QJsonObject back = zigRate(day(3), "26.90");
    back.insert("replace", true);
    // Puts 26.90 back, because batchCarriesTheTender pays at that rate for day(2).
    QCOMPARE(as("bursar").post("/api/exchange-rates/", back).status, 200);
}

// An invoice of 1 x 100.00 is paid by 60.00 in dollars and 40.00 tendered in ZiG. The invoice is
// settled in dollars, so the dollar amounts have to add up to 100.00 whatever was handed over.
void TstServerExchangeRates::zigReceiptSettlesADollarInvoice()
{
    const qint64 student = newStudent();
    const QString today = day(0);
    const ApiReply inv = as("bursar").post(
        "/api/invoices/generate/",
        QJsonObject{{"generation_mode", "INDIVIDUAL"},
                    {"student_id", student},
                    {"invoice_date", today},
                    {"due_date", day(-30)},
                    {"line_items",
                     QJsonArray{QJsonObject{
                         {"description", "Tuition"}, {"quantity", 1}, {"unit_price", "100.00"}}}}});
    const qint64 invoice =
        inv.object().value("invoices").toArray().first().toObject().value("id").toInteger();
    QVERIFY(invoice > 0);
    // No currency, tender or rate is sent: such a receipt is taken as dollars.
    QCOMPARE(as("clerk")
                 .post("/api/receipts/", QJsonObject{{"student", student},
                                                     {"amount", "60.00"},
                                                     {"payment_method", "cash"},
                                                     {"receipt_type", "TUITION"}})
                 .status,
             201);
    // $40.00 at 27.12 is ZiG 1,084.80.
    const ApiReply zig =
        as("clerk").post("/api/receipts/", zigReceipt(student, "40.00", "1084.80", "27.12"));
    QCOMPARE(zig.status, 201);
    const QJsonObject r = zig.object();
    QCOMPARE(r.value("currency").toString(), QStringLiteral("ZWG"));
    QCOMPARE(r.value("tendered_amount").toString(), QStringLiteral("1084.80"));
    QCOMPARE(r.value("exchange_rate").toString(), QStringLiteral("27.12"));
    QCOMPARE(r.value("amount").toDouble(), 40.0);
    QCOMPARE(r.value("payment_method").toString(), QStringLiteral("cash"));
    // Reads the receipt again by its id, so the tender is known to be stored and not merely echoed
    // in the answer to the post.
    const QJsonObject read =
        as("clerk")
            .get("/api/receipts/" + QString::number(r.value("id").toInteger()) + "/")
            .object();
    QCOMPARE(read.value("tendered_amount").toString(), QStringLiteral("1084.80"));

    const QJsonObject i =
        as("clerk").get("/api/invoices/" + QString::number(invoice) + "/").object();
    QCOMPARE(i.value("status").toString(), QStringLiteral("PAID"));
    // Going through a variant and a string reads the balance whether it is sent as a number or as
    // text.
    QCOMPARE(i.value("balance").toVariant().toString().toDouble(), 0.0);

    // A dollar receipt answers in dollars.
    const QJsonArray mine =
        as("clerk").get("/api/receipts/?student=" + QString::number(student)).array();
    QCOMPARE(mine.size(), 2);
    for (const QJsonValue &v : mine) {
        const QJsonObject o = v.toObject();
        // Picks out the 60.00 receipt: its tender equals its amount, and its rate is null rather
        // than 1.
        if (o.value("currency").toString() == QLatin1String("USD")) {
            QCOMPARE(o.value("tendered_amount").toString(), QStringLiteral("60.00"));
            QVERIFY(o.value("exchange_rate").isNull());
        }
    }
}

// "change" is laid over a good ZiG receipt of US$40.00, a null value removing the key. "detail" is
// the start of the expected message, so a short one such as "currency: " fixes only the field.
void TstServerExchangeRates::receiptRefusals_data()
{
    QTest::addColumn<QJsonObject>("change");
    QTest::addColumn<QString>("detail");
    QTest::newRow("currency not accepted")
        << QJsonObject{{"currency", "ZAR"}} << "currency: The school does not accept ZAR.";
    QTest::newRow("not a code") << QJsonObject{{"currency", "zig"}} << "currency: ";
    QTest::newRow("rate missing") << QJsonObject{{"exchange_rate", QJsonValue()}}
                                  << "exchange_rate: ";
    QTest::newRow("rate zero") << QJsonObject{{"exchange_rate", "0"}} << "exchange_rate: ";
    QTest::newRow("tender missing")
        << QJsonObject{{"tendered_amount", QJsonValue()}} << "tendered_amount: ";
    // 1000.00 / 27.12 = 36.873..., which rounds to the US$36.87 in the message.
    QTest::newRow("tender and dollars disagree")
        << QJsonObject{{"tendered_amount", "1000.00"}}
        << "tendered_amount: ZiG 1,000.00 at 27.12 is US$36.87, not the amount US$40.00.";
    // Agreeing with itself, but not the rate recorded: never a rate the client worked out.
    QTest::newRow("another rate than recorded")
        << QJsonObject{{"tendered_amount", "1080.00"}, {"exchange_rate", "27.00"}}
        << "exchange_rate: The rate for " + day(0) + " is 27.12.";
    // Older than any rate these tests record, the oldest being day(20).
    QTest::newRow("no rate recorded that far back")
        << QJsonObject{{"date_paid", day(40)}}
        << "exchange_rate: No rate of ZiG is recorded on or before " + day(40) + ".";
    // The tender is taken out and the rate of 27.12 stays, so the rate alone is at fault: dollars
    // take none.
    QTest::newRow("dollars with a rate")
        << QJsonObject{{"currency", "USD"}, {"tendered_amount", QJsonValue()}} << "exchange_rate: ";
    // With currency and rate both gone the receipt counts as dollars, but it still tenders 1084.80
    // against an amount of 40.00.
    QTest::newRow("dollars tendering another figure")
        << QJsonObject{{"currency", QJsonValue()}, {"exchange_rate", QJsonValue()}}
        << "tendered_amount: ";
}

void TstServerExchangeRates::receiptRefusals()
{
    QFETCH(QJsonObject, change);
    QFETCH(QString, detail);
    // Made on the first row and shared by the rest. That works because no row may store a receipt,
    // which the count of 0 at the end checks after each one.
    static const qint64 student = newStudent();
    QJsonObject body = zigReceipt(student, "40.00", "1084.80", "27.12");
    // Lays the row's change over the good body: a null removes the key, and another value replaces
    // it or is added, as date_paid is.
    for (auto it = change.begin(); it != change.end(); ++it) {
        if (it.value().isNull())
            body.remove(it.key());
        else
            body.insert(it.key(), it.value());
    }
    const ApiReply r = as("clerk").post("/api/receipts/", body);
    QCOMPARE(r.status, 400);
    QVERIFY2(r.object().value("detail").toString().startsWith(detail), r.body.constData());
    QCOMPARE(as("clerk").get("/api/receipts/?student=" + QString::number(student)).array().size(),
             0);
}

void TstServerExchangeRates::batchCarriesTheTender()
{
    const qint64 student = newStudent();
    // 10.00 x 26.90 = 269.00, which matches the rate in force on day(2).
    QJsonObject earlier = zigReceipt(student, "10.00", "269.00", "26.90");
    earlier.insert("date_paid", day(2)); // the rate recorded three days ago is in force
    // The second receipt tenders 271.20 at 26.90, which is US$10.08 and not 10.00. Its rate is not
    // today's either, yet the error names the tender, so that disagreement is reported first.
    const QJsonArray batch{
        QJsonObject{{"temp_id", "a"}, {"data", earlier}},
        QJsonObject{{"temp_id", "b"}, {"data", zigReceipt(student, "10.00", "271.20", "26.90")}}};
    const QJsonObject o = as("clerk").post("/api/receipts/batch/", batch).object();
    // The refused receipt does not undo the good one, and the results keep the order of the batch,
    // each holding either a "receipt" or an "error".
    QCOMPARE(o.value("created").toInt(), 1);
    QCOMPARE(o.value("refused").toInt(), 1);
    const QJsonArray results = o.value("results").toArray();
    QCOMPARE(results.at(0).toObject().value("receipt").toObject().value("exchange_rate"),
             QJsonValue("26.90"));
    QVERIFY(results.at(1).toObject().value("error").toString().startsWith("tendered_amount: "));
    // Sent again, the stored one is answered, not taken twice.
    const QJsonObject again = as("clerk").post("/api/receipts/batch/", batch).object();
    QCOMPARE(again.value("already_present").toInt(), 1);
}

// A payment whose answer was lost is sent again after the bursar corrected the day's rate: it
// is the payment stored, not a new one refused; a new one at the old rate is refused.
void TstServerExchangeRates::aPaymentSentAgainAfterTheRateIsCorrected()
{
    const qint64 student = newStudent();
    QJsonObject body = zigReceipt(student, "10.00", "271.20", "27.12");
    // The reference marks this as one payment: sending it again finds the stored receipt, even
    // though its rate is no longer the one in force.
    body.insert("client_ref", "zig-sent-twice");
    const ApiReply first = as("clerk").post("/api/receipts/", body);
    QCOMPARE(first.status, 201);
    // Today's rate stays at 27.15 from here on, so a test that pays at 27.12 has to run before
    // this one.
    QJsonObject corrected = zigRate(day(0), "27.15");
    corrected.insert("replace", true);
    QCOMPARE(as("bursar").post("/api/exchange-rates/", corrected).status, 200);

    const ApiReply again = as("clerk").post("/api/receipts/", body);
    // 200 and not 201: nothing new was stored, and the answer carries the first receipt's id and
    // its old rate.
    QCOMPARE(again.status, 200);
    QCOMPARE(again.object().value("id"), first.object().value("id"));
    QCOMPARE(again.object().value("exchange_rate").toString(), QStringLiteral("27.12"));
    // Only the reference changes, so the refusal that follows shows that the body counts as a new
    // payment and is held to the corrected rate.
    body.insert("client_ref", "zig-new");
    const ApiReply late = as("clerk").post("/api/receipts/", body);
    QCOMPARE(late.status, 400);
    QCOMPARE(late.object().value("detail").toString(),
             QStringLiteral("exchange_rate: The rate for %1 is 27.15.").arg(day(0)));
}

QTEST_GUILESS_MAIN(TstServerExchangeRates)
#include "tst_server_exchange_rates.moc"
