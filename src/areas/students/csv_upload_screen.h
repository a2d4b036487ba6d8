#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace korvane {

class AlertDialog;
class ApiService;
class Spinner;

// Imports a class of students from a CSV file: the file's name is the class. The file is
// checked here (CSV, not empty, at most 10 MB, UTF-8) before it is sent as it is.
class CsvUploadScreen : public Page {
    Q_OBJECT
public:
    // Yields the chosen file's path, or nothing when the picker was cancelled.
    using FilePicker = std::function<std::optional<QString>(QWidget *parent)>;

    CsvUploadScreen(ApiService &api, QString uploadType, QWidget *parent = nullptr);

    void setFilePicker(FilePicker picker) { m_picker = std::move(picker); }

    void pickFile();
    // Chooses `path` as the picker would.
    void chooseFile(const QString &path);
    QCoro::Task<void> uploadFile();

    QString filePath() const { return m_path; }
    QString fileName() const { return m_name; }
    qint64 fileSize() const { return m_size; }
    QString statusText() const { return m_status; }
    bool isUploading() const { return m_uploading; }
    // The dialog shown now (confirmation or result), if any.
    AlertDialog *openDialog() const;

private:
    void clearFile();
    void setStatus(const QString &text);
    void setUploading(bool uploading);
    void refresh();
    QWidget *buildGuide();
    QWidget *buildTipItem(const QString &text);
    QWidget *buildWarningItem(const QString &text);
    QCoro::Task<void> showSuccess(QJsonObject result);
    // `rowErrors`: the rows the server refused, when that is why nothing was imported.
    QCoro::Task<void> showFailure(QString reason, QStringList rowErrors = {});

    ApiService &m_api;
    QString m_type;
    FilePicker m_picker;
    QString m_path;
    QString m_name;
    qint64 m_size = 0;
    bool m_hasFile = false;
    QString m_status;
    bool m_uploading = false;

    QLabel *m_boxTitle;
    QLabel *m_boxHint;
    QLabel *m_selected;
    QLabel *m_sizeLabel;
    QLabel *m_statusLabel;
    QPushButton *m_fileBox;
    QPushButton *m_upload;
    Spinner *m_spinner;
};

} // namespace korvane
