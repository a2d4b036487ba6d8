#include "widgets/print_dialog.h"

#include <QPrintDialog>
#include <QPrinter>

#include <memory>

namespace korvane {

void askToPrint(QWidget *parent, std::function<void(QPrinter &)> print, std::function<void()> done)
{
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    auto *dialog = new QPrintDialog(printer.get(), parent);
    dialog->setObjectName(QStringLiteral("printDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The connection dies with the dialog; the printer with the last copy of the functor.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [printer, print = std::move(print), done = std::move(done)](int result) {
                         if (result == QDialog::Accepted && print)
                             print(*printer);
                         if (done)
                             done();
                     });
    dialog->open();
}

} // namespace korvane
