#pragma once

#include "../screens/screen_fixture.h"
#include "../server/server_process.h"

#include "store/receipt_client.h"
#include "store/sync_manager.h"
#include "ui/navigator.h"
#include "ui/page.h"

namespace korvane::test {

// A clerk's desk against a real korvane-server: this run's services, the receipt client and its
// queue, and a window whose navigator holds a root page for the pages pushed on it.
struct CounterDesk {
    ServiceFixture fx;
    ReceiptClient client;
    SyncManager sync;
    Navigator nav;

    explicit CounterDesk(const QUrl &server)
        : fx({}, server), client(*fx.api), sync(&client, nullptr)
    {
        nav.push(new Page(QStringLiteral("root")));
        nav.resize(900, 1000);
        nav.show();
    }

    bool signIn(const QString &username)
    {
        return QCoro::waitFor(fx.api->login(username, ServerProcess::defaultDemoPassword())).ok();
    }
};

} // namespace korvane::test
