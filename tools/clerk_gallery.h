#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace korvane {
class Navigator;

// The clerk's dashboard over a scripted school: wide, narrow, with the drawer open, and
// offline. `window` is resized for the narrow shot and restored.
void galleryClerkDashboard(Navigator &nav, QWidget &window, const QString &documentsDir,
                           const std::function<void(const QString &)> &save);
} // namespace korvane
