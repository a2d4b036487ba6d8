#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace korvane {
class Navigator;
} // namespace korvane

// Renders the fee setup and invoicing pages with the demo school of a korvane-server started
// for the purpose (the one built beside this tool, or KORVANE_SERVER_BIN). `save` grabs the
// window under a page name; `saveWidget` grabs a dialog of its own. Returns false when the
// server could not be started or signed in to.
bool renderInvoicePages(korvane::Navigator &nav, const QString &tempDir,
                        const std::function<void(const QString &)> &save,
                        const std::function<void(const QString &, QWidget *)> &saveWidget);
