// The administrator's summary over real HTTP: the totals, and the six calendar months of income
// and expenses, agreeing with what the client computes from the same lists.
#include "server_process.h"

#include "core/admin_figures.h"

#include <QDate>
#include <QJsonArray>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// Books receipts and cashbook entries as the bursar on a real server, then reads the summary as
// the administrator and compares it with fixed amounts and with figures computed here from the
// plain lists. Both test methods use the one server member and only the first starts it, so they
// depend on running in the order they are declared. Amounts are compared in whole cents, which
// keeps floating point out of the checks.
class TstServerAdminSummary : public QObject {
    Q_OBJECT
private slots:
    void monthsAndTotals();
    void onlyTheAdministratorReadsIt();

private:
    ServerProcess m_server;
};

void TstServerAdminSummary::monthsAndTotals()
{
    QVERIFY2(m_server.start({"--demo", "--demo-accounts-only"}), m_server.output().constData());
    ApiClient admin(m_server.baseUrl());
    ApiClient bursar(m_server.baseUrl());
    QVERIFY(admin.login("admin", ServerProcess::defaultDemoPassword()).contains("access"));
    QVERIFY(bursar.login("bursar", ServerProcess::defaultDemoPassword()).contains("access"));
    const qint64 student =
        bursar
            .post("/api/students/",
                  QJsonObject{{"surname", "Moyo"}, {"name", "Ann"}, {"grade", "3"}})
            .object()
            .value("id")
            .toInteger();
    QVERIFY(student > 0);

    const QDate today = QDate::currentDate();
    // The first exists in each month, so stepping back whole months from it never has to shorten
    // the day.
    const QDate month = QDate(today.year(), today.month(), 1);
    auto pay = [&](double amount, const QDate &day) -> qint64 {
        const ApiReply r =
            bursar.post("/api/receipts/", QJsonObject{{"student", student},
                                                      {"amount", amount},
                                                      {"payment_method", "cash"},
                                                      {"receipt_type", "TUITION"},
                                                      {"date_paid", day.toString(Qt::ISODate)}});
        // Anything but 201 becomes 0, which fails the QVERIFY around the call; the id of the last
        // payment is needed for the void.
        return r.status == 201 ? r.object().value("id").toInteger() : 0;
    };
    auto spend = [&](const char *type, double amount, const QDate &day) {
        // A failed QCOMPARE leaves only this lambda: the test is marked as failed, but its
        // remaining lines still run.
        QCOMPARE(bursar
                     .post("/api/cashbook/transactions/",
                           QJsonObject{{"transaction_type", type},
                                       {"category", "General"},
                                       {"amount", amount},
                                       {"date", day.toString(Qt::ISODate)}})
                     .status,
                 201);
    };
    QVERIFY(pay(100, today));
    QVERIFY(pay(50.25, month.addMonths(-2)));
    QVERIFY(pay(999, month.addMonths(-7))); // before the six months
    const qint64 voided = pay(30, today);
    QVERIFY(voided);
    QCOMPARE(bursar
                 .patch(QStringLiteral("/api/receipts/%1/").arg(voided),
                        QJsonObject{{"status", "void"}, {"reason", "Taken in error"}})
                 .status,
             200);
    spend("EXPENSE", 40, today);
    spend("EXPENSE", 12.5, month.addMonths(-3));
    spend("INCOME", 7, today); // money in, not an expense

    const QJsonObject summary = admin.get("/api/dashboard/admin/").object();
    const auto months = monthsFromSummary(summary.value("monthly"), today);
    QVERIFY(months);
    QList<qint64> income, spent;
    for (const MonthTotals &m : *months) {
        income << m.income.cents();
        spent << m.expenses.cents();
    }
    // Oldest month first, the current one last. The 50.25 paid two months back lands in fourth
    // place as 5025, and the current month shows 100.00 without the voided 30.
    QCOMPARE(income, (QList<qint64>{0, 0, 0, 5025, 0, 10000}));
    QCOMPARE(spent, (QList<qint64>{0, 0, 1250, 0, 0, 4000}));
    // The totals know no six-month window: 100 + 50.25 + 999 is 1149.25. The voided 30 and the
    // cashbook income of 7 are both left out.
    QCOMPARE(summaryMoney(summary.value("total_income")).cents(), 114925);
    QCOMPARE(summaryMoney(summary.value("total_expenses")).cents(), 5250);

    // The client, computing from the lists when the summary has no months, draws the same.
    const QJsonArray receipts = admin.get("/api/receipts/").array();
    const QJsonArray expenses =
        admin.get("/api/cashbook/transactions/?transaction_type=EXPENSE").array();
    QCOMPARE(lastSixMonths(receipts, expenses, today), *months);
    QCOMPARE(adminIncome(receipts), summaryMoney(summary.value("total_income")));
}

void TstServerAdminSummary::onlyTheAdministratorReadsIt()
{
    for (const char *who : {"bursar", "clerk"}) {
        ApiClient client(m_server.baseUrl());
        // The sign-in has to succeed first, so that the 403 below is about the role and not about
        // a missing token.
        QVERIFY(client.login(who, ServerProcess::defaultDemoPassword()).contains("access"));
        QCOMPARE(client.get("/api/dashboard/admin/").status, 403);
    }
}

QTEST_GUILESS_MAIN(TstServerAdminSummary)
#include "tst_server_admin_summary.moc"
