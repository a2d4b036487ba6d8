/*
 * Supplies the shared pieces from which list pages are put together: bar actions, a scrolling card
 * column, cards, and the loading, empty and failed states. Most functions create widgets under the
 * given parent and return them for the caller to fill or connect. A page stacks its fixed widgets,
 * the scrolling column and a bottom row, then swaps the column's content by clearing the layout
 * and adding another state. Retrying after a failure runs as a coroutine that checks the server
 * before loading again.
 */
#include "list_page.h"

#include "net/api_service.h"
#include "theme_colors.h"
#include "theme_roles.h"

#include "ui/app_bar.h"
#include "ui/plain_label.h"
#include "ui/spinner.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvane {

QToolButton *addBarAction(AppBar *bar, const QString &objectName, const QString &toolTip,
                          Glyph glyph)
{
    auto *action = new QToolButton(bar);
    action->setObjectName(objectName);
    action->setToolTip(toolTip);
    // The button shows only an icon, so the tooltip text doubles as its name for screen readers.
    action->setAccessibleName(toolTip);
    action->setIcon(glyphIcon(glyph, Qt::white, 22));
    action->setAutoRaise(true);
    bar->addAction(action);
    return action;
}

CardColumn cardColumn(QWidget *parent, const QMargins &margins)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(margins);
    layout->setSpacing(10);
    // Done after the layout is installed on `body`, as QScrollArea expects; a layout added later
    // could leave the content unshown.
    scroll->setWidget(body);
    return {scroll, body, layout};
}

// The button sits in a row of its own, pushed to the right by the stretch. `row` must not be null;
// it receives a layout without a parent, which the caller has to add to another one, for instance
// as the `bottom` of stackPage.
QPushButton *floatingButton(const QString &text, const QString &objectName, QWidget *parent,
                            QHBoxLayout **row)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setStyleSheet(
        QStringLiteral("QPushButton{background:%2;color:white;border-radius:%1px;padding:10px 20px;"
                       "font-weight:600}")
            .arg(radius::pill)
            .arg(tone::info.css()));
    *row = new QHBoxLayout;
    (*row)->setContentsMargins(16, 8, 16, 16);
    (*row)->addStretch();
    (*row)->addWidget(button);
    return button;
}

void stackPage(QWidget *page, std::initializer_list<QWidget *> top, QWidget *column,
               QLayout *bottom)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget *w : top)
        layout->addWidget(w);
    // The column alone has a stretch factor and takes the height left over, so the widgets above
    // and the row below stay in place while it scrolls.
    layout->addWidget(column, 1);
    layout->addLayout(bottom);
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        // Deleting an item does not delete its widget, so that is done separately. It is deferred
        // because this may run inside a signal handler of one of these widgets, such as a button
        // that triggers a reload. Stretches have no widget and are simply deleted.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
}

void addLoadingState(QVBoxLayout *layout, QWidget *parent, const QColor &color,
                     const QString &caption)
{
    auto *spinner = new Spinner(color, 36, parent);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    // This stretch and the one at the end centre the content vertically; an empty caption leaves
    // the spinner alone between them.
    layout->addStretch();
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    if (!caption.isEmpty())
        layout->addWidget(plainLabel(caption, parent), 0, Qt::AlignCenter);
    layout->addStretch();
}

QFrame *headerBand(QWidget *parent)
{
    auto *band = new QFrame(parent);
    band->setObjectName(QStringLiteral("headerBand"));
    // The selector names the object, so the background applies to the band and is not passed on to
    // its children. It stops matching if the object name is changed.
    band->setStyleSheet(QStringLiteral("#headerBand{background:%1}").arg(tone::infoWash.css()));
    return band;
}

QFrame *statCard(QWidget *parent)
{
    return listCard(parent, QStringLiteral("statCard"));
}

QFrame *listCard(QWidget *parent, const QString &objectName)
{
    auto *card = new QFrame(parent);
    card->setObjectName(objectName);
    role::setRole(card, role::tile);
    return card;
}

QToolButton *cardMenuButton(QWidget *card, const QString &objectName)
{
    auto *button = new QToolButton(card);
    button->setObjectName(objectName);
    button->setText(QStringLiteral("⋮"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(QStringLiteral("QToolButton{border:none;font-size:%1px}"
                                         "QToolButton::menu-indicator{image:none}")
                              .arg(type::figure.px));
    // The menu starts empty and belongs to the button; callers add their entries through `menu()`.
    button->setMenu(new QMenu(button));
    return button;
}

// Returns the widget and, through `layout`, its open layout. There is a stretch above the icon but
// none after the heading, so the caller can append more content and decide how it ends.
QWidget *emptyState(QWidget *parent, const QString &title, QVBoxLayout **layout)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("emptyState"));
    *layout = new QVBoxLayout(w);
    (*layout)->addStretch();
    auto *icon = new QLabel(w);
    icon->setPixmap(paintGlyph(Glyph::Tag, QColor(tone::grey400), 80));
    (*layout)->addWidget(icon, 0, Qt::AlignCenter);
    auto *heading = wrappedLabel(
        title, w,
        QStringLiteral("font-size:%1px;color:%2").arg(type::figure.px).arg(tone::grey700.css()));
    heading->setObjectName(QStringLiteral("emptyTitle"));
    heading->setAlignment(Qt::AlignCenter);
    (*layout)->addWidget(heading);
    return w;
}

LoadFailedState loadFailedState(QWidget *parent, const QString &title)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("loadFailed"));
    auto *layout = new QVBoxLayout(w);
    layout->addStretch();
    layout->addWidget(glyphLabel(Glyph::Offline, tone::faint, 64, w), 0, Qt::AlignCenter);
    auto *heading = wrappedLabel(
        title, w,
        QStringLiteral("font-size:%1px;color:%2;").arg(type::figure.px).arg(tone::body.css()));
    heading->setObjectName(QStringLiteral("loadFailedTitle"));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    // Left empty here; the caller writes the cause into the returned label.
    auto *reason = wrappedLabel(QString(), w, role::mutedText);
    reason->setObjectName(QStringLiteral("loadError"));
    reason->setAlignment(Qt::AlignCenter);
    layout->addWidget(reason);
    auto *retry = new QPushButton(QStringLiteral("Retry"), w);
    retry->setObjectName(QStringLiteral("retryButton"));
    retry->setProperty("primary", true);
    layout->addWidget(retry, 0, Qt::AlignCenter);
    layout->addStretch();
    return {w, reason, retry};
}

namespace {

// Probes the server only when the service counts as offline, then loads whatever the probe found.
// The page may vanish during the wait, so it is held by a QPointer and checked before `load` runs.
// `load` is taken by value to stay alive across the suspension, while `api` is a reference and
// must outlive it.
QCoro::Task<void> retryAfterProbe(ApiService &api, QPointer<QObject> page,
                                  std::function<void()> load)
{
    if (!api.isOnline())
        co_await api.probeServer();
    if (page && load)
        load();
}

} // namespace

void connectRetry(const LoadFailedState &state, QObject *page, ApiService &api,
                  std::function<void()> load)
{
    // With `page` as context the connection ends when the page is destroyed. The lambda keeps its
    // own `load` and passes a copy per click, so Retry works repeatedly. The returned task is
    // dropped; a QCoro task keeps running without its handle.
    QObject::connect(state.retry, &QPushButton::clicked, page,
                     [&api, page, load = std::move(load)] {
                         retryAfterProbe(api, QPointer<QObject>(page), load);
                     });
}

} // namespace korvane
