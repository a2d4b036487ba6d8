/*
 * Checks the rules that decide where a role lands and what it may open, how local ids and request
 * references are made, and which signed tokens are accepted. The role and token rejection tests
 * are driven by tables, while the id and reference tests keep one object through several calls,
 * because each result depends on the calls before it. Time is always passed in as an argument, so
 * no result depends on the clock. The token tests share one fixed instant and one secret, and
 * these must stay the same in the tables and in the checks.
 */
#include "core/crypto.h"
#include "core/local_ids.h"
#include "core/roles.h"

#include <QJsonObject>
#include <QSet>
#include <QTest>

using namespace korvane;

// QTest stores column values by their meta type, and this lets GuardView be one. The macro has to
// stand outside any namespace, with the type's full name.
Q_DECLARE_METATYPE(korvane::GuardView)

class TestCoreRules : public QObject {
    Q_OBJECT
private slots:
    void landingRoute_data();
    void landingRoute();
    void guard_data();
    void guard();
    void localIdsNeverRepeat();
    void requestReferenceFollowsTheRequest();
    void jwtRoundTrip();
    void jwtRejects_data();
    void jwtRejects();
    void sha256Hex();
};

void TestCoreRules::landingRoute_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("log");
    const QString admin = QStringLiteral("DEBUG: Navigating to admin_dashboard");
    const QString bursar = QStringLiteral("DEBUG: Navigating to bursar_dashboard");
    const QString clerk = QStringLiteral("DEBUG: Navigating to clerk_dashboard");
    QTest::newRow("admin") << "admin"
                           << "/admin_dashboard" << admin;
    QTest::newRow("administrator") << "administrator"
                                   << "/admin_dashboard" << admin;
    // The role holds two known words, so this row fixes the order in which they are tried.
    QTest::newRow("admin clerk: admin first") << "admin clerk"
                                              << "/admin_dashboard" << admin;
    QTest::newRow("senior bursar") << "senior bursar"
                                   << "/bursar_dashboard" << bursar;
    QTest::newRow("bursar") << "bursar"
                            << "/bursar_dashboard" << bursar;
    // The word "senior" is enough for the bursar's page, even without "bursar" in the role.
    QTest::newRow("senior alone") << "senior accountant"
                                  << "/bursar_dashboard" << bursar;
    QTest::newRow("head clerk") << "head clerk"
                                << "/clerk_dashboard" << clerk;
    // The route is the same as a clerk's; only the log line, which quotes the role, tells the two
    // cases apart.
    QTest::newRow("unknown")
        << "accountant"
        << "/clerk_dashboard"
        << "DEBUG: Unknown role \"accountant\" - defaulting to clerk_dashboard";
}

void TestCoreRules::landingRoute()
{
    QFETCH(QString, role);
    QFETCH(QString, route);
    QFETCH(QString, log);
    const LandingRoute r = landingRouteForRole(role);
    QCOMPARE(r.route, route);
    QCOMPARE(r.logLine, log);
}

void TestCoreRules::guard_data()
{
    // The optional keeps "nobody signed in" apart from "signed in with an empty role": the first
    // gets the sign-in prompt, the second is refused.
    QTest::addColumn<std::optional<QString>>("role");
    QTest::addColumn<QString>("required");
    QTest::addColumn<GuardView>("view");
    // The streamed type must match the column exactly. QTest would store a bare literal as a
    // QString, so the value is wrapped here.
    const auto some = [](const char *r) { return std::optional<QString>(QString::fromUtf8(r)); };
    QTest::newRow("nobody signed in")
        << std::optional<QString>() << "admin" << GuardView::SignInPrompt;
    QTest::newRow("exact") << some("Senior Bursar") << "Senior Bursar" << GuardView::Protected;
    QTest::newRow("other case") << some("SENIOR BURSAR") << "Senior Bursar" << GuardView::Protected;
    // The match works one way. A longer role passes a shorter requirement, as "Administrator" does
    // for "admin", but "bursar" does not pass "Senior Bursar".
    QTest::newRow("bursar is not senior bursar")
        << some("bursar") << "Senior Bursar" << GuardView::Unauthorized;
    QTest::newRow("administrator passes admin")
        << some("Administrator") << "admin" << GuardView::Protected;
    QTest::newRow("empty role is refused") << some("") << "admin" << GuardView::Unauthorized;
    QTest::newRow("clerk refused") << some("clerk") << "admin" << GuardView::Unauthorized;
    // The bar separates alternatives, and matching one of them is enough.
    QTest::newRow("either of two: bursar")
        << some("bursar") << "bursar|admin" << GuardView::Protected;
    QTest::newRow("either of two: senior bursar")
        << some("Senior Bursar") << "bursar|admin" << GuardView::Protected;
    QTest::newRow("either of two: admin")
        << some("admin") << "bursar|admin" << GuardView::Protected;
    QTest::newRow("either of two: clerk refused")
        << some("clerk") << "bursar|admin" << GuardView::Unauthorized;
    // Every string contains the empty string, so a plain substring test on the part after the bar
    // would let the clerk in.
    QTest::newRow("an empty alternative admits nobody")
        << some("clerk") << "admin|" << GuardView::Unauthorized;
}

void TestCoreRules::guard()
{
    QFETCH(std::optional<QString>, role);
    QFETCH(QString, required);
    QFETCH(GuardView, view);
    QCOMPARE(decideGuard(role, required), view);
}

void TestCoreRules::localIdsNeverRepeat()
{
    LocalIdGenerator ids;
    QSet<QString> taken{QStringLiteral("receipt_1001")};
    // The set is captured by reference, so keys inserted between the calls are seen by the next
    // one.
    const auto isTaken = [&](const QString &k) { return taken.contains(k); };
    // Same millisecond three times, and one key already stored by an earlier run.
    const QString a = ids.next(QStringLiteral("receipt_"), 1000, isTaken);
    taken.insert(a);
    // 1000 has just been given out and 1001 is in the set from the start, so the next free number
    // is 1002.
    const QString b = ids.next(QStringLiteral("receipt_"), 1000, isTaken);
    taken.insert(b);
    // The clock has gone back to 999, and "receipt_999" is not taken. The result is still 1003, so
    // the generator has to remember its last number and not rely on isTaken alone.
    const QString c = ids.next(QStringLiteral("receipt_"), 999, isTaken);
    QCOMPARE(a, QStringLiteral("receipt_1000"));
    QCOMPARE(b, QStringLiteral("receipt_1002"));
    QCOMPARE(c, QStringLiteral("receipt_1003"));
}

void TestCoreRules::requestReferenceFollowsTheRequest()
{
    RequestReference refs;
    const QString first = refs.referenceFor("grade 5, tuition 300");
    QCOMPARE(refs.referenceFor("grade 5, tuition 300"), first); // a retry
    // A changed request gets a new reference, and that replaces the remembered one. Going back to
    // the first text below therefore counts as a new request.
    const QString changed = refs.referenceFor("grade 5, tuition 350");
    QVERIFY(changed != first);
    QCOMPARE(refs.referenceFor("grade 5, tuition 300") == first, false); // not remembered
    refs.clear();
    QVERIFY(refs.referenceFor("grade 5, tuition 300") != first);
}

void TestCoreRules::jwtRoundTrip()
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // The expiry lies 60 seconds after now. A double holds whole seconds of this size exactly, so
    // the comparison with jwtExpiry() below needs no tolerance.
    const QJsonObject payload{{"sub", "7"}, {"exp", double(now.toSecsSinceEpoch() + 60)}};
    const QString token = jwtEncodeHs256(payload, "secret");
    const auto verified = jwtVerifyHs256(token, "secret", now);
    QVERIFY(verified);
    QCOMPARE(verified->value("sub").toString(), QStringLiteral("7"));
    // jwtExpiry() takes no secret: it reads the time from the token without checking the
    // signature.
    QCOMPARE(jwtExpiry(token), QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() + 60));
}

void TestCoreRules::jwtRejects_data()
{
    QTest::addColumn<QString>("token");
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    const QJsonObject live{{"sub", "7"}, {"exp", double(now.toSecsSinceEpoch() + 60)}};
    // This expiry is one second before the instant used for checking, and the signature is made
    // with the right secret, so time is the only ground for refusal.
    const QJsonObject dead{{"sub", "7"}, {"exp", double(now.toSecsSinceEpoch() - 1)}};
    const QString good = jwtEncodeHs256(live, "secret");
    QTest::newRow("other secret") << jwtEncodeHs256(live, "other");
    QTest::newRow("expired") << jwtEncodeHs256(dead, "secret");
    QTest::newRow("no expiry") << jwtEncodeHs256(QJsonObject{{"sub", "7"}}, "secret");
    // This text has no dots, so it cannot be split into the three parts of a token.
    QTest::newRow("offline token") << "offline-token-admin001";
    // Header and signature come from the good token and only the payload is swapped. The signature
    // covers the payload, so it no longer fits. The far-off exp rules out expiry as the reason for
    // refusal.
    QTest::newRow("tampered payload")
        << good.section('.', 0, 0) + '.' +
               QString::fromLatin1(
                   QByteArray(R"({"sub":"1","exp":9999999999})")
                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
               '.' + good.section('.', 2, 2);
    // The live payload is kept, the header names "none", and the closing dot leaves the signature
    // empty.
    QTest::newRow("alg none") << QString::fromLatin1(
        QByteArray(R"({"alg":"none"})").toBase64(QByteArray::Base64UrlEncoding) + '.' +
        good.section('.', 1, 1).toLatin1() + '.');
}

void TestCoreRules::jwtRejects()
{
    QFETCH(QString, token);
    // This must be the same instant as in jwtRejects_data(). At a later one the live tokens would
    // have expired, and their rows would pass without testing what they are named for.
    QVERIFY(!jwtVerifyHs256(token, "secret", QDateTime::fromSecsSinceEpoch(1'700'000'000)));
}

void TestCoreRules::sha256Hex()
{
    // The namespace is needed because the test slot has the same name and would otherwise hide the
    // function. The expected text also fixes the form of the result: 64 hex digits in lower case.
    QCOMPARE(korvane::sha256Hex(QStringLiteral("abc")),
             QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

QTEST_APPLESS_MAIN(TestCoreRules)
#include "tst_core_rules.moc"
