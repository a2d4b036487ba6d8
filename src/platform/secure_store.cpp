/*
 * Keeps credentials either in plain memory or in the desktop's secret service through QtKeychain.
 * The keychain store remembers what the service last confirmed, so repeated reads need no new job,
 * and counts writes per key so that a slow answer cannot overwrite newer knowledge. Once the
 * service proves unusable, it switches to an in-memory store for the rest of the run.
 */
#include "secure_store.h"

#include "core/log.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace korvane {

QCoro::Task<SecureStore::ReadResult> MemorySecureStore::read(QString key)
{
    // Callers tell three results apart: a value, no value without an error (the entry does not
    // exist), and no value with an error (the read failed).
    if (!m_failure.isEmpty())
        co_return ReadResult{std::nullopt, m_failure};
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        co_return ReadResult{};
    co_return ReadResult{*it, {}};
}

QCoro::Task<QString> MemorySecureStore::write(QString key, std::optional<QString> value)
{
    if (!m_failure.isEmpty())
        co_return m_failure;
    if (value)
        m_entries.insert(key, *value);
    else
        m_entries.remove(key);
    co_return QString();
}

QCoro::Task<QString> MemorySecureStore::removeAll()
{
    if (!m_failure.isEmpty())
        co_return m_failure;
    m_entries.clear();
    co_return QString();
}

KeychainSecureStore::KeychainSecureStore(QString service) : m_service(std::move(service)) {}

const QStringList &KeychainSecureStore::knownKeys()
{
    static const QStringList keys{QStringLiteral("access"),       QStringLiteral("refresh"),
                                  QStringLiteral("role"),         QStringLiteral("username"),
                                  QStringLiteral("user_id"),      QStringLiteral("school_id"),
                                  QStringLiteral("offline_users")};
    return keys;
}

namespace {
// Decides which errors cause the lasting switch to memory. Any other error goes back to the caller
// as text and leaves the service in use.
bool noSecretService(QKeychain::Error e)
{
    return e == QKeychain::NoBackendAvailable || e == QKeychain::OtherError ||
           e == QKeychain::AccessDeniedByUser || e == QKeychain::NotImplemented;
}
} // namespace

// One-way: nothing here resets the flag, so the warning is logged once even if several pending
// jobs fail together.
void KeychainSecureStore::fallBack(const QString &why)
{
    if (m_fallback)
        return;
    m_fallback = true;
    qCWarning(lcPlatform).noquote()
        << QStringLiteral("⚠️ No secret service available (%1); keeping credentials in memory "
                          "for this run")
               .arg(why);
}

// A remembered nullopt means the entry is known to be absent, which differs from a key missing in
// m_known, whose state must be asked for.
void KeychainSecureStore::remember(const QString &key, std::optional<QString> value)
{
    m_known.insert(key, std::move(value));
}

void KeychainSecureStore::forget(const QString &key)
{
    m_known.remove(key);
    ++m_writes[key];
}

QCoro::Task<SecureStore::ReadResult> KeychainSecureStore::read(QString key)
{
    if (m_fallback)
        co_return co_await m_memory.read(key);
    if (const auto known = m_known.constFind(key); known != m_known.cend())
        co_return ReadResult{*known, {}};
    // If a write starts while this read is pending, the count moves, say from 3 to 4. The caller
    // still gets the value read, but it is not remembered, as it may be the old one.
    const quint64 writesBefore = m_writes.value(key);
    QKeychain::ReadPasswordJob job(m_service);
    // The job lives in the coroutine's frame, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    const bool unchanged = m_writes.value(key) == writesBefore;
    if (job.error() == QKeychain::NoError) {
        if (unchanged)
            remember(key, job.textData());
        co_return ReadResult{job.textData(), {}};
    }
    if (job.error() == QKeychain::EntryNotFound) {
        if (unchanged)
            remember(key, std::nullopt);
        co_return ReadResult{};
    }
    if (noSecretService(job.error())) {
        fallBack(job.errorString());
        co_return co_await m_memory.read(key);
    }
    co_return ReadResult{std::nullopt, job.errorString()};
}

QCoro::Task<QString> KeychainSecureStore::write(QString key, std::optional<QString> value)
{
    if (m_fallback)
        co_return co_await m_memory.write(key, value);
    // Until the service answers, what it holds is unknown: reads meanwhile go to the service.
    forget(key);
    // With two overlapping writes numbered 1 and 2, the first to finish finds the count at 2 and
    // leaves m_known alone if it is number 1. A write that ended in the fallback is not remembered
    // either, since its value sits in m_memory.
    const quint64 mine = m_writes.value(key);
    const QString err = co_await writeToService(key, value);
    // A later write of the same entry that is still in flight decides what is remembered.
    if (err.isEmpty() && !m_fallback && m_writes.value(key) == mine)
        remember(key, value);
    co_return err;
}

QCoro::Task<QString> KeychainSecureStore::writeToService(QString key, std::optional<QString> value)
{
    if (value) {
        QKeychain::WritePasswordJob job(m_service);
        job.setAutoDelete(false);
        job.setKey(key);
        job.setTextData(*value);
        job.start();
        co_await qCoro(&job, &QKeychain::Job::finished);
        if (job.error() == QKeychain::NoError)
            co_return QString();
        if (noSecretService(job.error())) {
            fallBack(job.errorString());
            co_return co_await m_memory.write(key, value);
        }
        co_return job.errorString();
    }
    QKeychain::DeletePasswordJob job(m_service);
    job.setAutoDelete(false);
    job.setKey(key);
    job.start();
    co_await qCoro(&job, &QKeychain::Job::finished);
    // Removing an entry that does not exist has reached its goal, so it counts as success.
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        co_return QString();
    if (noSecretService(job.error())) {
        fallBack(job.errorString());
        co_return co_await m_memory.write(key, value);
    }
    co_return job.errorString();
}

// Goes through write for each key so that the counts and remembered values stay right. An error
// does not stop the loop: the remaining keys are still tried and the first error is returned. A
// key missing from knownKeys is not removed.
QCoro::Task<QString> KeychainSecureStore::removeAll()
{
    QString firstError;
    for (const QString &key : knownKeys()) {
        const QString err = co_await write(key, std::nullopt);
        if (!err.isEmpty() && firstError.isEmpty())
            firstError = err;
    }
    co_return firstError;
}

} // namespace korvane
