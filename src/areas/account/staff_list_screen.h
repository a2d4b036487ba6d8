#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>

class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace korvane {

class ApiService;

// The administrator's list of the school's staff: each account with its role and whether it
// may sign in, and "Disable" or "Enable" beside it (never on the administrator's own). A
// disabled user is signed out everywhere at once; disabling asks first.
class StaffListScreen : public Page {
    Q_OBJECT
public:
    explicit StaffListScreen(ApiService &api, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    // Asks before disabling; enabling needs no question.
    void requestActive(const QJsonObject &user, bool active);

    const QJsonArray &users() const { return m_users; }
    bool isLoading() const { return m_loading; }

protected:
    void beginLoading() override;

private:
    QCoro::Task<void> setActive(QJsonObject user, bool active);
    void render();
    QWidget *makeCard(const QJsonObject &user);

    ApiService &m_api;
    QJsonArray m_users;
    qint64 m_ownId = 0;
    bool m_loading = true;
    bool m_busy = false;
    QStackedWidget *m_body;
    QLabel *m_failedReason;
    QWidget *m_listHost;
    QVBoxLayout *m_listLayout;
};

} // namespace korvane
