#pragma once

#include "areas/dashboards/dashboard_reads.h"
#include "core/bursar_figures.h"
#include "core/outstanding.h"
#include "ui/page.h"
#include "ui/page_read.h"
#include "ui/sign_out.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace korvane {

class ApiService;

// The bursar's landing page: the cash position, the day's activity, outstanding receivables,
// recent transactions and alerts, with a permanent side menu to every working area.
class BursarDashboard : public Page {
    Q_OBJECT
public:
    using PageFactory = std::function<Page *()>;

    explicit BursarDashboard(ApiService &api, QWidget *parent = nullptr);

    // The side menu's labels, top to bottom, without "Logout".
    static QStringList menuLabels();

    // Builds the page a menu label opens; pages not built in this version are placeholders.
    void setPageFactory(const QString &label, PageFactory factory);

    QCoro::Task<void> refresh();
    QCoro::Task<void> loadSummary();
    QCoro::Task<void> loadOutstanding();
    // Opens the page of `label` over the dashboard and refreshes when it closes.
    void openPage(const QString &label, const QString &selectedLabel = {});
    // Signing out keeps what waits to be sent; these say what waits.
    void setSignOutServices(SignOutServices services) { m_signOut = services; }
    QCoro::Task<bool> logout();

    QString selectedMenuLabel() const { return m_selected; }
    QJsonObject summary() const { return m_summary; }
    const OutstandingBalances &outstanding() const { return m_outstanding.balances; }
    bool isOffline() const { return m_offline; }
    bool isLoading() const { return m_loading; }
    // Whether the last summary read failed (the error panel with "Retry" is shown).
    bool hasFailed() const { return m_failed; }

    void returnedTo(bool result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool isShown() const;
    void rebuildContent();
    void rebuildMenu();
    QWidget *buildFinancialPosition();
    QWidget *buildToday();
    QWidget *buildOutstandingCard();
    QWidget *buildRecent();
    QWidget *buildAlerts();
    QWidget *buildQuickActions();
    QWidget *buildOfflineBanner();

    ApiService &m_api;
    QHash<QString, PageFactory> m_factories;
    SignOutServices m_signOut;
    QString m_selected = QStringLiteral("Dashboard");
    QJsonObject m_summary;
    OutstandingRead m_outstanding{this};
    bool m_offline = false;
    bool m_loading = true;
    bool m_failed = false;
    bool m_started = false;
    PageRead m_summaryRead{this};

    QHash<QString, QPushButton *> m_menuButtons;
    QStackedWidget *m_main;
    QWidget *m_content;
    QVBoxLayout *m_contentLayout;
};

} // namespace korvane
