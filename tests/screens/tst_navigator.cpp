/*
 * Exercises the navigator's stack of pages: pushing, closing, replacing, opening by route, the
 * slide between pages and the toast. A closed page's result goes to the callback given at push and
 * to the page beneath through returnedTo. With animations off the stack changes within the call,
 * so most checks follow directly; the closed page itself is deleted later and is watched through a
 * QPointer. The slide test turns animations on for itself.
 */
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/toast.h"

#include <QCoroTask>
#include <QPointer>
#include <QTest>

using namespace korvane;

namespace {

class CountingPage : public Page {
public:
    using Page::Page;
    // Keeps each result in order, so comparing the list checks the number of calls as well as
    // their values.
    void returnedTo(bool result) override { returns << result; }
    QList<bool> returns;
};

// The navigator is taken by reference and is not copied into the coroutine, so it must outlive the
// returned task. The body runs up to co_await at once, which is why the page is already current
// when the call returns.
QCoro::Task<bool> openAndWait(Navigator &nav, Page *page)
{
    const bool changed = co_await nav.pushForResult(page);
    co_return changed;
}

} // namespace

class TestNavigator : public QObject {
    Q_OBJECT
private slots:
    void init() { Navigator::setAnimationsEnabled(false); }

    void closeHandsResultToOpener();
    void replaceAndReplaceAll();
    void rootPageStays();
    void pushForResultResumesWithResult();
    void namedRoutes();
    void slideLeavesOnePageShown();
    void toastShowsAndHides();
};

void TestNavigator::closeHandsResultToOpener()
{
    Navigator nav;
    auto *opener = new CountingPage(QStringLiteral("Opener"));
    nav.push(opener);
    QList<bool> results;
    auto *child = new Page(QStringLiteral("Child"));
    QPointer<Page> watch(child);
    nav.push(child, [&results](bool r) { results << r; });
    QCOMPARE(nav.current(), child);
    QVERIFY(child->canGoBack());

    child->finish(true);
    QCOMPARE(nav.current(), opener);
    QCOMPARE(results, QList<bool>{true});
    QCOMPARE(opener->returns, QList<bool>{true});
    // Closed pages are released.
    QTRY_VERIFY(watch.isNull());

    // pop() without an argument reports false, so a page left without finishing counts as no
    // change.
    nav.push(new Page, [&results](bool r) { results << r; });
    nav.pop();
    QCOMPARE(results, (QList<bool>{true, false}));
}

void TestNavigator::replaceAndReplaceAll()
{
    Navigator nav;
    nav.push(new Page(QStringLiteral("A")));
    QList<QString> closed;
    nav.push(new Page(QStringLiteral("B")), [&closed](bool) { closed << QStringLiteral("B"); });
    // B is closed by the replacement and its callback runs, while A stays beneath: A and C make a
    // depth of 2.
    nav.replace(new Page(QStringLiteral("C")));
    QCOMPARE(nav.depth(), 2);
    QCOMPARE(nav.current()->title(), QStringLiteral("C"));
    QCOMPARE(closed, QList<QString>{QStringLiteral("B")});

    nav.push(new Page(QStringLiteral("D")), [&closed](bool) { closed << QStringLiteral("D"); });
    auto *login = nav.replaceAll(new Page(QStringLiteral("Login")));
    QCOMPARE(nav.depth(), 1);
    QCOMPARE(nav.current(), login);
    // B appears once only: its callback had already run and is not called again when the rest of
    // the stack is closed.
    QCOMPARE(closed, (QList<QString>{QStringLiteral("B"), QStringLiteral("D")}));
    QVERIFY(!login->canGoBack());
}

void TestNavigator::rootPageStays()
{
    Navigator nav;
    auto *root = nav.push(new Page(QStringLiteral("Root")));
    // Neither pop nor finish may remove the last page, whatever result they carry; the navigator
    // would have nothing left to show.
    nav.pop(true);
    root->finish(true);
    QCOMPARE(nav.depth(), 1);
    QCOMPARE(nav.current(), root);
}

void TestNavigator::pushForResultResumesWithResult()
{
    Navigator nav;
    nav.push(new Page(QStringLiteral("Root")));
    auto *child = new Page(QStringLiteral("Form"));
    auto task = openAndWait(nav, child);
    QCOMPARE(nav.current(), child);
    QVERIFY(!task.isReady());
    child->finish(true);
    // No event loop runs between finish() and this check, so the waiting coroutine is resumed
    // inside finish().
    QVERIFY(task.isReady());
    QCOMPARE(QCoro::waitFor(task), true);
}

void TestNavigator::namedRoutes()
{
    Navigator nav;
    // A null page means an unknown route: pushNamed passes the null on and leaves the stack as it
    // was, here empty.
    nav.setRouteResolver([](const QString &route) -> Page * {
        return route == QLatin1String("/nowhere") ? nullptr : new Page(route);
    });
    QCOMPARE(nav.pushNamed(QStringLiteral("/nowhere")), nullptr);
    QCOMPARE(nav.depth(), 0);
    nav.pushNamed(QStringLiteral("/students"));
    QCOMPARE(nav.current()->routeName(), QStringLiteral("/students"));
    nav.replaceAllNamed(QStringLiteral("/login"));
    QCOMPARE(nav.depth(), 1);
    QCOMPARE(nav.current()->routeName(), QStringLiteral("/login"));
}

void TestNavigator::slideLeavesOnePageShown()
{
    // Undoes what init() set. The next test's init() turns the animations off again.
    Navigator::setAnimationsEnabled(true);
    Navigator nav;
    nav.resize(640, 480);
    nav.show();
    QVERIFY(QTest::qWaitForWindowExposed(&nav));
    auto *a = nav.push(new Page(QStringLiteral("A")));
    auto *b = nav.push(new Page(QStringLiteral("B")));
    // B slides in over A, which stays on screen until the slide ends.
    QVERIFY(b->pos().x() > 0);
    QVERIFY(a->isVisible());
    // A second move while the first slide runs finishes the first at once.
    auto *c = nav.push(new Page(QStringLiteral("C")));
    // With C in place both pages beneath must be hidden, including A, whose slide was cut short.
    QTRY_VERIFY(!a->isVisible() && !b->isVisible());
    QTRY_COMPARE(c->pos(), QPoint(0, 0));
    QPointer<Page> gone(c);
    nav.pop();
    // While C slides out it is still shown and B is already visible under it; C is deleted only
    // when the slide is over.
    QVERIFY(c->isVisible());
    QVERIFY(b->isVisible());
    QTRY_VERIFY(gone.isNull());
    QCOMPARE(nav.current(), b);
    QVERIFY(b->isVisible());
    QCOMPARE(b->pos(), QPoint(0, 0));
    QVERIFY(!a->isVisible());
}

void TestNavigator::toastShowsAndHides()
{
    Navigator nav;
    nav.resize(640, 480);
    nav.show();
    nav.showToast(QStringLiteral("Saved <b>offline</b>"), ToastKind::Warning, 50);
    QVERIFY(nav.toast()->isVisible());
    QCOMPARE(nav.toast()->text(), QStringLiteral("Saved <b>offline</b>"));
    QCOMPARE(nav.toast()->textFormat(), Qt::PlainText);
    QCOMPARE(nav.toast()->kind(), ToastKind::Warning);
    QVERIFY(nav.toast()->geometry().bottom() <= nav.height());
    // The toast hides by itself after the 50 given above.
    QTRY_VERIFY(!nav.toast()->isVisible());
}

QTEST_MAIN(TestNavigator)
#include "tst_navigator.moc"
