#pragma once

#include "core/waiting_work.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace korvane {

class ApiService;
class LocalStoreService;
class OfflineFirstSyncService;
class Page;
class SyncManager;

// What a sign-out must leave alone: payments and other changes made on this machine that the
// server has not confirmed. They belong to the school, not to the session, and stay in the
// local box and the pending-sync queue for the next sign-in to send.
struct SignOutServices {
    OfflineFirstSyncService *sync = nullptr;
    SyncManager *queue = nullptr;
    LocalStoreService *store = nullptr;
};

// What waits, from the store (the session's own when none is given) and the queue (the
// background sync's when none is given): the one count the dashboards and diagnostics show.
WaitingWork waitingWork(const SignOutServices &services, LocalStoreService &fallbackStore);

// Signs out from a dashboard. With work waiting or set aside, asks first, saying what waits and
// what the server refused and why: "Sync now" (offered while something can still be sent) sends
// it and asks again while anything is left, "Sign out and keep them" signs out keeping
// everything, "Cancel" stays.
// With nothing waiting, asks "Confirm Logout" only when `confirm` is set. Then stops the page's
// own background work (`stopPageWork`), clears the response cache and the session's key-store
// entries and the role (the offline accounts stay), and replaces every page with the sign-in
// page. Yields whether the user was signed out.
QCoro::Task<bool> signOutFrom(Page *page, ApiService &api, SignOutServices services, bool confirm,
                              std::function<void()> stopPageWork = {});

} // namespace korvane
