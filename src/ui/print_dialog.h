#pragma once

#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace korvane {

// What a print job is called: `title` names the job in the print queue and the PDF of a print
// to file ("Receipt RCT-000318"); `fileName` is the file a print to file proposes, in the
// documents folder.
struct PrintJob {
    QString title;
    QString fileName;
};

// Opens the print dialog (object name "printDialog") without blocking and, when the user
// accepts, hands the chosen printer to `print`; `done` runs after, accepted or not. The printer
// lives until then; the dialog deletes itself.
void askToPrint(QWidget *parent, const PrintJob &job, std::function<void(QPrinter &)> print,
                std::function<void()> done = {});
// Opens the print preview (object name "printPreview") without blocking: the pages `paint`
// draws on the previewed printer, which the user may then print as they are.
void askToPreview(QWidget *parent, const PrintJob &job, std::function<void(QPrinter &)> paint);
// Names the job and proposes its file on a printer about to be offered.
void describePrintJob(QPrinter &printer, const PrintJob &job);

} // namespace korvane
