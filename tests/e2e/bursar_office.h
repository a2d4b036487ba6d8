/*
 * Gives a test the bursar's deposit pages on a machine that talks to the server at a given
 * address. Office sets up the services and a window with a root page. Its open pushes a page and
 * waits, through waitUntil, for it to load.
 */
#pragma once

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"

#include "areas/banking/bank_deposits_screen.h"
#include "areas/banking/deposit_detail_screen.h"
#include "ui/navigator.h"
#include "ui/page.h"

#include <QDeadlineTimer>
#include <QTest>

#include <functional>

namespace korvane::test {

// Keeps events running between tries, 20 ms apart. A timeout is not reported, so callers must test
// the condition again.
inline void waitUntil(const std::function<bool()> &done, int ms = 15000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QTest::qWait(20);
}

// One user's machine signed in as the bursar, with a window.
struct Office {
    ServiceFixture fx;
    // Declared after fx so that it is destroyed first.
    Navigator nav;

    explicit Office(const QUrl &base) : fx({}, base)
    {
        nav.push(new Page(QStringLiteral("root")));
        nav.resize(1000, 900);
        nav.show();
    }
    bool login()
    {
        return QCoro::waitFor(
                   fx.api->login(QStringLiteral("bursar"), ServerProcess::defaultDemoPassword()))
            .ok();
    }
    // The page pushed, once it has loaded.
    template <typename P> P *open(P *page)
    {
        nav.push(page);
        waitUntil([page] { return !page->isLoading(); });
        return page;
    }
    BankDepositsScreen *openDeposits() { return open(new BankDepositsScreen(*fx.api)); }
    DepositDetailScreen *openDetail(const QJsonObject &deposit)
    {
        return open(new DepositDetailScreen(*fx.api, deposit));
    }
    QString toast() const { return nav.toast()->isVisible() ? nav.toast()->text() : QString(); }
};

} // namespace korvane::test
