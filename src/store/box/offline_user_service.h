#pragma once

#include "core/clock.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace korvane {

class SecureStore;

// Staff accounts registered while the server could not be reached, kept as one JSON list in
// the secure key store. They are kept only: nothing sends them to the server and sign-in does
// not read them.
class OfflineUserService {
public:
    static constexpr auto storeKey = "offline_users";

    struct Result {
        bool success = false;
        QString message;
        QJsonObject user; // the new record, on success
    };

    explicit OfflineUserService(SecureStore &store, Clock clock = {});

    QCoro::Task<Result> registerUser(QString email, QString name, QString password, QString role,
                                     QString school, QString username);

    // The kept records. An absent, empty or unreadable entry gives an empty list.
    QCoro::Task<QJsonArray> loadUsers();

private:
    struct Loaded {
        QJsonArray users;
        QString error; // the store itself could not be read
    };
    QCoro::Task<Loaded> load();

    SecureStore &m_store;
    Clock m_clock;
};

} // namespace korvane
