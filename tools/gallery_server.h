#pragma once

#include "platform/app_config.h"
#include "platform/secure_store.h"
#include "services/api_service.h"
#include "services/connectivity_service.h"
#include "services/local_store_service.h"

#include <QProcess>
#include <QString>

#include <functional>
#include <memory>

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

// The demo school's server in `root`/server and this machine's services over it, files in
// `root`/documents. start() is false when the server could not be started.
struct GalleryOffice {
    QProcess server;
    AppConfig config;
    MemorySecureStore secureStore;
    std::unique_ptr<LocalStoreService> localStore;
    std::unique_ptr<ConnectivityService> connectivity;
    std::unique_ptr<ApiService> api;

    bool start(const QString &root);
    ~GalleryOffice();
};

// Processes events until `done` holds or `ms` have passed.
void waitUntil(const std::function<bool()> &done, int ms = 20000);

// Closes the page on top and deletes it before the next picture.
void closePage(Navigator &nav);

} // namespace korvane::gallery
