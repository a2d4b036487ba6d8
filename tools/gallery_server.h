#pragma once

#include "net/api_service.h"
#include "net/connectivity_service.h"
#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "store/box/local_store_service.h"

#include <QProcess>
#include <QString>

#include <functional>

namespace korvane {
class Navigator;
}

// What the galleries that draw pages over the demo school share: the server they start, waiting
// for a page to settle, and closing a page.
namespace korvane::gallery {

// The demo accounts' password on the galleries' own server.
extern const QString demoPassword;

// Starts korvane-server with the demo school on a free port and answers the port; 0 when it
// could not be started. The binary is $KORVANE_SERVER_BIN, else the one built beside the gallery.
quint16 startServer(QProcess &server, const QString &dataDir);

// A gallery's own server with the demo school, under `root` of the gallery's temporary folder,
// and a run's services talking to it (nobody signed in yet). `started` is false when the server
// could not be started.
struct DemoOffice {
    explicit DemoOffice(const QString &root);
    ~DemoOffice();

    QProcess server;
    bool started = false;
    AppConfig config;
    MemorySecureStore secureStore;
    LocalStoreService localStore;
    ConnectivityService connectivity{nullptr};
    ApiService api;
};

// Processes events until `done` holds or `ms` have passed.
void waitUntil(const std::function<bool()> &done, int ms = 20000);

// Closes the page on top and deletes it before the next picture.
void closePage(Navigator &nav);

} // namespace korvane::gallery
