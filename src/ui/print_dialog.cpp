#include "ui/print_dialog.h"

#include "platform/documents.h"
#include "platform/print_settings.h"

#include <QDir>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <memory>

namespace korvane {

void describePrintJob(QPrinter &printer, const PrintJob &job)
{
    printer.setDocName(job.title);
    printer.setCreator(QStringLiteral("Korvane"));
}

void askToPrint(QWidget *parent, const PrintJob &job, std::function<void(QPrinter &)> print,
                std::function<void()> done)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    describePrintJob(*printer, job);
    // The office's own printer comes first, as it was the last time.
    if (const QString last = lastPrinterName(); !last.isEmpty())
        printer->setPrinterName(last);
    auto *dialog = new QPrintDialog(printer.get(), parent);
    dialog->setObjectName(QStringLiteral("printDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A print to file proposes the document's own name in the documents folder. Setting the
    // printer's output file instead would make "Print to File" the chosen printer.
    if (!job.fileName.isEmpty()) {
        if (auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename")))
            file->setText(QDir(documentsDir()).filePath(job.fileName));
    }
    // The connection dies with the dialog; the printer with the last copy of the functor.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [printer, print = std::move(print), done = std::move(done)](int result) {
                         if (result == QDialog::Accepted) {
                             rememberPrinterName(printer->printerName());
                             if (print)
                                 print(*printer);
                         }
                         if (done)
                             done();
                     });
    dialog->open();
}

void askToPreview(QWidget *parent, const PrintJob &job, std::function<void(QPrinter &)> paint)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    describePrintJob(*printer, job);
    auto *dialog = new QPrintPreviewDialog(printer.get(), parent);
    dialog->setObjectName(QStringLiteral("printPreview"));
    dialog->setWindowTitle(QStringLiteral("Print Preview — ") + job.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog,
                     [printer, paint = std::move(paint)](QPrinter *p) {
                         if (paint)
                             paint(*p);
                     });
    dialog->resize(900, 1000);
    dialog->open();
}

} // namespace korvane
