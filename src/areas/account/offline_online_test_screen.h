#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QJsonObject>

#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace korvane {

class ApiService;
class OfflineFirstSyncService;
class Spinner;

// A self-test page for the offline machinery: whether the program believes it is online, a
// re-check of the network and the server, a forced full sync, and the diagnostics with a card
// per group of findings; work the server refused is listed with its reason and can be cleared.
class OfflineOnlineTestScreen : public Page {
    Q_OBJECT
public:
    OfflineOnlineTestScreen(ApiService &api, OfflineFirstSyncService *sync,
                            QWidget *parent = nullptr);

    QCoro::Task<void> runDiagnostics();
    QCoro::Task<void> checkConnectivity();
    QCoro::Task<void> forceSync();

    QString statusMessage() const { return m_statusText; }
    bool isBusy() const { return m_busy; }
    // What "Copy diagnostics" copies.
    QString diagnosticsText();
    const std::optional<QJsonObject> &results() const { return m_results; }

private:
    void setStatus(const QString &text);
    void setBusy(bool busy);
    void renderOnline();
    void renderResults();
    void renderSetAside();
    // Reads the findings again once a refused item was cleared, and says which.
    QCoro::Task<void> afterClear(QString line);
    QFrame *makeCard(const QString &title, const QString &objectName, QWidget *parent);

    ApiService &m_api;
    OfflineFirstSyncService *m_sync;
    std::optional<QJsonObject> m_results;
    bool m_busy = false;
    QString m_statusText;
    QFrame *m_onlineCard;
    QLabel *m_onlineIcon;
    QLabel *m_onlineTitle;
    QLabel *m_onlineText;
    Spinner *m_spinner;
    QLabel *m_status;
    QPushButton *m_run;
    QPushButton *m_check;
    QPushButton *m_force;
    QWidget *m_resultsHost;
    QVBoxLayout *m_resultsLayout;
};

} // namespace korvane
