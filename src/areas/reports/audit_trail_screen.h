#pragma once

#include "areas/reports/books_client.h"
#include "ui/page.h"
#include "ui/paged_record_model.h"

#include <QCoroTask>
#include <QUrlQuery>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;

namespace korvane {

class ApiService;

// The entries of the audit trail as rows of text: when, who and from where, then what.
class AuditTrailModel : public PagedRecordModel {
    Q_OBJECT
public:
    using PagedRecordModel::PagedRecordModel;
    QVariant data(const QModelIndex &index, int role) const override;
};

// The audit trail (bursar and administrator): every write and sign-in the server recorded,
// newest first, read a page at a time as the list is scrolled; filtered by user, record type,
// record, kind and days; the change of the entry chosen shown line by line; "Export" writes
// the entries that match to a CSV file in the documents folder.
class AuditTrailScreen : public Page {
    Q_OBJECT
public:
    explicit AuditTrailScreen(ApiService &api, QWidget *parent = nullptr);

    QCoro::Task<void> load();
    // Reads every remaining page of the filtered list, then writes the file; its path, or
    // empty when it could not be written (the reason shown).
    QCoro::Task<QString> exportCsv();

    AuditTrailModel &model() { return m_model; }
    QUrlQuery filters() const;
    const QString &lastExport() const { return m_exportPath; }

protected:
    void beginLoading() override;

private:
    void showEntry(const QModelIndex &index);

    ApiService &m_api;
    BooksClient m_books;
    AuditTrailModel m_model;
    bool m_exporting = false;
    QString m_exportPath;
    QLineEdit *m_user;
    QComboBox *m_kind;
    QLineEdit *m_recordType;
    QLineEdit *m_record;
    QLineEdit *m_from;
    QLineEdit *m_to;
    QListView *m_list;
    QPlainTextEdit *m_detail;
    QLabel *m_status;
};

} // namespace korvane
