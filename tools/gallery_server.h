#pragma once

#include <QString>

#include <functional>

class QProcess;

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

// Processes events until `done` holds or `ms` have passed.
void waitUntil(const std::function<bool()> &done, int ms = 20000);

// Closes the page on top and deletes it before the next picture.
void closePage(Navigator &nav);

} // namespace korvane::gallery
