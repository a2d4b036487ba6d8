/*
 * Puts a question in front of the print dialog when the school's details are not set. If they are
 * set, control goes straight to the dialog; otherwise the coroutine waits for an answer, and only
 * "Print Anyway" continues to printing.
 */
#include "ui/letterhead_check.h"

#include "core/roles.h"
#include "theme_colors.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"
#include "ui/page.h"
#include "ui/school_letterhead.h"

#include <QPointer>

namespace korvane {

namespace {

// Starts at the widget itself and climbs its parents. A page without a navigator does not end the
// search; the result is null when no ancestor has one.
Navigator *navigatorOf(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *page = qobject_cast<Page *>(w); page && page->navigator())
            return page->navigator();
    }
    return nullptr;
}

} // namespace

QCoro::Task<void> printWithLetterhead(QWidget *parent, PrintJob job,
                                      std::function<void(QPrinter &)> print,
                                      std::function<void()> done)
{
    QPointer<QWidget> self(parent);
    if (!lastKnownSchool().isSet()) {
        Navigator *navigator = navigatorOf(parent);
        QStringList buttons{QStringLiteral("Cancel")};
        if (navigator && navigator->canOpen(QString::fromLatin1(routes::schoolSettings)))
            buttons.append(QStringLiteral("School Settings"));
        buttons.append(QStringLiteral("Print Anyway"));
        auto *dialog =
            new AlertDialog(QString::fromLatin1(kLetterheadMissingTitle), buttons, parent,
                            std::pair{Glyph::Warning, tone::cautionWarm.color()});
        dialog->setObjectName(QStringLiteral("letterheadMissing"));
        dialog->addText(QString::fromLatin1(kLetterheadMissingText));
        const QString answer = co_await dialog->ask();
        dialog->deleteLater();
        // The page can be destroyed while the question is open. Then the coroutine ends here, and
        // neither `print` nor `done` is called.
        if (!self)
            co_return;
        if (answer != QLatin1String("Print Anyway")) {
            if (answer == QLatin1String("School Settings")) {
                // Looked up afresh, since the navigator found before the wait may no longer apply.
                if (Navigator *nav = navigatorOf(self))
                    nav->pushNamed(QString::fromLatin1(routes::schoolSettings));
            }
            // Reached for every answer except "Print Anyway", and after School Settings has been
            // requested.
            if (done)
                done();
            co_return;
        }
    }
    askToPrint(self, job, std::move(print), std::move(done));
}

} // namespace korvane
