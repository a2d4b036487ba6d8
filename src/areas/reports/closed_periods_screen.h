#pragma once

#include "areas/reports/books_client.h"
#include "ui/page.h"

#include <QCoroTask>
#include <QJsonObject>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace korvane {

class ApiService;

// The lock on the school's books: the day they are closed up to, each close and reopening
// with who made it and why, closing up to a later day (bursar and administrator) and
// reopening (the administrator; the bursar sees why not).
class ClosedPeriodsScreen : public Page {
    Q_OBJECT
public:
    explicit ClosedPeriodsScreen(ApiService &api, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<void> closeBooks();
    QCoro::Task<void> reopenBooks();

    const QJsonObject &answer() const { return m_answer; }

protected:
    void beginLoading() override;

private:
    QCoro::Task<void> moveLock(QJsonValue upTo, QString reason, QString done);
    void show(const QJsonObject &answer);
    void setBusy(bool busy);

    ApiService &m_api;
    BooksClient m_books;
    bool m_admin = false;
    QJsonObject m_answer;
    QLabel *m_lock;
    QLabel *m_status;
    QDateEdit *m_closeDate;
    QLineEdit *m_closeReason;
    QPushButton *m_closeButton;
    QDateEdit *m_reopenDate;
    QCheckBox *m_reopenAll;
    QLineEdit *m_reopenReason;
    QPushButton *m_reopenButton;
    QLabel *m_reopenNote;
    QTableWidget *m_history;
};

} // namespace korvane
