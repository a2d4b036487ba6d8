#pragma once

#include "core/admin_figures.h"
#include "ui/page.h"
#include "ui/page_read.h"
#include "ui/sign_out.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;
class QWidget;

namespace korvane {

class ApiService;
class LineChartPainter;

// The administrator's landing page: income, expenses and outstanding fees, the trend of the
// last six months, enrolment by grade and the latest payments, refreshed every 30 seconds and
// whenever the program comes back to the front. Figures that could not be read are shown as
// "—" with a notice; a failed refresh keeps the figures last read.
class AdminDashboard : public Page {
    Q_OBJECT
public:
    using PageFactory = std::function<Page *()>;

    explicit AdminDashboard(ApiService &api, SignOutServices signOut = {},
                            QWidget *parent = nullptr);

    // The side menu's entries, top to bottom, without the headings and "Logout".
    static QStringList menuLabels();
    // Builds the page an entry opens; entries without one open an honest placeholder.
    void setPageFactory(const QString &label, PageFactory factory);
    // Builds the page of a receipt of the recent activity (the receipts area's, handed over by
    // the route table); without one a row opens nothing.
    using RecordPageFactory = std::function<Page *(const QJsonObject &record)>;
    void setReceiptPageFactory(RecordPageFactory factory) { m_receiptPage = std::move(factory); }

    QCoro::Task<void> load();
    void openPage(const QString &label);
    void openMenu();
    void closeMenu();
    bool isMenuOpen() const;
    QCoro::Task<bool> logout();

    // What the page shows, for tests. A figure is nothing until it has been read once.
    using Figures = AdminFigures;
    const Figures &figures() const { return m_figures; }
    // Whether the last load left any figure unread (the notice is shown).
    bool hasUnreadFigures() const { return !m_unread.isEmpty(); }
    bool isLoading() const { return m_loads > 0; }
    int autoRefreshIntervalMs() const;
    bool isAutoRefreshActive() const;

    void returnedTo(bool result) override;

protected:
    void beginLoading() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool isShown() const;
    void rebuild();
    void updateStatusChip();
    QWidget *buildNotice();
    QWidget *buildStatistics();
    QWidget *buildTrendCard();
    QWidget *buildEnrolmentCard();
    QWidget *buildActivityCard();
    void buildMenu();

    ApiService &m_api;
    SignOutServices m_signOut;
    QHash<QString, PageFactory> m_factories;
    RecordPageFactory m_receiptPage;
    Figures m_figures;
    QStringList m_unread;
    QString m_unreadReason;
    QDateTime m_lastRead;
    bool m_everLoaded = false;
    int m_loads = 0;
    PageRead m_read{this};
    double m_progress = 0;

    QTimer *m_timer;
    QVariantAnimation *m_entry;
    QStackedWidget *m_stack;
    QWidget *m_content;
    QVBoxLayout *m_contentLayout;
    QLabel *m_dateLabel;
    QLabel *m_statusText;
    QWidget *m_statusSpinner;
    QWidget *m_statusDot;
    QFrame *m_menu;
    QWidget *m_menuShade;
    LineChartPainter *m_chart = nullptr;
    QList<QWidget *> m_bars;
};

} // namespace korvane
