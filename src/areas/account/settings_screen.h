#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QJsonObject>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvane {

class ApiService;
class OfflineFirstSyncService;
class SyncManager;

// "Settings & Sync": the signed-in user's settings as the server keeps them, the sending of the
// waiting work on request with a report of what it did, and the way to the offline/online test.
class SettingsScreen : public Page {
    Q_OBJECT
public:
    // `queue` and `sync` may be null (a window without them); the sync then reports that.
    SettingsScreen(ApiService &api, SyncManager *queue, OfflineFirstSyncService *sync,
                   QWidget *parent = nullptr);

    QCoro::Task<void> load();
    // "Save Settings"; with "Enable Auto Sync" on, the waiting work is sent afterwards.
    QCoro::Task<void> save();
    // "Manual Sync".
    QCoro::Task<void> manualSync();

    // The record sent on save: the five fields as typed and the switch.
    QJsonObject settingsRecord() const;
    QString statusText() const;
    bool isLoaded() const { return m_loaded; }
    bool isBusy() const { return m_busy; }

protected:
    void beginLoading() override { load(); }

private:
    // Sends what waits (the local box through the background sync, then the queue) and says
    // what happened.
    QCoro::Task<QString> syncAndReport();
    void fill(const QJsonObject &settings);
    void setStatus(const QString &text, bool problem = false);
    void setBusy(bool busy);

    ApiService &m_api;
    SyncManager *m_queue;
    OfflineFirstSyncService *m_sync;
    QLineEdit *m_schoolName;
    QLineEdit *m_logoUrl;
    QLineEdit *m_termDates;
    QLineEdit *m_bankName;
    QLineEdit *m_accountNumber;
    QCheckBox *m_autoSync;
    QPushButton *m_save;
    QPushButton *m_syncButton;
    QPushButton *m_retry;
    QLabel *m_status;
    bool m_loaded = false;
    bool m_busy = false;
};

} // namespace korvane
