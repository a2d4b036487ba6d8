#pragma once

#include "core/clock.h"
#include "core/day_close.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>

#include <optional>

class QCheckBox;
class QDateEdit;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPrinter;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class QWidget;

namespace korvane {

class ApiService;
class DayCloseClient;
class SyncManager;

// "Close my day": the signed-in user's day as the server counts it (the cash expected in each
// currency, the receipts and their totals), the drawer counted against it (a total per currency,
// or note by note for dollars) with the difference shown as it is typed, the close recorded,
// and the day close report printed. A close counted while the server cannot be reached waits in
// the pending-sync queue and goes once the server answers; the page says so.
class CloseDayScreen : public Page {
    Q_OBJECT
public:
    // Without a queue (a page built alone) a close is sent directly and not kept.
    CloseDayScreen(ApiService &api, SyncManager *queue = nullptr, Clock clock = {},
                   QWidget *parent = nullptr);
    ~CloseDayScreen() override;

    QCoro::Task<void> load();
    QCoro::Task<void> recordClose();
    void print();

    // What the page shows: the server's day (or close), and whether a close of it waits here.
    const std::optional<DayCloseRecord> &day() const { return m_day; }
    bool isWaiting() const { return m_waitingId != 0; }
    bool isLoading() const { return m_loading; }
    // The counts as typed, per currency; nothing for a currency whose count does not read.
    std::optional<Money> counted(const QString &currency) const;
    // What the report prints: the close, or the day with the counts as typed.
    DayCloseRecord report() const;
    bool printTo(QPrinter &printer) const;

protected:
    void beginLoading() override;

private:
    struct CountRow {
        QLineEdit *total = nullptr;
        QCheckBox *byNotes = nullptr;
        QWidget *notesBox = nullptr;
        QList<std::pair<Money, QSpinBox *>> notes;
        QLabel *difference = nullptr;
    };

    void render();
    void renderCounts();
    void updateDifferences();
    void totalFromNotes(const QString &currency);
    void setBusy(bool busy);
    QJsonObject closeBody() const;
    // The close of this day waiting in the queue, if any: its item id and payload.
    std::optional<std::pair<qint64, QJsonObject>> waitingClose() const;

    ApiService &m_api;
    SyncManager *m_queue;
    Clock m_clock;
    std::unique_ptr<DayCloseClient> m_client;
    std::optional<DayCloseRecord> m_day;
    QJsonObject m_waitingBody;
    qint64 m_waitingId = 0;
    QString m_clientRef;
    bool m_loading = false;
    bool m_busy = false;
    quint64 m_generation = 0;

    QDateEdit *m_date = nullptr;
    QLabel *m_state = nullptr;
    QLabel *m_receipts = nullptr;
    QGridLayout *m_expectedGrid = nullptr;
    QGridLayout *m_totalsGrid = nullptr;
    QVBoxLayout *m_countsLayout = nullptr;
    QWidget *m_countsHost = nullptr;
    QHash<QString, CountRow> m_counts;
    QLineEdit *m_note = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_print = nullptr;
};

} // namespace korvane
