/*
 * Ties a page to its navigator and manages its commands, focus and single first load. Pages can
 * wrap one another, so lookups run both ways: whatever concerns the stack climbs the parent
 * widgets to the page the navigator holds, while commands and first focus descend through
 * innerPage(). On a page outside any navigator, finish() and showToast() do nothing.
 */
#include "page.h"

#include "ui/navigator.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QLineEdit>

namespace korvane {

Page::Page(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    // A child widget paints no background of its own by default, and the page beneath would show
    // through during a slide.
    setAutoFillBackground(true);
}

void Page::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit titleChanged(title);
}

Navigator *Page::navigator() const
{
    for (const QWidget *w = this; w; w = w->parentWidget()) {
        if (auto *page = qobject_cast<const Page *>(w); page && page->m_navigator)
            return page->m_navigator;
    }
    return nullptr;
}

// The navigator's list holds only the outer page, so close() would not find a wrapped one. With no
// navigator the page is its own host.
Page *Page::hostPage()
{
    for (QWidget *w = this; w; w = w->parentWidget()) {
        if (auto *page = qobject_cast<Page *>(w); page && page->m_navigator)
            return page;
    }
    return this;
}

// The opener's callback has run by the time this returns, but deletion is deferred, so the caller
// can still finish its own work on the page.
void Page::finish(bool result)
{
    if (Navigator *nav = navigator())
        nav->close(hostPage(), result);
}

bool Page::canGoBack() const
{
    const Navigator *nav = navigator();
    return nav && nav->depth() > 1;
}

void Page::showToast(const QString &text, ToastKind kind)
{
    if (Navigator *nav = navigator())
        nav->showToast(text, kind);
}

void Page::returnedTo(bool) {}

namespace {

// Keeps a command's action enabled exactly while the button it stands for is.
class EnabledFollower : public QObject {
public:
    EnabledFollower(QAbstractButton *button, QAction *action) : QObject(action), m_action(action)
    {
        button->installEventFilter(this);
        action->setEnabled(button->isEnabled());
    }

protected:
    // The event arrives after the state has changed, also when a parent widget was enabled or
    // disabled. Returning false lets the button handle it as well.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange)
            m_action->setEnabled(static_cast<QWidget *>(watched)->isEnabled());
        return false;
    }

private:
    QAction *m_action;
};

} // namespace

QAction *Page::addCommand(PageCommand command, std::function<void()> run)
{
    // The first use of a command inserts a null entry, which is harmless to delete. Adding the
    // same command again destroys the earlier action with its keys, so pointers to that action
    // must not be kept.
    QAction *&action = m_commands[int(command)];
    delete action;
    action = new QAction(commandText(command), this);
    action->setShortcuts(commandKeys(command));
    // Only while this page is shown: pages under it in the stack are hidden.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    addAction(action);
    return action;
}

QAction *Page::addCommand(PageCommand command, QAbstractButton *button)
{
    QAction *action = addCommand(command, [button = QPointer(button)] {
        // A button on a panel not shown (an empty list's print) is not there to press.
        if (button && button->isEnabled() && button->isVisible())
            button->click();
    });
    // The action owns the follower, so replacing the command removes both.
    new EnabledFollower(button, action);
    return action;
}

QAction *Page::addFindCommand(QLineEdit *search)
{
    return addCommand(PageCommand::Find, [search = QPointer(search)] {
        if (!search)
            return;
        search->setFocus(Qt::ShortcutFocusReason);
        search->selectAll();
    });
}

// The page's own choice wins over that of the page inside it; whether the widget can take the
// focus is checked in takeFocus().
QWidget *Page::firstFocus() const
{
    if (m_firstFocus)
        return m_firstFocus;
    const Page *inner = innerPage();
    return inner ? inner->firstFocus() : nullptr;
}

// Tries the control last used, then the first one, then the page itself. If the button last used
// has since been disabled, for instance, the first control gets the focus. Visibility is tested
// relative to the page, so this also works before the window is shown.
void Page::takeFocus()
{
    auto usable = [this](QWidget *w) {
        return w && w->isVisibleTo(this) && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
    };
    QWidget *target = m_lastFocus;
    if (!usable(target))
        target = firstFocus();
    if (!usable(target))
        target = this;
    target->setFocus(Qt::OtherFocusReason);
}

QAction *Page::command(PageCommand command) const
{
    if (QAction *own = m_commands.value(int(command)))
        return own;
    const Page *inner = innerPage();
    return inner ? inner->command(command) : nullptr;
}

QString Page::commandText(PageCommand command)
{
    switch (command) {
    case PageCommand::Print:
        return tr("&Print...");
    case PageCommand::PrintPreview:
        return tr("Print Pre&view...");
    case PageCommand::Export:
        return tr("&Export...");
    case PageCommand::Refresh:
        return tr("&Refresh");
    case PageCommand::Find:
        return tr("&Find");
    case PageCommand::New:
        return tr("&New");
    case PageCommand::SignOut:
        return tr("Sign &Out");
    }
    // Leaving out a default case lets compilers warn when a new command has no text here.
    return {};
}

QList<QKeySequence> Page::commandKeys(PageCommand command)
{
    switch (command) {
    case PageCommand::Print:
        return standardKeys(QKeySequence::Print, Qt::CTRL | Qt::Key_P);
    case PageCommand::PrintPreview:
    case PageCommand::Export:
    case PageCommand::SignOut:
        // An empty list leaves the action without a shortcut.
        return {};
    case PageCommand::Refresh:
        return standardKeys(QKeySequence::Refresh, Qt::Key_F5);
    case PageCommand::Find:
        return standardKeys(QKeySequence::Find, Qt::CTRL | Qt::Key_F);
    case PageCommand::New:
        return standardKeys(QKeySequence::New, Qt::CTRL | Qt::Key_N);
    }
    return {};
}

// Backspace is removed before the test for emptiness, so a platform that binds nothing else gets
// the fallback too. Combinations that include Backspace with a modifier are kept.
QList<QKeySequence> standardKeys(QKeySequence::StandardKey key, QKeyCombination fallback)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    // A bare Backspace as "Back" would leave a page from any field but a text one.
    keys.removeIf([](const QKeySequence &k) { return k == QKeySequence(Qt::Key_Backspace); });
    if (keys.isEmpty())
        keys.append(QKeySequence(fallback));
    return keys;
}

// Unlike a command, the action is not added to the widget and gets no key; it is only listed, in
// the order of the calls, and a repeated label is listed again.
QAction *Page::addDestination(const QString &label, std::function<void()> open)
{
    auto *action = new QAction(label, this);
    connect(action, &QAction::triggered, this, [open = std::move(open)] { open(); });
    m_destinations.append(action);
    return action;
}

void Page::startLoading()
{
    if (m_loadingStarted)
        return;
    // Set before the call, so a startLoading() made from within beginLoading() returns at once.
    m_loadingStarted = true;
    beginLoading();
}

} // namespace korvane
