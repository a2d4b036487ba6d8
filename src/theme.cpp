#include "theme.h"

#include <QApplication>

namespace korvane {

void AppThemes::applyLightTheme(QApplication &) {}

} // namespace korvane
