#pragma once

#include "app/page.h"
#include "core/clock.h"
#include "widgets/print_dialog.h"

#include <QCoroTask>
#include <QJsonObject>

class QPrinter;
class QPushButton;

namespace korvane {

class Spinner;

// One receipt as an official receipt, with its printed form saved, printed or shared.
class ReceiptDetailScreen : public Page {
    Q_OBJECT
public:
    explicit ReceiptDetailScreen(QJsonObject receipt, Clock clock = {}, QWidget *parent = nullptr);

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

private:
    void setBusy(bool busy);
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
};

} // namespace korvane
