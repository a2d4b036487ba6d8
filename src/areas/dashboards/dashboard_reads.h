#pragma once

#include "core/outstanding.h"
#include "ui/page_read.h"

#include <QCoroTask>

namespace korvane {

class ApiService;

// The school's outstanding balances as a dashboard shows them: the last report read, whether
// one was ever read, and whether the latest read failed (what is shown is then older).
struct OutstandingRead {
    explicit OutstandingRead(const QObject *page) : read(page) {}

    // Reads the report again. False when its answer is not to be shown: the page is gone or a
    // newer read overtook this one. A failed read keeps the balances already read.
    QCoro::Task<bool> load(ApiService &api);

    OutstandingBalances balances;
    bool known = false;
    bool failed = false;
    PageRead read;
};

} // namespace korvane
