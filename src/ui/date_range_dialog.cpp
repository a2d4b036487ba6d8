/*
 * Asks for dates in dialogs that do not block: each function builds its dialog, suspends in
 * accepted() until the dialog finishes, then reads the widgets. Page and dialog are held in
 * QPointers, because either may be destroyed during the wait. The arguments are taken by value so
 * that they live in the coroutine and not in a caller that may have moved on.
 */
#include "ui/date_range_dialog.h"

#include <QCalendarWidget>
#include <QCoroSignal>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace korvane {

namespace {

QDialogButtonBox *okCancel(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Opens the dialog and waits for its answer; whether it was accepted, the page and the dialog
// still there.
QCoro::Task<bool> accepted(QPointer<QWidget> owner, QPointer<QDialog> dialog)
{
    dialog->open();
    // The event loop keeps running during this wait, so both pointers are tested again before the
    // answer counts.
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    co_return owner &&dialog &&result == QDialog::Accepted;
}

} // namespace

QCoro::Task<std::optional<std::pair<QDate, QDate>>> askDateRange(QWidget *parent, QDate from,
                                                                 QDate to, QDate earliest,
                                                                 QDate latest,
                                                                 QString displayFormat)
{
    QPointer<QWidget> owner(parent);
    // On the heap: the page may be closed while the question waits.
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("rangePicker"));
    dialog->setWindowTitle(QStringLiteral("Date range"));
    auto *form = new QFormLayout(dialog);
    // Captures by reference, which holds because it is called only before the coroutine first
    // suspends.
    const auto edit = [&](const QDate &d, const char *name) {
        auto *e = new QDateEdit(d, dialog);
        e->setObjectName(QLatin1String(name));
        e->setCalendarPopup(true);
        // Setting the limits also pulls a start value outside them to the nearer end: with a
        // latest day of 30 June, 5 July becomes 30 June.
        e->setMinimumDate(earliest);
        e->setMaximumDate(latest);
        e->setDisplayFormat(displayFormat);
        return e;
    };
    QDateEdit *fromEdit = edit(from, "rangeFrom");
    QDateEdit *toEdit = edit(to, "rangeTo");
    form->addRow(QStringLiteral("From"), fromEdit);
    form->addRow(QStringLiteral("To"), toEdit);
    form->addRow(okCancel(dialog));
    const bool ok = co_await accepted(owner, dialog);
    // Deletion waits for the event loop, so the two edits can still be read below.
    if (dialog)
        dialog->deleteLater();
    // Also covers a dialog that is gone, so past this point the edits exist.
    if (!ok)
        co_return std::nullopt;
    co_return std::pair{fromEdit->date(), toEdit->date()};
}

QCoro::Task<std::optional<QDate>> askDay(QWidget *parent, QString objectName, QString title,
                                         QDate selected, QDate earliest, QDate latest)
{
    QPointer<QWidget> owner(parent);
    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    auto *calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("calendar"));
    calendar->setMinimumDate(earliest);
    calendar->setMaximumDate(latest);
    // Set after the limits, so a day outside them is brought into the range.
    calendar->setSelectedDate(selected);
    layout->addWidget(calendar);
    layout->addWidget(okCancel(dialog));
    const bool ok = co_await accepted(owner, dialog);
    if (dialog)
        dialog->deleteLater();
    if (!ok)
        co_return std::nullopt;
    // Still readable after deleteLater(), as the dialog and its calendar go only once control
    // returns to the event loop.
    co_return calendar->selectedDate();
}

} // namespace korvane
