/*
 * Shows the day the books are closed up to with its history, and moves that day forward or back.
 * closeBooks() and reopenBooks() check their own input, then both go through moveLock(), which
 * sends the request and reports the outcome. Reading and moving the lock give answers of the same
 * shape, so show() draws either one and also resets the limits of the date fields from it. The
 * reopening controls depend on the role read once in the constructor.
 */
#include "closed_periods_screen.h"

#include "net/api_service.h"
#include "ui/app_bar.h"
#include "ui/list_page.h"
#include "ui/theme_colors.h"
#include "ui/theme_roles.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Returns the framed card for the caller to place and hands its empty form out through `form`,
// which must not be null. Rows added to that form end up inside the frame, since a layout takes
// its widgets over to the widget it belongs to.
QFrame *panel(QWidget *parent, const QString &name, const QString &heading, QFormLayout **form)
{
    auto *frame = listCard(parent, name);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 12, 16, 12);
    auto *title = new QLabel(heading, frame);
    title->setStyleSheet(type::heading.css());
    column->addWidget(title);
    *form = new QFormLayout;
    column->addLayout(*form);
    return frame;
}

// Starts on yesterday, the last day that is fully over; show() may shift it when it sets a limit.
QDateEdit *dateField(QWidget *parent, const QString &name)
{
    auto *edit = new QDateEdit(QDate::currentDate().addDays(-1), parent);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

} // namespace

ClosedPeriodsScreen::ClosedPeriodsScreen(ApiService &api, QWidget *parent)
    : Page(QStringLiteral("Closed Periods"), parent), m_api(api), m_books(api)
{
    setObjectName(QStringLiteral("closedPeriodsScreen"));
    // With no role known the text is empty and the user counts as no administrator. The match
    // ignores case and accepts a longer word, so "Administrator" passes.
    m_admin = m_api.getRole().value_or(QString()).toLower().contains(QLatin1String("admin"));
    auto *bar = new AppBar(title(), this);
    connect(bar, &AppBar::backClicked, this, [this] { finish(false); });
    auto *refresh = addBarAction(bar, QStringLiteral("refreshAction"), QStringLiteral("Refresh"),
                                 Glyph::Refresh);
    connect(refresh, &QToolButton::clicked, this, [this] { load(); });
    addCommand(PageCommand::Refresh, refresh);

    const CardColumn column = cardColumn(this, QMargins(16, 16, 16, 16));
    m_lock = new QLabel(QStringLiteral("Reading the books' lock…"), column.body);
    m_lock->setObjectName(QStringLiteral("lockLabel"));
    m_lock->setStyleSheet(type::title.css());
    m_lock->setWordWrap(true);
    column.layout->addWidget(m_lock);
    m_status = new QLabel(column.body);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden until a move of the lock has been answered; loading reports through m_lock
    // instead.
    m_status->hide();
    column.layout->addWidget(m_status);

    // One variable serves both panels: each panel() call points it at a new form, so the rows of a
    // panel must be added before the next call.
    QFormLayout *form = nullptr;
    column.layout->addWidget(
        panel(column.body, QStringLiteral("closePanel"), QStringLiteral("Close the books"), &form));
    m_closeDate = dateField(column.body, QStringLiteral("closeDate"));
    // The books can be closed up to today at the latest.
    m_closeDate->setMaximumDate(QDate::currentDate());
    m_closeDate->setAccessibleName(QStringLiteral("Close up to"));
    form->addRow(QStringLiteral("Close up to"), m_closeDate);
    m_closeReason = new QLineEdit(column.body);
    m_closeReason->setObjectName(QStringLiteral("closeReason"));
    m_closeReason->setPlaceholderText(QStringLiteral("e.g. December statements reported"));
    m_closeReason->setAccessibleName(QStringLiteral("Reason for the close"));
    form->addRow(QStringLiteral("Reason"), m_closeReason);
    m_closeButton = new QPushButton(QStringLiteral("Close the books"), column.body);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setProperty("primary", true);
    connect(m_closeButton, &QPushButton::clicked, this, [this] { closeBooks(); });
    form->addRow(QString(), m_closeButton);

    column.layout->addWidget(panel(column.body, QStringLiteral("reopenPanel"),
                                   QStringLiteral("Reopen the books"), &form));
    m_reopenDate = dateField(column.body, QStringLiteral("reopenDate"));
    m_reopenDate->setAccessibleName(QStringLiteral("Keep closed up to"));
    form->addRow(QStringLiteral("Keep closed up to"), m_reopenDate);
    m_reopenAll = new QCheckBox(QStringLiteral("Open every period"), column.body);
    m_reopenAll->setObjectName(QStringLiteral("reopenAll"));
    // With every period opened no day is sent, so the date field is switched off while the box is
    // ticked.
    connect(m_reopenAll, &QCheckBox::toggled, m_reopenDate, &QWidget::setDisabled);
    form->addRow(QString(), m_reopenAll);
    m_reopenReason = new QLineEdit(column.body);
    m_reopenReason->setObjectName(QStringLiteral("reopenReason"));
    m_reopenReason->setAccessibleName(QStringLiteral("Reason for reopening"));
    form->addRow(QStringLiteral("Reason"), m_reopenReason);
    m_reopenButton = new QPushButton(QStringLiteral("Reopen"), column.body);
    m_reopenButton->setObjectName(QStringLiteral("reopenButton"));
    connect(m_reopenButton, &QPushButton::clicked, this, [this] { reopenBooks(); });
    form->addRow(QString(), m_reopenButton);
    m_reopenNote = new QLabel(
        QStringLiteral("Only the administrator can reopen closed books: ask them to, with "
                       "the reason."),
        column.body);
    m_reopenNote->setObjectName(QStringLiteral("reopenNote"));
    m_reopenNote->setWordWrap(true);
    role::setRole(m_reopenNote, role::mutedText);
    m_reopenNote->setVisible(!m_admin);
    form->addRow(QString(), m_reopenNote);
    // A user who is not an administrator sees these controls greyed out, with the note under them
    // saying whom to ask.
    for (QWidget *w :
         {static_cast<QWidget *>(m_reopenDate), static_cast<QWidget *>(m_reopenAll),
          static_cast<QWidget *>(m_reopenReason), static_cast<QWidget *>(m_reopenButton)})
        w->setEnabled(m_admin);

    auto *historyTitle = new QLabel(QStringLiteral("History"), column.body);
    historyTitle->setStyleSheet(type::heading.css());
    column.layout->addWidget(historyTitle);
    m_history = new QTableWidget(0, 5, column.body);
    m_history->setObjectName(QStringLiteral("historyTable"));
    m_history->setHorizontalHeaderLabels({QStringLiteral("When"), QStringLiteral("Action"),
                                          QStringLiteral("Closed up to"), QStringLiteral("By"),
                                          QStringLiteral("Reason")});
    m_history->horizontalHeader()->setStretchLastSection(true);
    m_history->verticalHeader()->hide();
    m_history->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_history->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_history->setMinimumHeight(180);
    column.layout->addWidget(m_history, 1);

    stackPage(this, {bar}, column.scroll, new QHBoxLayout);
    // The date already has a value, so the reason is the first thing left to type.
    setFirstFocus(m_closeReason);
}

void ClosedPeriodsScreen::beginLoading()
{
    load();
}

// Both buttons go off together because both move the same lock. The role is tested again here, or
// the end of any request would enable Reopen for someone who may not use it.
void ClosedPeriodsScreen::setBusy(bool busy)
{
    m_closeButton->setEnabled(!busy);
    m_reopenButton->setEnabled(!busy && m_admin);
}

QCoro::Task<void> ClosedPeriodsScreen::load()
{
    // The screen may be closed during the request, so `self` is checked before any member is used
    // again.
    QPointer self(this);
    const ApiResult<QJsonObject> r = co_await m_books.closedPeriods();
    if (!self)
        co_return;
    // Only the headline changes; the history and date limits of the last good answer remain.
    if (!r) {
        m_lock->setText(QStringLiteral("Could not read the books' lock: ") + r.error);
        co_return;
    }
    show(*r);
}

void ClosedPeriodsScreen::show(const QJsonObject &answer)
{
    m_answer = answer;
    // A null or absent day reads as an empty string, which stands for open books.
    const QString upTo = answer.value(QLatin1String("closed_up_to")).toString();
    m_lock->setText(upTo.isEmpty()
                        ? QStringLiteral("The books are open: entries of any day may be made.")
                        : QStringLiteral("The books are closed up to %1. Entries dated on or "
                                         "before that day are refused.")
                              .arg(upTo));
    const QDate lock = QDate::fromString(upTo, Qt::ISODate);
    // The limits keep each form to its own direction. With the lock at 2024-03-31, closing starts
    // at 2024-04-01 and reopening can keep closed up to 2024-03-30 at the latest; the locked day
    // itself would move nothing.
    if (lock.isValid()) {
        m_closeDate->setMinimumDate(lock.addDays(1));
        m_reopenDate->setMaximumDate(lock.addDays(-1));
    } else {
        m_closeDate->clearMinimumDate();
    }
    const QJsonArray rows = answer.value(QLatin1String("results")).toArray();
    // Sets the row count to this answer's, so rows left from a longer history go away.
    m_history->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject r = rows.at(i).toObject();
        const QDateTime at =
            QDateTime::fromString(r.value(QLatin1String("at")).toString(), Qt::ISODateWithMs);
        // Empty when that step left no day closed, shown as "(open)" in the third column.
        const QString up = r.value(QLatin1String("up_to")).toString();
        const QStringList cells{
            at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                         : QString(),
            r.value(QLatin1String("action")).toString() == QLatin1String("close")
                ? QStringLiteral("Closed")
                : QStringLiteral("Reopened"),
            up.isEmpty() ? QStringLiteral("(open)") : up,
            r.value(QLatin1String("by_name")).toString(),
            r.value(QLatin1String("reason")).toString()};
        // The table owns the items and deletes the one it replaces, so filling it again on each
        // answer does not leak. The order of `cells` must match the header labels.
        for (int c = 0; c < cells.size(); ++c)
            m_history->setItem(i, c, new QTableWidgetItem(cells.at(c)));
    }
    m_history->resizeColumnsToContents();
}

QCoro::Task<void> ClosedPeriodsScreen::closeBooks()
{
    const QString reason = m_closeReason->text().trimmed();
    // A reason of nothing but spaces counts as none, and no request is made.
    if (reason.isEmpty()) {
        showToast(QStringLiteral("Give the reason for the close."), ToastKind::Error);
        co_return;
    }
    // The same ISO text goes to the server and into the success message, so the two cannot differ.
    const QString day = m_closeDate->date().toString(Qt::ISODate);
    const QJsonValue upTo(day);
    const QString done = QStringLiteral("The books are closed up to %1.").arg(day);
    co_await moveLock(upTo, reason, done);
}

QCoro::Task<void> ClosedPeriodsScreen::reopenBooks()
{
    // The button is disabled for others, but this method is public and can be called without it.
    if (!m_admin) {
        showToast(m_reopenNote->text(), ToastKind::Error);
        co_return;
    }
    const QString reason = m_reopenReason->text().trimmed();
    if (reason.isEmpty()) {
        showToast(QStringLiteral("Give the reason for reopening."), ToastKind::Error);
        co_return;
    }
    const bool all = m_reopenAll->isChecked();
    const QString day = m_reopenDate->date().toString(Qt::ISODate);
    // A default QJsonValue is JSON null, which asks for every period to be opened. With the box
    // clear and 2024-02-29 chosen, "2024-02-29" is sent and the books stay closed up to that day.
    const QJsonValue upTo = all ? QJsonValue() : QJsonValue(day);
    const QString done = all ? QStringLiteral("The books are open.")
                             : QStringLiteral("The books are closed up to %1.").arg(day);
    co_await moveLock(upTo, reason, done);
}

// The parameters are taken by value so that they live in the coroutine's own frame while it waits.
// `done` is shown only if the server accepts the move.
QCoro::Task<void> ClosedPeriodsScreen::moveLock(QJsonValue upTo, QString reason, QString done)
{
    QPointer self(this);
    setBusy(true);
    const ApiResult<QJsonObject> r = co_await m_books.moveLock(upTo, reason);
    if (!self)
        co_return;
    // Comes before the result is looked at, so a refusal also gives the buttons back.
    setBusy(false);
    if (!r) {
        // The server's own reason: a refusal is final and nothing was changed.
        m_status->setText(r.error);
        m_status->setStyleSheet(QStringLiteral("color: %1;").arg(tone::negative.css()));
        m_status->show();
        showToast(r.error, ToastKind::Error);
        co_return;
    }
    m_status->setText(done);
    m_status->setStyleSheet(QStringLiteral("color: %1;").arg(tone::positive.css()));
    m_status->show();
    // Cleared only after success; a refused move keeps the typed reason for another try.
    m_closeReason->clear();
    m_reopenReason->clear();
    // The answer already holds the new lock and history, so no second read is needed.
    show(*r);
    showToast(done, ToastKind::Success);
}

} // namespace korvane
