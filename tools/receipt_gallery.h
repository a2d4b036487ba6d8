#pragma once

#include <QString>

#include <functional>

namespace korvane {
class ApiService;
class Navigator;

// The receipting and bank pages with fixture records, each saved through `save(name)`.
void galleryReceiptPages(Navigator &nav, ApiService &api,
                         const std::function<void(const QString &)> &save);
} // namespace korvane
