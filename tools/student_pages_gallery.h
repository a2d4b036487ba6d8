#pragma once

#include <QString>

#include <functional>

namespace korvane {
class ApiService;
class LocalStoreService;
class Navigator;
} // namespace korvane

// Renders the bursar's dashboard (offline and with figures), the register with a search and a
// report, the add and edit forms and the class import, calling `save` with each page's name.
void renderStudentPages(korvane::Navigator &nav, korvane::ApiService &api,
                        korvane::LocalStoreService &store, const QString &tempDir,
                        const std::function<void(const QString &)> &save);
