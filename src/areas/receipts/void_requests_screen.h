#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QJsonObject>

#include <memory>

class QComboBox;
class QLabel;
class QListView;
class QStackedWidget;

namespace korvane {

class ApiService;
class VoidClient;
class VoidRequestDelegate;
class VoidRequestModel;

// The bursar's list of clerks' requests for a receipt's void, newest first: each with the
// receipt, the amount, the reason and who asked; a pending one is approved (the receipt is
// voided and its reversal booked today) or refused with a note. Approved and refused ones are
// listed by the state filter.
class VoidRequestsScreen : public Page {
    Q_OBJECT
public:
    explicit VoidRequestsScreen(ApiService &api, QWidget *parent = nullptr);
    ~VoidRequestsScreen() override;

    QCoro::Task<void> load();
    // "pending", "approved" or "refused".
    void setState(const QString &state);
    // Ask first, then send; the list is read again after.
    QCoro::Task<void> approve(int row);
    QCoro::Task<void> refuse(int row);

    VoidRequestModel *model() const { return m_model; }
    bool isLoading() const { return m_loading; }

protected:
    void beginLoading() override;

private:
    QString state() const;
    void setBusy(bool busy);

    ApiService &m_api;
    std::unique_ptr<VoidClient> m_voids;
    bool m_loading = false;
    bool m_busy = false;
    QComboBox *m_state;
    QStackedWidget *m_body;
    QLabel *m_failedReason;
    QLabel *m_emptyTitle;
    QListView *m_list;
    VoidRequestModel *m_model;
    VoidRequestDelegate *m_delegate;
};

} // namespace korvane
