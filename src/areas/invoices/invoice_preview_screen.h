#pragma once

#include "ui/page.h"
#include "ui/print_dialog.h"

#include <QCoroTask>
#include <QJsonObject>

class QPrinter;

namespace korvane {

// One invoice laid out as it prints, with printing and the PDF and CSV exports. It changes
// nothing on the server.
class InvoicePreviewScreen : public Page {
    Q_OBJECT
public:
    explicit InvoicePreviewScreen(QJsonObject invoice, QWidget *parent = nullptr);

    const QJsonObject &invoice() const { return m_invoice; }

    // Each writes into the documents folder and shows where; the path written, empty on error.
    QString exportToPDF();
    QString exportToCSV();
    // Asks for a printer, then prints on it.
    void printInvoice();
    // Shows the printed pages first; they may be printed from there.
    void previewPrint();
    // Prints on a printer already chosen, on its page format; the pages printed, 0 on failure.
    int printTo(QPrinter &printer);

    // The confirmation dialogs open without blocking; tests turn them off.
    static void setConfirmationsShown(bool shown);

private:
    void showExported(const QString &title, const QString &heading, const QString &path, bool pdf);
    QWidget *buildSheet();
    PrintJob printJob() const;

    QJsonObject m_invoice;
};

} // namespace korvane
