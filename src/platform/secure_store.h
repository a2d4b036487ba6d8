#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace korvane {

// The desktop's store for secrets. Text entries by key. A write of an absent value removes the
// entry. Operations report failure by their result; they never throw.
class SecureStore {
public:
    virtual ~SecureStore() = default;

    struct ReadResult {
        std::optional<QString> value;
        QString error; // non-empty when the store could not be read
    };

    virtual QCoro::Task<ReadResult> read(QString key) = 0;
    // Empty error text on success.
    virtual QCoro::Task<QString> write(QString key, std::optional<QString> value) = 0;
    // Removes every entry the application keeps.
    virtual QCoro::Task<QString> removeAll() = 0;
};

// Keeps the secrets in memory for this run only. Used by tests, and by the keychain store when
// the desktop offers no secret service.
class MemorySecureStore final : public SecureStore {
public:
    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<QString> write(QString key, std::optional<QString> value) override;
    QCoro::Task<QString> removeAll() override;

    // For tests: make every call fail with this text (empty: work normally).
    void setFailure(const QString &error) { m_failure = error; }
    const QHash<QString, QString> &entries() const { return m_entries; }

private:
    QHash<QString, QString> m_entries;
    QString m_failure;
};

// The secret service through QtKeychain. When it answers that no secret service exists (a bare
// session, CI), the store switches to memory for the rest of the run and logs one warning;
// secrets never go to a plain file. Each entry is read from the service once and then answered
// from memory, kept up to date by this store's own writes: every request reads the access
// token, and a round trip to the secret service per request is slower than the request.
class KeychainSecureStore final : public SecureStore {
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("korvane"));

    QCoro::Task<ReadResult> read(QString key) override;
    QCoro::Task<QString> write(QString key, std::optional<QString> value) override;
    QCoro::Task<QString> removeAll() override;

    bool usingMemoryFallback() const { return m_fallback; }

    // Every key the application writes, so that removeAll can remove them one by one.
    static const QStringList &knownKeys();

private:
    void fallBack(const QString &why);
    QCoro::Task<QString> writeToService(QString key, std::optional<QString> value);
    void remember(const QString &key, std::optional<QString> value);
    void forget(const QString &key);

    QString m_service;
    bool m_fallback = false;
    MemorySecureStore m_memory;
    QHash<QString, std::optional<QString>> m_known; // what the service holds, as last seen
    // Bumped by every write: a read that was in flight across a write must not put back
    // the value it saw before.
    QHash<QString, quint64> m_writes;
};

} // namespace korvane
