#pragma once

#include "core/clock.h"
#include "core/local_ids.h"
#include "platform/app_config.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace korvane {

// Outcome of a store operation that changes data. `key` is where a record was stored.
struct StoreResult {
    QString error; // empty on success
    QString key;
    bool ok() const { return error.isEmpty(); }
};

// Outcome of a store read; `value` holds the default when `error` is set.
template <typename T> struct StoreRead {
    T value{};
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// A journal entry with the key it is kept under.
struct JournalEntry {
    QString key;
    QJsonObject entry;
};

// The local key-value boxes: the users who may sign in offline and local copies of students,
// receipts, expenses, invoices, banks and fee types, plus the journal of offline changes. One
// SQLite file in the given folder, the data folder in the program (WAL, synchronous=FULL,
// owner-only), checked and salvaged when opened (openCheckedSqlite). Failures come back as
// values; nothing throws.
class LocalStoreService : public QObject {
    Q_OBJECT
public:
    static inline const QString kDefaultFileName = QStringLiteral("korvane_boxes.db");

    LocalStoreService(QString documentsDir, QList<SeedAccount> seedAccounts, Clock clock = {},
                      QString fileName = kDefaultFileName, QObject *parent = nullptr);
    ~LocalStoreService() override;

    // Opens the boxes and seeds the configured accounts; does nothing once it has succeeded.
    // A failure leaves the store uninitialised so that the next call starts again.
    bool init();
    bool isInitialised() const { return m_initialised; }
    QString filePath() const;
    const QList<SeedAccount> &seedAccounts() const { return m_seedAccounts; }
    bool isSeedAccount(const QString &username) const; // compared lower-cased

    static QString hashPassword(const QString &password);

    // ---- users ----
    // Stores the record under its `username`.
    StoreResult saveUser(const QJsonObject &user);
    StoreResult removeUser(const QString &username);
    StoreRead<std::optional<QJsonObject>> getUser(const QString &username);
    // On a match: {"username", "role", "user_id", "school_id"} and `lastLogin` stamped. No match:
    // an empty value without error; a failing store: an empty value with the error.
    StoreRead<std::optional<QJsonObject>> authenticateUser(const QString &username,
                                                           const QString &password);

    // ---- data boxes ----
    // Each stores under the record key (id, else localId, else a new unique prefix+ms key),
    // stamps `createdAt` (`updatedAt` for students) and `synced` into the caller's record.
    StoreResult saveStudent(QJsonObject &record);
    StoreResult saveReceipt(QJsonObject &record);
    StoreResult saveExpense(QJsonObject &record);
    StoreResult saveInvoice(QJsonObject &record);
    // Saves the server's record of one kept under `localKey` and removes that local copy, in
    // one commit: the box never holds the record twice, nor loses it.
    StoreResult replaceReceipt(const QString &localKey, QJsonObject &record);
    StoreResult replaceExpense(const QString &localKey, QJsonObject &record);
    // Many records in one transaction: all stored or none.
    StoreResult saveStudents(QList<QJsonObject> &records);
    StoreResult saveReceipts(QList<QJsonObject> &records);
    StoreResult saveExpenses(QList<QJsonObject> &records);
    StoreResult saveInvoices(QList<QJsonObject> &records);

    // The school's banks and fee types as the server last listed them: each call replaces the
    // whole box (one transaction), so a bank the school removed is not offered offline.
    StoreResult saveBanks(QList<QJsonObject> &records);
    StoreResult saveFeeTypes(QList<QJsonObject> &records);
    StoreRead<QList<QJsonObject>> getBanks();
    StoreRead<QList<QJsonObject>> getFeeTypes();

    // Store under the given key; `synced` as for saves. Only students get a stamp.
    StoreResult updateStudent(const QString &key, QJsonObject &record);
    StoreResult updateReceipt(const QString &key, QJsonObject &record);
    StoreResult updateExpense(const QString &key, QJsonObject &record);

    // Copies of every record, in key order (keys compared as texts).
    StoreRead<QList<QJsonObject>> getStudents();
    StoreRead<QList<QJsonObject>> getReceipts();
    StoreRead<QList<QJsonObject>> getExpenses();
    StoreRead<QList<QJsonObject>> getInvoices();
    // Only the records whose `synced` is false, in key order: what the background sync walks,
    // without decoding a whole school's records each time.
    StoreRead<QList<QJsonObject>> getUnsyncedStudents();
    StoreRead<QList<QJsonObject>> getUnsyncedReceipts();
    StoreRead<QList<QJsonObject>> getUnsyncedExpenses();
    StoreRead<QList<QJsonObject>> getUnsyncedInvoices();
    // Runs `work` (single-record operations only) in one transaction, so many small writes
    // cost one disk sync. Rolled back when `work` reports an error.
    StoreResult inTransaction(const std::function<StoreResult()> &work);

    // A new local key for a receipt or an expense made on this machine ("receipt_" or
    // "expense_" and the milliseconds), never one the box already holds.
    QString newReceiptKey();
    QString newExpenseKey();

    StoreRead<std::optional<QJsonObject>> getReceipt(const QString &key);
    StoreRead<std::optional<QJsonObject>> getExpense(const QString &key);
    StoreResult deleteExpense(const QString &key);
    // Removes a receipt kept under a local key once the server's record replaced it.
    StoreResult deleteReceipt(const QString &key);

    // ---- currencies ----
    // What this machine last read of the school's currencies and of each currency's rate in
    // force ({date, currency, rate, source, read_at}), by key: a payment taken offline uses it
    // and says how old it is. A rate is forgotten when the server says none is in force.
    StoreResult saveCurrencyRecord(const QString &key, const QJsonObject &record);
    StoreResult forgetCurrencyRecord(const QString &key);
    StoreRead<std::optional<QJsonObject>> currencyRecord(const QString &key);

    // ---- journal ----
    // Adds the entry with `timestamp` under "sync_" + milliseconds (unique).
    StoreResult addToSyncQueue(QJsonObject entry);
    StoreRead<QList<JournalEntry>> getSyncQueue();
    StoreResult removeFromSyncQueue(const QString &key);

    // Records whose `synced` is false over students, receipts, expenses and invoices.
    StoreRead<int> getUnsyncedCount();

private:
    struct BoxSpec {
        const char *box;
        const char *prefix;
        const char *stamp;
    };
    static const BoxSpec kStudents, kReceipts, kExpenses, kInvoices, kBanks, kFeeTypes;

    QString checkOpen() const;
    // `made` tells whether the key was newly made (the record has neither id nor localId).
    QString recordKey(const BoxSpec &boxDef, const QJsonObject &record, bool *made = nullptr);
    // `replacedKey`, when given, is removed in the same commit (unless a record took its key).
    StoreResult saveRecords(const BoxSpec &boxDef, QList<QJsonObject *> records,
                            const QString &replacedKey = {});
    StoreResult replaceBox(const BoxSpec &boxDef, QList<QJsonObject> &records);
    StoreResult putRecord(const QString &box, const QString &key, const QJsonObject &record,
                          bool synced);
    StoreResult updateRecord(const BoxSpec &boxDef, const QString &key, QJsonObject &record,
                             bool stamp);
    StoreRead<QList<QJsonObject>> allRecords(const QString &box, bool unsyncedOnly = false);
    StoreRead<std::optional<QJsonObject>> oneRecord(const QString &box, const QString &key);
    StoreResult removeRecord(const QString &box, const QString &key);
    bool keyExists(const QString &box, const QString &key);
    void restrictFiles() const;

    QString m_documentsDir;
    QString m_fileName;
    QList<SeedAccount> m_seedAccounts;
    Clock m_clock;
    QString m_connectionName;
    LocalIdGenerator m_ids;
    bool m_initialised = false;
};

} // namespace korvane
