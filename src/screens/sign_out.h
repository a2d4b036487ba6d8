#pragma once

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

struct WaitingWork {
    int payments = 0; // receipts kept locally or queued
    int others = 0;   // expenses, journalled changes, queued slips and entries
    int total() const { return payments + others; }
};
WaitingWork waitingWork(const SignOutServices &services);

// "2 payments and 1 other change are waiting to be sent to the server."
QString waitingWorkText(const WaitingWork &work);

// Signs out from a dashboard. With work waiting, asks first: "Sync now" sends it and asks again
// while anything is left, "Sign out and keep them" signs out keeping everything, "Cancel" stays.
// With nothing waiting, asks "Confirm Logout" only when `confirm` is set. Then stops the page's
// own background work (`stopPageWork`), clears the response cache and the session's key-store
// entries and the role (the offline accounts stay), and replaces every page with the sign-in
// page. Yields whether the user was signed out.
QCoro::Task<bool> signOutFrom(Page *page, ApiService &api, SignOutServices services, bool confirm,
                              std::function<void()> stopPageWork = {});

} // namespace korvane
