#pragma once

#include "core/clock.h"
#include "ui/page.h"
#include "ui/print_dialog.h"

#include <QCoroTask>
#include <QJsonObject>

#include <memory>

class QFrame;
class QLabel;
class QPrinter;
class QPushButton;

namespace korvane {

class ApiService;
class Spinner;
class VoidClient;

// One receipt as an official receipt, with its printed form saved, printed or shared.
class ReceiptDetailScreen : public Page {
    Q_OBJECT
public:
    explicit ReceiptDetailScreen(QJsonObject receipt, Clock clock = {}, QWidget *parent = nullptr);
    // With the server at hand: the receipt is read again on opening, and a manager may void it,
    // a clerk ask for the void of their own receipt of today.
    ReceiptDetailScreen(ApiService &api, QJsonObject receipt, QWidget *parent = nullptr);
    ~ReceiptDetailScreen() override;

    QCoro::Task<void> load();
    // Asks the reason, then voids (a manager) or asks for the void (a clerk).
    QCoro::Task<void> voidReceipt();
    QCoro::Task<void> requestVoid();
    const QJsonObject &receipt() const { return m_receipt; }

    // Writes the PDF into the documents folder; the path written, or empty on failure.
    QString savePdf();
    // Asks for a printer, then prints on it.
    void printPdf();
    // Shows the printed pages first; they may be printed from there.
    void previewPrint();
    // Prints on a printer already chosen; false (and a message) when it could not be used.
    bool printTo(QPrinter &printer);
    // Writes the PDF under its share name and offers the desktop's share menu for it.
    QString sharePdf();
    bool isBusy() const { return m_busy; }

protected:
    void beginLoading() override;

private:
    void setBusy(bool busy);
    // Shows the receipt's void, its request and what the user may do about it.
    void showVoidState();
    // Asks the reason, then asks for the void (`request`) or makes it.
    QCoro::Task<void> askAndSend(bool request);
    QString writePdf(const QString &fileName, const QString &errorPrefix);
    PrintJob printJob() const;

    QJsonObject m_receipt;
    Clock m_clock;
    bool m_busy = false;
    Spinner *m_spinner;
    QPushButton *m_share;
    QPushButton *m_print;
    QPushButton *m_preview;
    QPushButton *m_save;
    ApiService *m_api = nullptr;
    std::unique_ptr<VoidClient> m_voids;
    bool m_manager = false;
    QString m_username;
    QLabel *m_state;
    QFrame *m_voidCard;
    QLabel *m_voidInfo;
    QLabel *m_requestInfo;
    QPushButton *m_void;
    QPushButton *m_requestVoid;
};

} // namespace korvane
