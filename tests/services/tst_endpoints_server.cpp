// Every operation of the request catalogue once against the real korvane-server: the paths,
// queries and bodies the client sends are the ones the server serves.

#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "server/server_process.h"
#include "store/box/local_store_service.h"
#include "store/cashbook_client.h"
#include "store/receipt_client.h"
#include "support/test_env.h"

#include "core/json_util.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QTest>

#include <functional>
#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

// Runs client operations against a live server and checks the replies. One server process serves
// the whole run; initTestCase starts it and stores the ids of a few demo records, which later
// tests put into paths and bodies. Each test function, and each row of the read table, calls
// signedIn for a new Services, a client stack built around one ApiService, and blocks on its
// coroutines with QCoro::waitFor. Reads are table-driven, while writes have functions of their
// own. Records created on the server stay there for later tests unless deleted.
struct Services {
    // Members are destroyed in reverse order of declaration: the two clients, then api, then
    // connectivity and store, and env last. Keep that order, since later members are built from
    // earlier ones.
    TestEnv env;
    MemorySecureStore secureStore;
    AppConfig config;
    std::unique_ptr<LocalStoreService> store;
    std::unique_ptr<ConnectivityService> connectivity;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<ReceiptClient> receipts;
    std::unique_ptr<CashbookClient> cashbook;

    // Builds from the bottom up: each step dereferences pointers filled by the steps before it.
    // The base URL has to be in config before ApiService is constructed from it.
    explicit Services(const QUrl &base)
    {
        config.baseUrl = base;
        store = std::make_unique<LocalStoreService>(env.documentsDir(), config.seedAccounts);
        store->init();
        connectivity = std::make_unique<ConnectivityService>(nullptr);
        api = std::make_unique<ApiService>(config, secureStore, *store, *connectivity);
        receipts = std::make_unique<ReceiptClient>(*api);
        cashbook = std::make_unique<CashbookClient>(*api);
    }
};

using Read = std::function<QJsonValue(Services &, const QJsonObject &ids)>;

// An empty optional becomes JSON null, which meaningful rejects, so a missing record fails its row
// without a special case.
QJsonValue orNull(const std::optional<QJsonObject> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Does the same for an ApiResult: a failed one turns into null and its error text is dropped, so a
// failing row shows only [null].
template <typename T> QJsonValue orNull(const ApiResult<T> &r)
{
    return r ? QJsonValue(*r) : QJsonValue(QJsonValue::Null);
}

// Tells a real reply from an empty one. [] , {}, null and undefined count as nothing, while other
// scalars pass whatever their value, even 0, false or an empty string.
bool meaningful(const QJsonValue &v)
{
    if (v.isArray())
        return !v.toArray().isEmpty();
    if (v.isObject())
        return !v.toObject().isEmpty();
    return !v.isNull() && !v.isUndefined();
}

} // namespace

// Lets QtTest carry a Read in a data table column. It stands outside the anonymous namespace
// because the macro specialises a Qt template at global scope.
Q_DECLARE_METATYPE(Read)

class TestEndpointsServer : public QObject {
    Q_OBJECT
private slots:
    // QtTest finds these slots through the meta-object and runs the tests in the order declared,
    // with initTestCase before them and cleanupTestCase after. reads_data supplies the rows for
    // reads by its name alone.
    void initTestCase();
    void cleanupTestCase();
    void reads_data();
    void reads();
    void feeSetupRoundTrip();
    void banksAndDeposits();
    void invoices();
    void expensesAndCashbook();
    void receiptsBatchAndUploads();

private:
    std::unique_ptr<Services> signedIn(const QString &user = QStringLiteral("bursar"));

    std::unique_ptr<ServerProcess> m_server;
    QJsonObject m_ids; // a student, an invoice and a bank of the demo school
};

// QVERIFY2 returns from the function on failure, and a failed initTestCase keeps QtTest from
// running the tests. So first() below is not reached with an empty student list, and the tests can
// rely on m_ids having been filled.
void TestEndpointsServer::initTestCase()
{
    m_server = std::make_unique<ServerProcess>();
    // A server that does not start or has no demo school is a fault, not a reason to pass.
    QVERIFY2(m_server->start(), m_server->output().constData());
    // The ids are looked up through this separate client and not through ApiService, so the setup
    // does not depend on the calls under test.
    ApiClient admin(m_server->baseUrl());
    admin.login(QStringLiteral("admin"), ServerProcess::defaultDemoPassword());
    const QJsonArray students = admin.get(QStringLiteral("/api/students/")).array();
    QVERIFY2(!students.isEmpty(), "the demo school has no students");
    m_ids.insert("student", students.first().toObject().value("id"));
    m_ids.insert("grade", students.first().toObject().value("grade"));
    // The id goes into the path as a whole number: student 7 gives /api/students/7/invoices/.
    const QJsonArray invoices = admin
                                    .get(QStringLiteral("/api/students/%1/invoices/")
                                             .arg(m_ids.value("student").toInteger()))
                                    .array();
    // With no invoice an explicit null is stored. That matters to the isNull check in invoices():
    // a key that is absent reads as undefined, for which isNull is false.
    m_ids.insert("invoice",
                 invoices.isEmpty() ? QJsonValue() : invoices.first().toObject().value("id"));
    const QJsonArray banks = admin.get(QStringLiteral("/api/banks/")).array();
    m_ids.insert("bank", banks.isEmpty() ? QJsonValue() : banks.first().toObject().value("id"));
}

void TestEndpointsServer::cleanupTestCase()
{
    // QtTest calls this even when initTestCase failed, so the pointer is tested before use.
    if (m_server)
        m_server->stop();
}

std::unique_ptr<Services> TestEndpointsServer::signedIn(const QString &user)
{
    auto s = std::make_unique<Services>(m_server->baseUrl());
    const ApiResult<QString> result =
        QCoro::waitFor(s->api->login(user, ServerProcess::defaultDemoPassword()));
    // QVERIFY cannot be used here, because it returns without a value. A failed login is therefore
    // only printed, and the caller carries on with services that are not signed in.
    if (!result)
        qWarning() << result.error;
    return s;
}

// Only builds the table; no request is sent here. Each row stores a function that reads() calls
// later with its own Services and the shared ids. The row name labels the result and can select a
// single case on the command line.
void TestEndpointsServer::reads_data()
{
    QTest::addColumn<Read>("read");
    auto row = [](const char *name, Read read) { QTest::newRow(name) << read; };
    // A 90-day window ending today. The rows capture the dates, and the text helper below, by
    // value because they run after this function has returned.
    const QDate from = QDate::currentDate().addDays(-90);
    const QDate to = QDate::currentDate();
    auto text = [](const QJsonObject &ids, const char *key) {
        return jsonText(ids.value(QLatin1String(key)));
    };
    row("getStudents", [](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getStudents()));
    });
    row("getStudentReport", [text](Services &s, const QJsonObject &ids) {
        return orNull(QCoro::waitFor(s.api->getStudentReport(text(ids, "student"))));
    });
    row("getStudentInvoices", [text](Services &s, const QJsonObject &ids) {
        return orNull(QCoro::waitFor(s.api->getStudentInvoices(text(ids, "student"))));
    });
    row("getFeeTypes", [](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getFeeTypes()));
    });
    row("getFeeTypeCategories", [](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getFeeTypeCategories()));
    });
    // The end date goes first here and in getCashbook, whereas the other ranged calls pass the
    // start first. Both arguments are QDate, so the compiler would not notice a swap.
    row("getInvoices", [from, to](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getInvoices(to, from)));
    });
    row("getInvoice", [text](Services &s, const QJsonObject &ids) {
        return orNull(QCoro::waitFor(s.api->getInvoice(text(ids, "invoice"))));
    });
    row("getReceipts", [](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getReceipts()));
    });
    row("getMasterReceiptBook", [from, to](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getMasterReceiptBook(from, to)));
    });
    row("getExpenses", [from, to](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getExpenses(from, to)));
    });
    row("getExpenseCategories", [](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getExpenseCategories()));
    });
    row("getCashbook", [from, to](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getCashbook(to, from)));
    });
    row("getBanks",
        [](Services &s, const QJsonObject &) { return orNull(QCoro::waitFor(s.api->getBanks())); });
    row("getOutstandingBalances", [](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getOutstandingBalances()));
    });
    row("getTrialBalance", [from, to](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getTrialBalance(from, to)));
    });
    row("getCashFlow", [from, to](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getCashFlow(from, to)));
    });
    row("getAnnexures", [from, to](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getAnnexures(from, to)));
    });
    // The reply is text, not a JSON structure, so it is wrapped as a JSON string to fit the Read
    // signature. For meaningful, any successful result then counts.
    row("getAnnexuresCsv", [from, to](Services &s, const QJsonObject &) {
        const auto csv = QCoro::waitFor(s.api->getAnnexuresCsv(from, to));
        return csv ? QJsonValue(*csv) : QJsonValue(QJsonValue::Null);
    });
    row("getAdminDashboard", [](Services &s, const QJsonObject &) {
        const auto summary = QCoro::waitFor(s.api->getAdminDashboard());
        return summary ? QJsonValue(*summary) : QJsonValue(QJsonValue::Null);
    });
    // The local summary is offered as a substitute for a failed call, so a value alone does not
    // prove that the server answered. The checks at the end of reads() tell the two apart.
    row("getBursarDashboard", [](Services &s, const QJsonObject &) {
        return QJsonValue(valueOrElse(QCoro::waitFor(s.api->getBursarDashboard()),
                                      [&s] { return s.api->localBursarSummary(); }));
    });
    row("getClerkDashboard", [](Services &s, const QJsonObject &) {
        return orNull(QCoro::waitFor(s.api->getClerkDashboard()));
    });
}

void TestEndpointsServer::reads()
{
    QFETCH(Read, read);
    // Each row gets a new stack, so a row that drops offline cannot affect the connectivity check
    // of the next.
    auto s = signedIn(QStringLiteral("admin"));
    const QJsonValue value = read(*s, m_ids);
    // The value is put into an array for the message because QJsonDocument takes only an array or
    // an object at the top; a null reply prints as [null].
    QVERIFY2(meaningful(value), QJsonDocument(QJsonArray{value}).toJson().constData());
    // No fallback was taken: the dashboards would say so, and a 404 would have gone offline.
    QVERIFY(s->connectivity->isOnline());
    // A missing flag reads as false, so objects that do not carry offline_mode pass. Arrays and
    // strings skip the check.
    if (value.isObject())
        QVERIFY(!value.toObject().value("offline_mode").toBool());
}

void TestEndpointsServer::feeSetupRoundTrip()
{
    auto s = signedIn();
    const auto category =
        QCoro::waitFor(s->api->createFeeTypeCategory(QJsonObject{{"name", "Sports"}}));
    QVERIFY2(category.ok(), qPrintable(category.error));
    const QString categoryId = jsonText(category->value("id"));
    QVERIFY(QCoro::waitFor(
                s->api->updateFeeTypeCategory(categoryId, QJsonObject{{"description", "Games"}}))
                .ok());
    // The update changed only the description, so the name "Sports" is still taken and the second
    // create must be refused. The delete has to come after this step, or there would be no
    // duplicate.
    const auto again =
        QCoro::waitFor(s->api->createFeeTypeCategory(QJsonObject{{"name", "Sports"}}));
    QCOMPARE(again.status, 400); // a refusal reaches the caller with the server's reason
    QVERIFY(!again.error.isEmpty());
    QVERIFY(QCoro::waitFor(s->api->deleteFeeTypeCategory(categoryId)));

    const auto feeType = QCoro::waitFor(
        s->api->createFeeType(QJsonObject{{"name", "Trip levy"}, {"amount", "12.00"}}));
    QVERIFY2(feeType.ok(), qPrintable(feeType.error));
    QVERIFY(QCoro::waitFor(s->api->updateFeeType(jsonText(feeType->value("id")),
                                                 QJsonObject{{"name", "School trip levy"}}))
                .ok());
}

void TestEndpointsServer::banksAndDeposits()
{
    auto s = signedIn();
    const auto bank = QCoro::waitFor(s->api->createBank(QJsonObject{{"name", "Test Bank"}}));
    QVERIFY2(bank.ok(), qPrintable(bank.error));
    const QString bankId = jsonText(bank->value("id"));
    QVERIFY(
        QCoro::waitFor(s->api->updateBank(bankId, QJsonObject{{"name", "Test Bank Ltd"}})).ok());
    const QDate today = QDate::currentDate();
    // The body carries the bank id as the raw JSON value the server returned, while calls that
    // take an id as an argument use its text form.
    const auto deposit = QCoro::waitFor(
        s->api->createBankDeposit(QJsonObject{{"bank", bank->value("id")},
                                              {"amount", "100.00"},
                                              {"deposit_date", today.toString("yyyy-MM-dd")}}));
    QVERIFY2(deposit.ok(), qPrintable(deposit.error));
    const QString depositId = jsonText(deposit->value("id"));
    // The window runs from yesterday to today, so it includes the deposit just dated today.
    QVERIFY(!QCoro::waitFor(s->api->getBankDeposits(today.addDays(-1), today))->isEmpty());
    // A cash receipt may go on a deposit at any bank; one paid into another bank may not.
    QJsonArray receipts;
    // The method is lowercased before comparing, so "CASH" and "cash" both match.
    for (const QJsonValue &v : orEmpty(QCoro::waitFor(s->api->getReceipts())))
        if (v.toObject().value("payment_method").toString().toLower() == QLatin1String("cash"))
            receipts.append(v);
    // receiptsBatchAndUploads runs later, so the cash receipt has to come from the demo data. The
    // check also guards the first() calls below.
    QVERIFY(!receipts.isEmpty());
    const auto matched = QCoro::waitFor(s->api->matchReceiptsToDeposit(
        depositId, {receipts.first().toObject().value("id").toInteger()}));
    QVERIFY2(matched.ok(), qPrintable(matched.error));
    // The deposit is new and exactly one receipt id was matched to it, hence the count of 1.
    QCOMPARE(QCoro::waitFor(s->api->getDepositReceipts(depositId))->size(), 1);
    const QJsonValue matchedId = receipts.first().toObject().value("id");
    const auto unmatched = QCoro::waitFor(s->api->getUnmatchedReceipts(bankId, today));
    QVERIFY2(unmatched.ok(), qPrintable(unmatched.error));
    // Once matched, the receipt must be gone from the unmatched list. Other receipts may remain,
    // and an empty list passes too.
    for (const QJsonValue &v : *unmatched)
        QVERIFY(v.toObject().value("id") != matchedId);
    // Deletion is tried on a bank created just for it, not on the one that now holds a deposit.
    const auto spare = QCoro::waitFor(s->api->createBank(QJsonObject{{"name", "Spare Bank"}}));
    QVERIFY(spare.ok());
    QVERIFY(QCoro::waitFor(s->api->deleteBank(jsonText(spare->value("id")))));
    QVERIFY(s->connectivity->isOnline());
}

void TestEndpointsServer::invoices()
{
    auto s = signedIn();
    QVERIFY2(!m_ids.value("invoice").isNull(),
             "the demo school has no invoice for the first student");
    // This changes the demo invoice on the shared server, and the status is not put back
    // afterwards.
    const auto status =
        QCoro::waitFor(s->api->updateInvoiceStatus(jsonText(m_ids.value("invoice")), "OVERDUE"));
    QVERIFY2(status.ok(), qPrintable(status.error));
    const auto generated =
        QCoro::waitFor(s->api->generateInvoices(QJsonObject{{"generation_mode", "INDIVIDUAL"},
                                                            {"student_id", m_ids.value("student")},
                                                            {"fee_types", QJsonArray()}}));
    // Nothing chosen bills nothing: the server's refusal reaches the caller with its reason.
    QCOMPARE(generated.outcome(), ApiOutcome::Refused);
    QCOMPARE(generated.status, 400);
    // The whole text is compared, so rewording it on the server breaks this test. The field it
    // names is line_items, although the caller passed fee_types.
    QCOMPARE(generated.error, QStringLiteral("line_items: At least one line is required."));
}

void TestEndpointsServer::expensesAndCashbook()
{
    auto s = signedIn();
    const auto created =
        QCoro::waitFor(s->api->createExpense(QJsonObject{{"transaction_type", "EXPENSE"},
                                                         {"amount", "45.60"},
                                                         {"description", "Chalk"},
                                                         {"category", "Supplies"}}));
    QVERIFY2(created.ok(), qPrintable(created.error));
    QVERIFY(!created->value("offline_created").toBool());
    const QString id = jsonText(created->value("id"));
    const auto updated =
        QCoro::waitFor(s->api->updateExpense(id, QJsonObject{{"amount", "50.00"}}));
    // Success and payload are separate here: the result can be ok and still hold no record, so
    // both are required.
    QVERIFY2(updated.ok() && updated->has_value(), qPrintable(updated.error));
    QVERIFY(QCoro::waitFor(s->api->deleteExpense(id)));
    // Create, update and delete must all have gone straight to the server; a change kept for later
    // sending would still be in this queue.
    QCOMPARE(s->store->getSyncQueue().value.size(), 0);

    const auto entry =
        QCoro::waitFor(s->cashbook->createEntry(QJsonObject{{"transaction_type", "INCOME"},
                                                            {"amount", "9.00"},
                                                            {"description", "Donation"},
                                                            {"client_ref", "entry-1"}}));
    QVERIFY2(entry.ok(), qPrintable(entry.error));
    // Sends the same entry again under the same client_ref. Getting the first id back shows that
    // the repeat did not book the donation twice.
    const auto repeat =
        QCoro::waitFor(s->cashbook->createEntry(QJsonObject{{"transaction_type", "INCOME"},
                                                            {"amount", "9.00"},
                                                            {"description", "Donation"},
                                                            {"client_ref", "entry-1"}}));
    QVERIFY(repeat.ok());
    QCOMPARE(repeat->value("id"), entry->value("id"));
}

void TestEndpointsServer::receiptsBatchAndUploads()
{
    auto s = signedIn();
    const QJsonObject data{
        {"student", m_ids.value("student")}, {"amount", "3.00"}, {"payment_method", "cash"}};
    // Both entries share the same data and differ only in temp_id, so that alone tells one receipt
    // from the other.
    const QJsonArray entries{QJsonObject{{"temp_id", "b-1"}, {"data", data}},
                             QJsonObject{{"temp_id", "b-2"}, {"data", data}}};
    const auto first = QCoro::waitFor(s->receipts->createReceiptsBatch(entries));
    QVERIFY2(first.ok(), qPrintable(first.error));
    // Sends the batch again unchanged. The first result must carry the same id as before, so a
    // retry does not issue a second receipt for b-1.
    const auto repeat = QCoro::waitFor(s->receipts->createReceiptsBatch(entries));
    QVERIFY(repeat.ok());
    QCOMPARE(repeat->value("results").toArray().at(0).toObject().value("id"),
             first->value("results").toArray().at(0).toObject().value("id"));

    const QString slip = s->env.path("slip.png");
    QFile f(slip);
    // Opening and closing the file first makes an unwritable path fail here, apart from any image
    // encoding error. The save below then overwrites the empty file with a real PNG.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(slip, "PNG"));
    const auto uploaded = QCoro::waitFor(s->receipts->uploadSlip(slip, "slip-1"));
    QVERIFY2(uploaded.ok(), qPrintable(uploaded.error));
    // The second upload reuses the key "slip-1" and must return the id of the first, the same rule
    // as for cashbook entries and receipt batches.
    const auto again = QCoro::waitFor(s->receipts->uploadSlip(slip, "slip-1"));
    QVERIFY(again.ok());
    QCOMPARE(again->value("id"), uploaded->value("id"));

    const QString csv = s->env.path("form.csv");
    QFile c(csv);
    QVERIFY(c.open(QIODevice::WriteOnly));
    c.write("surname,first_name,admission_number\nMoyo,Tariro,T-9001\n");
    // Closing flushes the buffered header and single student row to disk before the upload reads
    // the file by its path.
    c.close();
    // uploadReport turns the result into one object with a success flag, which is printed whole if
    // the check fails.
    const QJsonObject upload =
        ApiService::uploadReport(QCoro::waitFor(s->api->uploadStudentsCsv(csv, "Form 2")));
    QVERIFY2(upload.value("success").toBool(), QJsonDocument(upload).toJson().constData());
}

// Runs on a QCoreApplication, so no display is needed; QImage works without a GUI application,
// which QPixmap would not. The moc include below is required because the Q_OBJECT class is defined
// in a .cpp file.
QTEST_GUILESS_MAIN(TestEndpointsServer)
#include "tst_endpoints_server.moc"
