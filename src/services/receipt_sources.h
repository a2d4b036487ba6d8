#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>

namespace korvane {

class ApiService;
class LocalStoreService;
class SyncManager;

// Every receipt the receipt pages list, newest first: the server's master receipt book, the
// payments waiting in the pending-sync queue and those kept in the local box until the
// background sync sends them, the waiting ones marked `pending` with the number "PENDING".
// The receipts list and the receipt books read through this one function, so a payment shows
// in both or in neither. `queue` may be null.
QCoro::Task<QList<QJsonObject>> loadAllReceipts(ApiService &api, SyncManager *queue);

// The placeholders of the payments kept in the local box until the background sync sends them.
QList<QJsonObject> locallyKeptReceipts(LocalStoreService &store);

} // namespace korvane
