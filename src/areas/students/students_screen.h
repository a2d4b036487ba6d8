#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QJsonObject>

class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace korvane {

class ApiService;
class BottomSheet;
class StudentCardDelegate;
class StudentListModel;

// The register's list as the page shows it: uniform rows scrolled by the pixel, the card
// delegate and a slim flat scroll bar (the framed one repaints at more cost than the cards on
// every keystroke that changes the count).
void setUpStudentList(QListView *list, StudentListModel *model, StudentCardDelegate *delegate);

// The student register: a searchable list of every student, with the student report and the
// statement of account it prints, the add and edit forms and the CSV import of a class.
class StudentsScreen : public Page {
    Q_OBJECT
public:
    explicit StudentsScreen(ApiService &api, QWidget *parent = nullptr);

    // Loads every student (server first, else the local copies) and applies the current search;
    // with neither, the page says it could not load them and offers to retry.
    QCoro::Task<void> loadStudents();
    void filterStudents(const QString &text);
    void addStudent();
    void editStudent(const QJsonObject &student);
    void openCsvUpload();
    QCoro::Task<void> showStudentReport(QJsonObject student);
    // Opens the report sheet for a report the server gave; with the student known, it offers
    // the student's statement of account.
    void showReport(const QJsonObject &report, const QString &studentId = {});
    // Asks for the period, reads the student's statement of account from the ledger and prints
    // it for the parents under the school's letterhead.
    QCoro::Task<void> printStatementOfAccount(QString studentId);

    bool isLoading() const { return m_loading; }
    bool loadFailed() const { return m_failed; }
    StudentListModel *model() const { return m_model; }
    QListView *listView() const { return m_list; }
    // The open report sheet, if any.
    BottomSheet *reportSheet() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void setLoading(bool loading);
    void showFailure(const QString &reason);
    void placeAddButton();

    ApiService &m_api;
    StudentListModel *m_model;
    StudentCardDelegate *m_delegate;
    QLineEdit *m_search;
    QStackedWidget *m_body;
    QListView *m_list;
    QPushButton *m_addButton;
    QLabel *m_errorText;
    QLabel *m_copyNote; // "Offline copy from …" while the list is this machine's copy
    bool m_loading = true;
    bool m_failed = false;
    bool m_loadedOnce = false;
    quint64 m_loadGeneration = 0;
};

} // namespace korvane
