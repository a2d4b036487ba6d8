/*
 * Registers a user by reading the whole JSON array from the secure store, checking the new
 * username and email against it, appending one record and writing the array back under the same
 * key. Both public calls read through load(), which keeps a store error apart from an absent or
 * empty value: registerUser() stops on that error, while loadUsers() drops it and returns just the
 * list. No list is cached between calls, so each call starts from what the store holds.
 */
#include "store/box/offline_user_service.h"

#include "core/crypto.h"
#include "core/local_ids.h"
#include "core/log.h"
#include "platform/secure_store.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

namespace korvane {

namespace {

QString key()
{
    return QString::fromLatin1(OfflineUserService::storeKey);
}

// The comparison is exact and case-sensitive: "Ann" does not match a kept "ann". A record whose
// field is missing or not a string never matches, even when the value sought is empty.
bool anyHas(const QJsonArray &users, const char *field, const QString &value)
{
    for (const QJsonValue &v : users) {
        const QJsonValue kept = v.toObject().value(QLatin1String(field));
        if (kept.isString() && kept.toString() == value)
            return true;
    }
    return false;
}

} // namespace

OfflineUserService::OfflineUserService(SecureStore &store, Clock clock)
    : m_store(store), m_clock(std::move(clock))
{}

QCoro::Task<OfflineUserService::Loaded> OfflineUserService::load()
{
    const SecureStore::ReadResult read = co_await m_store.read(key());
    if (!read.error.isEmpty())
        co_return Loaded{{}, read.error};
    // An absent entry is the normal state before the first registration, so it carries no error
    // and registerUser() can go on to create the list.
    if (!read.value || read.value->isEmpty())
        co_return Loaded{};
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(read.value->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qCWarning(lcAuth).noquote()
            << QStringLiteral("Error loading users: ") + parseError.errorString();
        co_return Loaded{};
    }
    if (!doc.isArray()) {
        qCWarning(lcAuth).noquote()
            << QStringLiteral("Error loading users: the stored value is not a list");
        co_return Loaded{};
    }
    co_return Loaded{doc.array(), {}};
}

QCoro::Task<QJsonArray> OfflineUserService::loadUsers()
{
    const Loaded loaded = co_await load();
    co_return loaded.users;
}

QCoro::Task<OfflineUserService::Result>
OfflineUserService::registerUser(QString email, QString name, QString password, QString role,
                                 QString school, QString username)
{
    const auto failed = [](const QString &why) {
        return Result{false, QStringLiteral("Registration failed: ") + why, {}};
    };
    Loaded loaded = co_await load();
    // A store that cannot be read is not an empty one: writing now would drop every account
    // kept before.
    if (!loaded.error.isEmpty())
        co_return failed(loaded.error);
    QJsonArray users = loaded.users;

    if (anyHas(users, "username", username))
        co_return Result{false, QStringLiteral("Username already exists"), {}};
    if (anyHas(users, "email", email))
        co_return Result{false, QStringLiteral("Email already exists"), {}};

    QSet<QString> ids;
    for (const QJsonValue &v : users)
        ids.insert(v.toObject().value(QLatin1String("id")).toString());
    // The generator lives for this call only, so it knows the ids of earlier registrations just
    // through the set passed in the callback.
    LocalIdGenerator idGenerator;
    const QString id = idGenerator.next(QStringLiteral("offline_"), m_clock.nowMs(),
                                        [&ids](const QString &k) { return ids.contains(k); });

    // Username and email are stored as given, the form anyHas() compares later. The role is
    // lower-cased, so "Admin" is kept as "admin".
    const QJsonObject record{
        {QStringLiteral("id"), id},
        {QStringLiteral("username"), username},
        {QStringLiteral("email"), email},
        {QStringLiteral("name"), name},
        {QStringLiteral("password"), sha256Hex(password)},
        {QStringLiteral("role"), role.toLower()},
        {QStringLiteral("school"), school.isEmpty() ? QStringLiteral("default") : school},
        {QStringLiteral("created_at"), m_clock.isoLocalNow()},
        {QStringLiteral("is_offline"), true},
    };
    users.append(record);
    const QString encoded = QString::fromUtf8(QJsonDocument(users).toJson(QJsonDocument::Compact));
    // Success is reported only after this write. On failure the appended record exists just in the
    // local array and goes with it.
    const QString writeError = co_await m_store.write(key(), encoded);
    if (!writeError.isEmpty())
        co_return failed(writeError);
    co_return Result{true, QStringLiteral("User registered successfully (offline)"), record};
}

} // namespace korvane
