#pragma once

#include "core/clock.h"
#include "ui/page.h"

#include <QCoroTask>

#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;

namespace korvane {

class ApiService;
class DayCloseClient;
class DayCloseListModel;
struct DayCloseRecord;

// The bursar's "Day closes": every clerk's closes of a period, newest first, with what each
// expected, counted and the difference; a close is confirmed, opened again with a reason (the
// clerk then counts again) or its report printed.
class DayClosesScreen : public Page {
    Q_OBJECT
public:
    explicit DayClosesScreen(ApiService &api, Clock clock = {}, QWidget *parent = nullptr);
    ~DayClosesScreen() override;

    QCoro::Task<void> load();
    QCoro::Task<void> confirmSelected();
    // Asks for the reason first; nothing is sent without one.
    QCoro::Task<void> reopenSelected();
    void printSelected();

    DayCloseListModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }
    bool isLoading() const { return m_loading; }

protected:
    void beginLoading() override;

private:
    const DayCloseRecord *selected() const;
    void updateButtons();
    QCoro::Task<void> decide(bool reopen, QString reason);

    ApiService &m_api;
    Clock m_clock;
    std::unique_ptr<DayCloseClient> m_client;
    DayCloseListModel *m_model;
    bool m_loading = false;
    bool m_busy = false;
    quint64 m_generation = 0;

    QComboBox *m_state = nullptr;
    QDateEdit *m_from = nullptr;
    QDateEdit *m_to = nullptr;
    QLabel *m_status = nullptr;
    QTableView *m_view = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_reopen = nullptr;
    QPushButton *m_print = nullptr;
};

} // namespace korvane
