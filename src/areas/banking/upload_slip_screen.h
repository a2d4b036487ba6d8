#pragma once

#include "ui/page.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QString>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace korvane {

class ReceiptClient;
class Spinner;
class SyncManager;

// Sends a scanned or photographed bank slip (JPG, PNG or PDF, at most 10 MiB) to the server.
// When the server cannot be reached the slip goes into the pending-sync queue, as a copy of
// its own, and the background sync sends it; a refusal is shown with the server's reason.
// Slips still waiting in the queue are listed, a set-aside one with why and a way to remove it.
class UploadSlipScreen : public Page {
    Q_OBJECT
public:
    using FilePicker = std::function<std::optional<QString>(QWidget *parent)>;

    // Without a queue a slip that cannot be sent is not kept, and the page says so.
    UploadSlipScreen(ReceiptClient &receipts, SyncManager *queue, QWidget *parent = nullptr);

    // The platform's file picker unless a test sets another.
    void setFilePicker(FilePicker picker) { m_picker = std::move(picker); }

    void pickFromFiles();
    // Makes `path` the chosen file when it passes the checks; otherwise keeps the previous
    // choice and says why. Yields whether it was chosen.
    bool choose(const QString &path);
    void clearSelection();
    QCoro::Task<void> startUpload();

    const QString &chosenPath() const { return m_path; }
    bool isUploading() const { return m_uploading; }
    // The queued slips shown, as the queue gives them.
    const QJsonArray &queuedSlips() const { return m_queued; }

protected:
    void beginLoading() override { showQueued(); }
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void elideName();
    void showQueued();

    ReceiptClient &m_receipts;
    SyncManager *m_queue;
    FilePicker m_picker;
    QString m_path;
    QString m_ref; // the chosen slip's client reference, the same on every attempt
    bool m_uploading = false;
    QJsonArray m_queued;

    QFrame *m_chosenCard;
    QLabel *m_chosenIcon;
    QLabel *m_chosenName;
    QPushButton *m_upload;
    Spinner *m_spinner;
    QLabel *m_formats;
    QFrame *m_queuedCard;
    QVBoxLayout *m_queuedRows;
};

} // namespace korvane
