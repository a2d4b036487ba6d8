/*
 * Checks a guard that stands in front of a page and picks one of three faces from the current
 * role: a sign-in prompt, a refusal, or the page itself. The role lives in a notifier shared with
 * the guard, so a test sets it there and reads the outcome from the guard's view, title and face.
 * The protected page comes from a builder function that is called only when the role is accepted.
 * The later tests put the guard on a navigator and follow its buttons and the inner page's
 * finish() through to the page stack. No server is involved.
 */
#include "net/api_service.h"
#include "ui/guard_pages.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/role_guard.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <optional>

using namespace korvane;

// QTest data columns travel through QVariant, so both types must be declared as metatypes before
// addColumn and QFETCH use them.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(korvane::GuardView)

namespace {

class ProtectedPage : public Page {
public:
    ProtectedPage() : Page(QStringLiteral("Invoices"))
    {
        // The object name is how the tests recognise this page when the guard hands it back as a
        // plain face.
        setObjectName(QStringLiteral("protected"));
    }
};

// Gives an empty string when the face has no such label, so a comparison fails with a readable
// message instead of dereferencing null.
QString faceText(RoleGuard &guard)
{
    auto *label = guard.face()->findChild<QLabel *>(QStringLiteral("guardText"));
    return label ? label->text() : QString();
}

} // namespace

class TestRoleGuard : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test function and data row. The tests read the navigator's depth and
    // current page straight after a click, with no waiting in between.
    void init() { Navigator::setAnimationsEnabled(false); }

    void decidesByRole_data();
    void decidesByRole();
    void changesFaceWhenRoleChanges();
    void signInReplacesWithLogin();
    void goToDashboardAsksForDashboard();
    void protectedPageClosesTheGuard();
};

void TestRoleGuard::decidesByRole_data()
{
    QTest::addColumn<std::optional<QString>>("role");
    QTest::addColumn<QString>("required");
    QTest::addColumn<GuardView>("expected");

    // An optional without a value means nobody is signed in. It is kept apart from the last row,
    // where a value is present but the text is empty, and which is refused rather than asked to
    // sign in.
    const std::optional<QString> none;
    QTest::newRow("nobody signed in") << none << "Senior Bursar" << GuardView::SignInPrompt;
    QTest::newRow("senior bursar") << std::optional<QString>(QStringLiteral("Senior Bursar"))
                                   << "Senior Bursar" << GuardView::Protected;
    QTest::newRow("senior bursar other case")
        << std::optional<QString>(QStringLiteral("SENIOR bursar")) << "Senior Bursar"
        << GuardView::Protected;
    // The role has to match as a whole: "bursar" is contained in "Senior Bursar" but does not pass
    // for it.
    QTest::newRow("bursar is not senior bursar") << std::optional<QString>(QStringLiteral("bursar"))
                                                 << "Senior Bursar" << GuardView::Unauthorized;
    // Ignoring case is not enough for this row: "Administrator" and "admin" are different words,
    // yet the first satisfies the second.
    QTest::newRow("administrator passes admin")
        << std::optional<QString>(QStringLiteral("Administrator")) << "admin"
        << GuardView::Protected;
    QTest::newRow("clerk refused admin")
        << std::optional<QString>(QStringLiteral("clerk")) << "admin" << GuardView::Unauthorized;
    QTest::newRow("empty role is not null")
        << std::optional<QString>(QString()) << "admin" << GuardView::Unauthorized;
}

void TestRoleGuard::decidesByRole()
{
    QFETCH(std::optional<QString>, role);
    QFETCH(QString, required);
    QFETCH(GuardView, expected);

    RoleNotifier notifier;
    // Set before the guard exists, so this covers the decision made at construction; later changes
    // of role have their own test.
    notifier.setValue(role);
    int built = 0;
    RoleGuard guard(notifier, required, [&built] {
        ++built;
        return new ProtectedPage;
    });
    QCOMPARE(guard.view(), expected);
    switch (expected) {
    case GuardView::SignInPrompt:
        QVERIFY(qobject_cast<SignInPromptScreen *>(guard.face()));
        // The guard has no title of its own to show here: in each case it reports one that fits
        // the face on display.
        QCOMPARE(guard.title(), QStringLiteral("Authentication Required"));
        QCOMPARE(faceText(guard), QStringLiteral("You must be signed in with the appropriate "
                                                 "role to access this page."));
        QVERIFY(guard.face()->findChild<QPushButton *>(QStringLiteral("signInButton")));
        break;
    case GuardView::Unauthorized:
        QVERIFY(qobject_cast<UnauthorizedScreen *>(guard.face()));
        QCOMPARE(guard.title(), QStringLiteral("Unauthorized"));
        // The required role as written, not lower-cased.
        QCOMPARE(faceText(guard), QStringLiteral("This section requires the role: ") + required);
        break;
    case GuardView::Protected:
        QCOMPARE(guard.face()->objectName(), QStringLiteral("protected"));
        QCOMPARE(guard.title(), QStringLiteral("Invoices"));
        break;
    }
    // An accepted role builds the page exactly once, and a refused or missing role never
    // constructs it at all.
    QCOMPARE(built, expected == GuardView::Protected ? 1 : 0);
}

// Walks one living guard through accepted, signed out, refused and accepted again. Each check
// follows setValue directly, without running the event loop, so the guard has to change its face
// within that call.
void TestRoleGuard::changesFaceWhenRoleChanges()
{
    RoleNotifier notifier;
    notifier.setValue(QStringLiteral("Senior Bursar"));
    RoleGuard guard(notifier, QStringLiteral("Senior Bursar"), [] { return new ProtectedPage; });
    guard.resize(800, 600);
    guard.show();
    QCOMPARE(guard.view(), GuardView::Protected);

    notifier.setValue(std::nullopt);
    QCOMPARE(guard.view(), GuardView::SignInPrompt);
    // Qt does not show a child widget that is added to an already visible parent, so a new face
    // has to be shown explicitly. Without that the view would be right and the window blank.
    QVERIFY(guard.face()->isVisible());

    notifier.setValue(QStringLiteral("clerk"));
    QCOMPARE(guard.view(), GuardView::Unauthorized);

    notifier.setValue(QStringLiteral("senior bursar"));
    QCOMPARE(guard.view(), GuardView::Protected);
    QCOMPARE(guard.face()->objectName(), QStringLiteral("protected"));
    QVERIFY(guard.face()->isVisible());
}

void TestRoleGuard::signInReplacesWithLogin()
{
    RoleNotifier notifier;
    Navigator nav;
    QStringList asked;
    nav.setRouteResolver([&](const QString &route) -> Page * {
        asked << route;
        if (route == QLatin1String("/invoices"))
            return new RoleGuard(notifier, QStringLiteral("Senior Bursar"),
                                 [] { return new ProtectedPage; });
        return new Page(route);
    });
    // A page beneath the guard makes the outcomes distinguishable: replacing the guard keeps the
    // depth at 2, pushing the login on top would give 3, and merely closing the guard would give
    // 1.
    nav.pushNamed(QStringLiteral("/clerk_dashboard"));
    auto *guard = qobject_cast<RoleGuard *>(nav.pushNamed(QStringLiteral("/invoices")));
    QVERIFY(guard);
    QCOMPARE(nav.depth(), 2);

    auto *button = guard->face()->findChild<QPushButton *>(QStringLiteral("signInButton"));
    QVERIFY(button);
    // The click removes the guard from the stack, so neither the guard nor its button may be used
    // after this line.
    button->click();
    // Replaced, not covered: the page beneath is still there, the guard is gone.
    QCOMPARE(nav.depth(), 2);
    QCOMPARE(nav.current()->routeName(), QStringLiteral("/login"));
    // The login page is requested by route name through the resolver, not built by the guard
    // itself.
    QCOMPARE(asked.last(), QStringLiteral("/login"));
}

void TestRoleGuard::goToDashboardAsksForDashboard()
{
    RoleNotifier notifier;
    notifier.setValue(QStringLiteral("clerk"));
    Navigator nav;
    nav.setRouteResolver([&](const QString &route) -> Page * {
        if (route == QLatin1String("/reports"))
            return new RoleGuard(notifier, QStringLiteral("Senior Bursar"),
                                 [] { return new ProtectedPage; });
        return new Page(route);
    });
    nav.pushNamed(QStringLiteral("/reports"));
    auto *guard = qobject_cast<RoleGuard *>(nav.current());
    QVERIFY(guard);
    auto *button = guard->face()->findChild<QPushButton *>(QStringLiteral("goToDashboardButton"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Go to Dashboard"));
    button->click();
    // The guard was the only page, so a depth of 1 shows that the dashboard took its place instead
    // of being pushed over it.
    QCOMPARE(nav.depth(), 1);
    QCOMPARE(nav.current()->routeName(), QStringLiteral("/dashboard"));
}

void TestRoleGuard::protectedPageClosesTheGuard()
{
    RoleNotifier notifier;
    notifier.setValue(QStringLiteral("admin"));
    Navigator nav;
    nav.push(new Page(QStringLiteral("Dashboard")));
    ProtectedPage *inner = nullptr;
    bool result = false;
    // The result callback is attached to the guard's push, since the inner page is never pushed
    // itself. The builder keeps a pointer to that page so the test can finish it from inside.
    nav.push(new RoleGuard(notifier, QStringLiteral("admin"),
                           [&inner] { return inner = new ProtectedPage; }),
             [&result](bool r) { result = r; });
    QVERIFY(inner);
    // The inner page sits within the guard but must still know the navigator; its finish() depends
    // on reaching the stack.
    QCOMPARE(inner->navigator(), &nav);
    inner->finish(true);
    // Finishing the inner page takes the guard off the stack, 2 to 1, and its true reaches the
    // guard's callback. As result starts out false, only that call can make the next check pass.
    QCOMPARE(nav.depth(), 1);
    QVERIFY(result);
}

QTEST_MAIN(TestRoleGuard)
#include "tst_role_guard.moc"
