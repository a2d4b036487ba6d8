/*
 * Checks what the API client puts on the wire and what it makes of the answers, using the scripted
 * server inside an OfflineFixture. Most tests are table-driven: a _data slot adds rows holding a
 * Call and the expected request, and the slot of the same name runs the call and compares. The
 * json() overloads turn differing result types into one QJsonValue, so a single slot can serve
 * many operations. An answer has to be queued, or a drop armed, before the call, because waitFor
 * returns only once the operation is over. The last tests cover path encoding and the cache, using
 * the fixture's own clock and connectivity state.
 */
#include "tst_offline_fixture.h"

#include "store/receipt_client.h"

#include <QTest>

#include <functional>

using namespace korvane;
using namespace korvane::test;

namespace {

// Runs one operation to its end and gives its yield as JSON: a value, null for nothing, or for
// operations that pass failures on {"error", "status"}.
using Call = std::function<QJsonValue(OfflineFixture &)>;

// A success gives the bare value and a failure gives an object with three keys. Tests read a
// failure through toObject(), which is empty for a list, so a call that wrongly succeeds also
// lacks "error" and "unreachable".
template <typename T> QJsonValue json(const ApiResult<T> &r)
{
    if (!r.ok())
        return QJsonObject{
            {"error", r.error}, {"status", r.status}, {"unreachable", r.unreachable}};
    if constexpr (std::is_same_v<T, bool>)
        return *r.value;
    else
        return *r.value;
}

// An empty optional becomes JSON null, which stays distinct from an empty object when compared
// directly. After toObject() the two look alike.
QJsonValue json(const std::optional<QJsonObject> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Two different dates, so a start and an end passed in the wrong order show up in the query. At
// namespace scope, the row lambdas can use them without capturing them.
const QDate may1(2024, 5, 1);
const QDate may31(2024, 5, 31);

// Gives the query as sorted "key=value" strings, so tests don't depend on the order in which
// parameters were added. For example, start_date=2024-05-01&end_date=2024-05-31 gives the end_date
// item first. Expected lists in the rows must be written in that sorted order.
QStringList sortedQuery(const QUrlQuery &q)
{
    QStringList items;
    // FullyDecoded removes percent-escapes, so the rows can hold plain text. A key sent twice
    // would appear twice and fail the comparison.
    for (const auto &[k, v] : q.queryItems(QUrl::FullyDecoded))
        items << k + "=" + v;
    items.sort();
    return items;
}

} // namespace

// QtTest stores row values by metatype, so types used in addColumn and QFETCH need declaring
// before the test functions that use them. The macro specialises a Qt template and therefore has
// to stand outside the namespaces.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(korvane::test::ScriptedResponse)
Q_DECLARE_METATYPE(korvane::ApiOutcome)

class TestEndpoints : public QObject {
    Q_OBJECT
private slots:
    // QtTest pairs slots by name: X_data runs first and X then runs once per row it added.
    // Renaming one without the other breaks the pairing.
    void listReads_data();
    void listReads();
    void depositReadsPassFailuresOn_data();
    void depositReadsPassFailuresOn();
    void objectReads_data();
    void objectReads();
    void writesPassFailuresOn_data();
    void writesPassFailuresOn();
    void deletes_data();
    void deletes();
    void outcomesAreNamed_data();
    void outcomesAreNamed();
    void probeOutcomes_data();
    void probeOutcomes();
    void identifiersAreEncodedInPaths();
    void feeTypesAreCached();
    void aPaymentDropsTheCachedFigures();
};

void TestEndpoints::listReads_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("query");
    // The typed parameters convert lambdas to Call, literals to QString and {} to an empty list. A
    // bare lambda streamed into the row would keep its own type and not match the column.
    auto row = [](const char *name, Call call, QString path, QStringList query) {
        QTest::newRow(name) << call << path << query;
    };
    row("getStudentInvoices",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getStudentInvoices("7"))); },
        "/api/students/7/invoices/", {});
    row("getFeeTypeCategories",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getFeeTypeCategories())); },
        "/api/fee-type-categories/", {});
    // The end date is the first argument here, so may31 comes before may1 and must still arrive as
    // end_date.
    row("getInvoices both dates",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getInvoices(may31, may1))); },
        "/api/invoices/", {"end_date=2024-05-31", "start_date=2024-05-01"});
    // Leaving out the second argument must drop start_date altogether, not send it empty.
    row("getInvoices end only",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getInvoices(may31))); },
        "/api/invoices/", {"end_date=2024-05-31"});
    // Unlike getInvoices, this call takes the start date first.
    row("getMasterReceiptBook",
        [](OfflineFixture &f) {
            return json(QCoro::waitFor(f.api->getMasterReceiptBook(may1, may31)));
        },
        "/api/reports/master-receipt-book/", {"end_date=2024-05-31", "start_date=2024-05-01"});
    row("getCashbook",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getCashbook(may31))); },
        "/api/cashbook/", {"end_date=2024-05-31"});
    row("getOutstandingBalances",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getOutstandingBalances())); },
        "/api/reports/outstanding-balances/", {});
    row("getExpenseCategories",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getExpenseCategories())); },
        "/api/expense-categories/", {});
}

// Runs the same call five times on one fixture: a good list, a 500, a 403, an object in place of a
// list, and a dropped connection. This works only while these reads go to the server each time; a
// cached first answer would hide the failures that follow.
void TestEndpoints::listReads()
{
    QFETCH(Call, call);
    QFETCH(QString, path);
    QFETCH(QStringList, query);
    OfflineFixture f;
    const QJsonArray answer{QJsonObject{{"id", 1}, {"name", "x"}}};
    f.server.enqueue(ScriptedResponse::json(200, answer));
    QCOMPARE(call(f), QJsonValue(answer));
    // Exactly one request: a good answer must not cause a repeat or a second lookup.
    QCOMPARE(f.server.requests().size(), 1);
    QCOMPARE(f.server.requests().first().method, QByteArray("GET"));
    QCOMPARE(f.server.requests().first().path, path);
    QCOMPARE(sortedQuery(f.server.requests().first().query), query);

    // Failures are told apart from an empty list, and from each other.
    f.server.enqueue(ScriptedResponse::json(500, QJsonObject{{"detail", "boom"}}));
    QJsonObject failed = call(f).toObject();
    QCOMPARE(failed.value("error"), QJsonValue("boom"));
    // A 500 counts as unreachable, yet the server's "detail" text still comes through as the
    // error.
    QCOMPARE(failed.value("unreachable"), QJsonValue(true));
    f.server.enqueue(ScriptedResponse::json(403, QJsonObject{{"detail", "Not yours"}}));
    failed = call(f).toObject();
    QCOMPARE(failed.value("status"), QJsonValue(403));
    QCOMPARE(failed.value("unreachable"), QJsonValue(false));
    // An answer of the wrong kind is a failure too, but not one to retry.
    f.server.enqueue(ScriptedResponse::json(200, QJsonObject{{"id", 1}}));
    failed = call(f).toObject();
    QVERIFY(failed.contains("error"));
    QCOMPARE(failed.value("unreachable"), QJsonValue(false));
    f.dropNextRequest();
    QCOMPARE(call(f).toObject().value("unreachable"), QJsonValue(true));
}

// Uses the same columns as listReads_data, but the rows feed a test that also sends an empty list.
void TestEndpoints::depositReadsPassFailuresOn_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("query");
    auto row = [](const char *name, Call call, QString path, QStringList query) {
        QTest::newRow(name) << call << path << query;
    };
    row("getUnmatchedReceipts",
        [](OfflineFixture &f) {
            return json(QCoro::waitFor(f.api->getUnmatchedReceipts("3", may1)));
        },
        "/api/receipts/unmatched/", {"bank=3", "date=2024-05-01"});
    // With both arguments left out, the query must be empty, without blank bank or date items.
    row("getUnmatchedReceipts without filters",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getUnmatchedReceipts())); },
        "/api/receipts/unmatched/", {});
    row("getBankDeposits",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getBankDeposits(may1, may31))); },
        "/api/bank-deposits/", {"end_date=2024-05-31", "start_date=2024-05-01"});
    row("getDepositReceipts",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getDepositReceipts("3"))); },
        "/api/bank-deposits/3/receipts/", {});
}

// An empty list is a value; a list that could not be read is a failure, never an empty list.
void TestEndpoints::depositReadsPassFailuresOn()
{
    QFETCH(Call, call);
    QFETCH(QString, path);
    QFETCH(QStringList, query);
    OfflineFixture f;
    const QJsonArray answer{QJsonObject{{"id", 1}}};
    f.server.enqueue(ScriptedResponse::json(200, answer));
    QCOMPARE(call(f), QJsonValue(answer));
    QCOMPARE(f.server.requests().first().method, QByteArray("GET"));
    QCOMPARE(f.server.requests().first().path, path);
    QCOMPARE(sortedQuery(f.server.requests().first().query), query);
    // The empty array must come back as an array. An error object or null in its place would fail
    // this comparison.
    f.server.enqueue(ScriptedResponse::json(200, QJsonArray()));
    QCOMPARE(call(f), QJsonValue(QJsonArray()));

    f.server.enqueue(ScriptedResponse::json(403, QJsonObject{{"detail", "Not allowed"}}));
    const QJsonObject refused = call(f).toObject();
    QCOMPARE(refused.value("error").toString(), QStringLiteral("Not allowed"));
    QCOMPARE(refused.value("status").toInt(), 403);
    // One bare object is not taken as a list of one: the wrong kind of answer must carry an error.
    f.server.enqueue(ScriptedResponse::json(200, QJsonObject{{"id", 1}}));
    QVERIFY(call(f).toObject().contains("error"));
    f.dropNextRequest();
    QCOMPARE(call(f).toObject().value("unreachable").toBool(), true);
}

void TestEndpoints::objectReads_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("query");
    auto row = [](const char *name, Call call, QString path, QStringList query) {
        QTest::newRow(name) << call << path << query;
    };
    row("getStudentReport",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getStudentReport("7"))); },
        "/api/students/7/report/", {});
    row("getInvoice",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getInvoice("5"))); },
        "/api/invoices/5/", {});
    // The two date parameters are named date_from and date_to here, while the list reads above use
    // start_date and end_date.
    row("getTrialBalance",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getTrialBalance(may1, may31))); },
        "/api/reports/trial-balance/", {"date_from=2024-05-01", "date_to=2024-05-31"});
    row("getCashFlow from only",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getCashFlow(may1))); },
        "/api/reports/cash-flow/", {"date_from=2024-05-01"});
    // A null start date leaves date_from out of the query. format=json is expected although the
    // caller never passes it.
    row("getAnnexures",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getAnnexures({}, may31))); },
        "/api/reports/annexures/", {"date_to=2024-05-31", "format=json"});
    row("getClerkDashboard",
        [](OfflineFixture &f) { return json(QCoro::waitFor(f.api->getClerkDashboard())); },
        "/api/dashboard/clerk/", {});
}

void TestEndpoints::objectReads()
{
    QFETCH(Call, call);
    QFETCH(QString, path);
    QFETCH(QStringList, query);
    OfflineFixture f;
    // "total" marks a good answer; the failure steps below look for its absence.
    const QJsonObject answer{{"total", 12.5}};
    f.server.enqueue(ScriptedResponse::json(200, answer));
    QCOMPARE(call(f), QJsonValue(answer));
    QCOMPARE(f.server.requests().first().path, path);
    QCOMPARE(sortedQuery(f.server.requests().first().query), query);
    // A read that keeps its answer would otherwise return the first total again, and the queued
    // 500 would never be asked for.
    f.api->clearCache();
    f.server.enqueue(ScriptedResponse::json(500, QJsonObject{}));
    // Checks only that the old figure is gone. The error object and a null both pass, so the exact
    // shape of the failure is not pinned here.
    QVERIFY(!call(f).toObject().contains("total"));
    f.server.enqueue(ScriptedResponse::json(200, QJsonArray{}));
    QVERIFY(!call(f).toObject().contains("total"));
}

void TestEndpoints::writesPassFailuresOn_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("body");
    // The same record is both the argument and the expected body, which pins that it is sent
    // unchanged. The lambdas capture it by value because they run after this function has
    // returned.
    const QJsonObject rec{{"name", "Tuition"}, {"amount", "100.00"}};
    auto row = [](const char *name, Call call, QByteArray method, QString path, QJsonValue body) {
        QTest::newRow(name) << call << method << path << body;
    };
    row(
        "createFeeType",
        [rec](OfflineFixture &f) { return json(QCoro::waitFor(f.api->createFeeType(rec))); },
        "POST", "/api/fee-types/", rec);
    row(
        "updateFeeType",
        [rec](OfflineFixture &f) { return json(QCoro::waitFor(f.api->updateFeeType("2", rec))); },
        "PATCH", "/api/fee-types/2/", rec);
    row(
        "createFeeTypeCategory",
        [rec](OfflineFixture &f) {
            return json(QCoro::waitFor(f.api->createFeeTypeCategory(rec)));
        },
        "POST", "/api/fee-type-categories/", rec);
    row(
        "updateFeeTypeCategory",
        [rec](OfflineFixture &f) {
            return json(QCoro::waitFor(f.api->updateFeeTypeCategory("3", rec)));
        },
        "PATCH", "/api/fee-type-categories/3/", rec);
    // The three arguments split up: the identifier goes into the path, while the status and the
    // reason become the two keys of the body.
    row(
        "updateInvoiceStatus",
        [](OfflineFixture &f) {
            return json(QCoro::waitFor(f.api->updateInvoiceStatus("5", "VOID", "Billed twice")));
        },
        "PATCH", "/api/invoices/5/",
        QJsonObject{{"status", "VOID"}, {"void_reason", "Billed twice"}});
    row(
        "generateInvoices",
        [rec](OfflineFixture &f) { return json(QCoro::waitFor(f.api->generateInvoices(rec))); },
        "POST", "/api/invoices/generate/", rec);
    row(
        "createBank",
        [rec](OfflineFixture &f) { return json(QCoro::waitFor(f.api->createBank(rec))); }, "POST",
        "/api/banks/", rec);
    row(
        "updateBank",
        [rec](OfflineFixture &f) { return json(QCoro::waitFor(f.api->updateBank("4", rec))); },
        "PATCH", "/api/banks/4/", rec);
    row(
        "createBankDeposit",
        [rec](OfflineFixture &f) { return json(QCoro::waitFor(f.api->createBankDeposit(rec))); },
        "POST", "/api/bank-deposits/", rec);
    // This row goes through f.cashbook, not f.api, but its request is recorded by the same
    // scripted server.
    row(
        "createEntry",
        [rec](OfflineFixture &f) { return json(QCoro::waitFor(f.cashbook->createEntry(rec))); },
        "POST", "/api/cashbook/", rec);
    // The body here is an array, not an object. That is why the "body" column holds a QJsonValue.
    const QJsonArray batch{QJsonObject{{"temp_id", "1"}, {"data", rec}}};
    row(
        "createReceiptsBatch",
        [batch](OfflineFixture &f) {
            return json(QCoro::waitFor(f.receipts->createReceiptsBatch(batch)));
        },
        "POST", "/api/receipts/batch/", batch);
}

// Sends the same write four times, answered in turn by 201, 400, 502 and a 200 of the wrong kind.
// Error text, status and the unreachable flag are checked separately, since a caller needs them to
// choose between correcting the record and sending it again.
void TestEndpoints::writesPassFailuresOn()
{
    QFETCH(Call, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QJsonValue, body);
    OfflineFixture f;
    const QJsonObject answer{{"id", 9}, {"ok", true}};
    f.server.enqueue(ScriptedResponse::json(201, answer));
    QCOMPARE(call(f), QJsonValue(answer));
    const ScriptedRequest sent = f.server.requests().first();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.path, path);
    // Compares the whole body, so an extra or missing key fails as well as a wrong value.
    QCOMPARE(sent.json(), body);

    f.server.enqueue(ScriptedResponse::json(400, QJsonObject{{"detail", "Name already used"}}));
    const QJsonObject refused = call(f).toObject();
    QCOMPARE(refused.value("error").toString(), QStringLiteral("Name already used"));
    QCOMPARE(refused.value("status").toInt(), 400);
    QCOMPARE(refused.value("unreachable").toBool(), false);

    f.server.enqueue(ScriptedResponse::json(502, QJsonObject{}));
    const QJsonObject down = call(f).toObject();
    // The status stays readable beside the flag: 502 is both a real HTTP status and a case of
    // unreachable.
    QCOMPARE(down.value("status").toInt(), 502);
    QCOMPARE(down.value("unreachable").toBool(), true);

    // A 2xx answer without the record is a failure, but not one that sending again would mend.
    f.server.enqueue(ScriptedResponse::json(200, QJsonArray{answer}));
    const QJsonObject odd = call(f).toObject();
    QCOMPARE(odd.value("error").toString(), QStringLiteral("Unexpected answer from the server"));
    QCOMPARE(odd.value("status").toInt(), 200);
    QCOMPARE(odd.value("unreachable").toBool(), false);
}

void TestEndpoints::deletes_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("path");
    // Without a row helper the lambda is wrapped in Call by hand, so that its type matches the
    // column.
    QTest::newRow("deleteFeeTypeCategory") << Call([](OfflineFixture &f) {
        return QJsonValue(QCoro::waitFor(f.api->deleteFeeTypeCategory("3")).ok());
    }) << "/api/fee-type-categories/3/";
    QTest::newRow("deleteBank") << Call([](OfflineFixture &f) {
        return QJsonValue(QCoro::waitFor(f.api->deleteBank("4")).ok());
    }) << "/api/banks/4/";
    // Not a deletion, but it shares the test because it too answers with plain success or failure.
    QTest::newRow("matchReceiptsToDeposit") << Call([](OfflineFixture &f) {
        const auto r = QCoro::waitFor(f.api->matchReceiptsToDeposit("6", {11, 12}));
        return QJsonValue(r.ok());
    }) << "/api/bank-deposits/6/match-receipts/";
}

void TestEndpoints::deletes()
{
    QFETCH(Call, call);
    QFETCH(QString, path);
    OfflineFixture f;
    // A 204 has no body, so success has to be read from the status and not from parsed JSON.
    f.server.enqueue(ScriptedResponse::text(204, {}));
    QCOMPARE(call(f), QJsonValue(true));
    QCOMPARE(f.server.requests().first().path, path);
    // The matching row is told apart by its path. Its request body is checked, and the other rows
    // must use DELETE.
    if (path.endsWith("match-receipts/")) {
        QCOMPARE(f.server.requests().first().json(),
                 QJsonValue(QJsonObject{{"receipt_ids", QJsonArray{11, 12}}}));
    } else {
        QCOMPARE(f.server.requests().first().method, QByteArray("DELETE"));
    }
    f.server.enqueue(ScriptedResponse::json(409, QJsonObject{{"detail", "In use"}}));
    QCOMPARE(call(f), QJsonValue(false));
}

void TestEndpoints::outcomesAreNamed_data()
{
    QTest::addColumn<ScriptedResponse>("answer");
    QTest::addColumn<ApiOutcome>("outcome");
    QTest::newRow("the record") << ScriptedResponse::json(200, QJsonObject{{"id", 1}})
                                << ApiOutcome::Ok;
    QTest::newRow("2xx but a list")
        << ScriptedResponse::json(200, QJsonArray{}) << ApiOutcome::BadAnswer;
    QTest::newRow("2xx but not JSON")
        << ScriptedResponse::text(200, "<html>") << ApiOutcome::BadAnswer;
    QTest::newRow("400") << ScriptedResponse::json(400, QJsonObject{{"detail", "No"}})
                         << ApiOutcome::Refused;
    QTest::newRow("403") << ScriptedResponse::json(403, QJsonObject{}) << ApiOutcome::Refused;
    // No token to refresh: the session is refused, not the request.
    QTest::newRow("401") << ScriptedResponse::json(401, QJsonObject{}) << ApiOutcome::NoSession;
    QTest::newRow("503") << ScriptedResponse::json(503, QJsonObject{}) << ApiOutcome::Unreachable;
    QTest::newRow("connection closed") << ScriptedResponse::close() << ApiOutcome::Unreachable;
}

// Whether to keep the work, show the server's reason or distrust the answer is read from the
// outcome alone.
void TestEndpoints::outcomesAreNamed()
{
    QFETCH(ScriptedResponse, answer);
    QFETCH(ApiOutcome, outcome);
    OfflineFixture f;
    // A handler gives the same answer to any number of requests, so the read and the delete below
    // can share it without counting requests.
    f.server.setHandler([answer](const ScriptedRequest &) { return answer; });
    const ApiResult<QJsonObject> read = QCoro::waitFor(f.api->getInvoice(QStringLiteral("1")));
    QCOMPARE(read.outcome(), outcome);
    QCOMPARE(read.ok(), outcome == ApiOutcome::Ok);
    const ApiResult<bool> deleted = QCoro::waitFor(f.api->deleteBank(QStringLiteral("1")));
    // A delete needs no record back, so a 2xx body that the read distrusts is fine here: 200 with
    // "<html>" is BadAnswer for getInvoice but Ok for deleteBank. Other outcomes must be the same
    // for both.
    QCOMPARE(deleted.outcome(), outcome == ApiOutcome::BadAnswer ? ApiOutcome::Ok : outcome);
}

void TestEndpoints::probeOutcomes_data()
{
    QTest::addColumn<ScriptedResponse>("answer");
    QTest::addColumn<ApiOutcome>("outcome");
    // The body is an empty list, which an object read would call BadAnswer. The probe accepts it.
    QTest::newRow("an answer") << ScriptedResponse::json(200, QJsonArray{}) << ApiOutcome::Ok;
    // The server is there, whatever it thinks of the token.
    QTest::newRow("401") << ScriptedResponse::json(401, QJsonObject{}) << ApiOutcome::Ok;
    // For the probe a 404 means unreachable, unlike the 400 and 403 of ordinary requests, which
    // are Refused.
    QTest::newRow("not found: no server of ours")
        << ScriptedResponse::json(404, QJsonObject{}) << ApiOutcome::Unreachable;
    QTest::newRow("connection closed") << ScriptedResponse::close() << ApiOutcome::Unreachable;
}

void TestEndpoints::probeOutcomes()
{
    QFETCH(ScriptedResponse, answer);
    QFETCH(ApiOutcome, outcome);
    OfflineFixture f;
    f.server.setHandler([answer](const ScriptedRequest &) { return answer; });
    const ApiResult<bool> probe = QCoro::waitFor(f.api->probeServer());
    QCOMPARE(probe.outcome(), outcome);
    // The probe also sets the shared connectivity state: after a 401 the client is online, after a
    // 404 it is offline.
    QCOMPARE(f.connectivity->isOnline(), outcome == ApiOutcome::Ok);
}

void TestEndpoints::identifiersAreEncodedInPaths()
{
    OfflineFixture f;
    f.server.enqueue(ScriptedResponse::text(204, {}));
    QVERIFY(QCoro::waitFor(f.api->deleteBank("../users/1 ?x")));
    // The raw target is compared because it still holds the escapes. Each "/" becomes %2F, the
    // space %20 and "?" %3F, so the identifier stays one path segment; unescaped, it would add
    // segments and start a query.
    QCOMPARE(f.server.requests().first().rawTarget,
             QByteArray("/api/banks/..%2Fusers%2F1%20%3Fx/"));
}

void TestEndpoints::feeTypesAreCached()
{
    OfflineFixture f;
    f.server.enqueue(ScriptedResponse::json(200, QJsonArray{QJsonObject{{"id", 1}}}));
    QCOMPARE(QCoro::waitFor(f.api->getFeeTypes())->size(), 1);
    QCOMPARE(QCoro::waitFor(f.api->getFeeTypes())->size(), 1);
    QCOMPARE(f.server.requests().size(), 1);
    // Moves the fixture's clock, not real time. The entry served at 0 seconds must have expired by
    // 301, so the next read asks again and takes the new, empty list.
    f.now = f.now.addSecs(301);
    f.server.enqueue(ScriptedResponse::json(200, QJsonArray{}));
    QCOMPARE(QCoro::waitFor(f.api->getFeeTypes())->size(), 0);
    QCOMPARE(f.server.requests().size(), 2);
}

// The dashboards' answers counted without the payment: taken or kept, it drops them.
void TestEndpoints::aPaymentDropsTheCachedFigures()
{
    OfflineFixture f;
    // The client works on f.api, so the cache it has to clear is the one filled and read below.
    ReceiptClient client(*f.api);
    const QJsonObject payment{{"amount", 10}, {"receipt_type", "TUITION"}, {"student", 4}};
    // One answer is enough for two payments: the online pass uses it, and the offline pass must
    // succeed without the server.
    f.server.enqueue(ScriptedResponse::json(201, QJsonObject{{"id", 1}, {"amount", 10}}));
    for (const bool online : {true, false}) {
        // Filled again on each pass, because the first payment has already dropped both entries.
        f.api->setCache(QStringLiteral("clerk_dashboard"), QJsonObject{{"today", 1}}, 120);
        f.api->setCache(QStringLiteral("bursar_dashboard"), QJsonObject{{"cash_on_hand", 1}}, 120);
        f.connectivity->setOnline(online);
        QVERIFY(QCoro::waitFor(client.createReceipt(payment)).ok());
        QVERIFY(!f.api->getCache(QStringLiteral("clerk_dashboard")));
        QVERIFY(!f.api->getCache(QStringLiteral("bursar_dashboard")));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include has to follow
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
