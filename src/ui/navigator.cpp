/*
 * Keeps the open pages in order, each with its opener's callback, and makes the stacked widget
 * follow that list. Push, replace and close share one path: the running slide is ended, the list
 * is edited, present() switches the pages, and the callbacks of closed pages run afterwards. They
 * come last because they may push or close pages themselves and must find a settled stack. Closed
 * pages are deleted later through the event loop, since the call that closes a page often comes
 * from that page.
 */
#include "navigator.h"

#include "ui/page.h"

#include <QApplication>

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace korvane {

namespace {
// One switch for every navigator in the process, read at the start of each transition.
bool g_animations = true;
constexpr int slideMs = 250;
} // namespace

Navigator::Navigator(QWidget *parent)
    : QWidget(parent), m_stack(new QStackedWidget(this)), m_toast(new Toast(this))
{
    setObjectName(QStringLiteral("navigator"));
    m_stack->setObjectName(QStringLiteral("pageStack"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
}

Navigator::~Navigator()
{
    // Pages still open go with the window; their openers are going too, so nobody is told.
    m_entries.clear();
}

void Navigator::setAnimationsEnabled(bool enabled)
{
    g_animations = enabled;
}

bool Navigator::animationsEnabled()
{
    return g_animations;
}

// Without a resolver, or for an unknown route, this gives null, which push, replace and replaceAll
// answer by returning null and leaving the stack alone. A route name the page already has is kept.
Page *Navigator::resolve(const QString &route)
{
    Page *page = m_resolver ? m_resolver(route) : nullptr;
    if (page && page->routeName().isEmpty())
        page->setRouteName(route);
    return page;
}

// The navigator is set before loading starts, so beginLoading() can already use navigator() and
// showToast(). The page is not in m_entries yet: a finish() called directly from beginLoading()
// finds no entry and does nothing.
void Navigator::attach(Page *page)
{
    page->m_navigator = this;
    m_stack->addWidget(page);
    page->startLoading();
}

// Searches from the top down and skips entries whose page was deleted elsewhere; depth() still
// counts those.
Page *Navigator::current() const
{
    for (auto it = m_entries.crbegin(); it != m_entries.crend(); ++it) {
        if (it->page)
            return it->page;
    }
    return nullptr;
}

QList<Page *> Navigator::pages() const
{
    QList<Page *> out;
    for (const Entry &e : m_entries) {
        if (e.page)
            out.append(e.page);
    }
    return out;
}

Page *Navigator::push(Page *page, OnClosed onClosed)
{
    if (!page)
        return nullptr;
    finishAnimation();
    Page *outgoing = current();
    attach(page);
    m_entries.append(Entry{page, std::move(onClosed)});
    present(page, outgoing, Transition::Push);
    return page;
}

Page *Navigator::pushNamed(const QString &route, OnClosed onClosed)
{
    return push(resolve(route), std::move(onClosed));
}

// The opener of the replaced page hears false now and nothing more: the new entry has no callback,
// so the new page's own result reaches nobody through one.
Page *Navigator::replace(Page *page)
{
    if (!page)
        return nullptr;
    if (m_entries.isEmpty())
        return push(page);
    finishAnimation();
    Entry old = m_entries.takeLast();
    attach(page);
    m_entries.append(Entry{page, OnClosed{}});
    present(page, old.page, Transition::Replace);
    if (old.onClosed)
        old.onClosed(false);
    return page;
}

Page *Navigator::replaceNamed(const QString &route)
{
    return replace(resolve(route));
}

Page *Navigator::replaceAll(Page *page)
{
    if (!page)
        return nullptr;
    finishAnimation();
    QList<Entry> old;
    // With the old entries moved out, a callback below that pushes or closes pages changes the new
    // stack, not the list being walked.
    old.swap(m_entries);
    Page *visible = old.isEmpty() ? nullptr : old.last().page.data();
    attach(page);
    m_entries.append(Entry{page, OnClosed{}});
    // Covered pages go at once; the visible one is left to present(), which may still slide it
    // out.
    for (const Entry &e : old) {
        if (e.page && e.page != visible)
            dispose(e.page);
    }
    present(page, visible, Transition::Replace);
    // Openers are closing as well; tell them newest first, as a pop of each would.
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        if (it->onClosed)
            it->onClosed(false);
    }
    return page;
}

Page *Navigator::replaceAllNamed(const QString &route)
{
    return replaceAll(resolve(route));
}

void Navigator::pop(bool result)
{
    if (canPop())
        close(current(), result);
}

// Only closing the top page brings another one into view. With A, B, C open, close(B) disposes of
// B without a slide, C stays shown, and B's opener still gets the result.
void Navigator::close(Page *page, bool result)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].page == page) {
            index = i;
            break;
        }
    }
    // The root page stays: there is nothing beneath it to return to.
    if (index < 0 || m_entries.size() <= 1)
        return;
    finishAnimation();
    const bool wasTop = index == m_entries.size() - 1;
    Entry closed = m_entries.takeAt(index);
    Page *top = current();
    if (wasTop)
        present(top, page, Transition::Pop);
    else
        dispose(page);
    if (closed.onClosed)
        closed.onClosed(result);
    // The callback may have opened or closed pages, so the uncovered page is told only if it is
    // still on top.
    if (wasTop && top && top == current())
        top->returnedTo(result);
}

void Navigator::dispose(Page *page)
{
    if (!page)
        return;
    m_stack->removeWidget(page);
    page->hide();
    // From here on a late finish() or showToast() on the page finds no navigator and does nothing.
    page->m_navigator = nullptr;
    page->deleteLater();
}

// Makes `incoming` the shown page. Push and Replace slide it in from the right over
// `outgoing`; Pop slides `outgoing` out to the right. Replace and Pop dispose of `outgoing`.
void Navigator::present(Page *incoming, Page *outgoing, Transition transition)
{
    const bool disposeOutgoing = transition != Transition::Push;
    // Must be read before setCurrentWidget(), which hides the outgoing page.
    const bool outgoingShown = outgoing && outgoing->isVisibleTo(this);
    if (outgoing && transition == Transition::Push) {
        QWidget *focused = QApplication::focusWidget();
        // Saved before the switch moves the focus, for takeFocus() on return. Only Push needs it,
        // as the other transitions dispose of the page.
        outgoing->m_lastFocus = focused && outgoing->isAncestorOf(focused) ? focused : nullptr;
    }
    if (incoming) {
        m_stack->setCurrentWidget(incoming);
        incoming->takeFocus();
    }
    emit currentPageChanged(incoming);

    if (!outgoing)
        return;
    if (disposeOutgoing) {
        // The page leaves the stack's list but remains its child widget, so it can still be drawn
        // there during the slide.
        m_stack->removeWidget(outgoing);
        outgoing->m_navigator = nullptr;
    }
    const bool animate = g_animations && isVisible() && incoming && outgoingShown;
    if (!animate) {
        outgoing->hide();
        if (disposeOutgoing)
            outgoing->deleteLater();
        return;
    }

    // The page on top slides across the full width; the one beneath drifts a third of it
    // the other way. The stacked layout hid the outgoing page: keep it on screen meanwhile.
    const bool isPop = transition == Transition::Pop;
    const int w = m_stack->width();
    outgoing->setGeometry(m_stack->rect());
    outgoing->show();
    Page *top = isPop ? outgoing : incoming;
    Page *beneath = isPop ? incoming : outgoing;
    top->raise();

    const auto slide = [this](QWidget *widget, int from, int to) {
        auto *anim = new QPropertyAnimation(widget, "pos");
        anim->setDuration(slideMs);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        anim->setStartValue(QPoint(from, 0));
        anim->setEndValue(QPoint(to, 0));
        return anim;
    };
    auto *group = new QParallelAnimationGroup(this);
    // With a width of 900, a push moves the new page from 900 to 0 and the old one from 0 to -300;
    // a pop moves the closed page from 0 to 900 and the one beneath from -300 to 0.
    group->addAnimation(isPop ? slide(top, 0, w) : slide(top, w, 0));
    group->addAnimation(isPop ? slide(beneath, -w / 3, 0) : slide(beneath, 0, -w / 3));
    // Either page may be deleted during the slide, hence the guarded pointers. A page that was
    // pushed over is moved back to 0, so it is in place when it is shown again.
    connect(group, &QAbstractAnimation::finished, this,
            [out = QPointer<Page>(outgoing), in = QPointer<Page>(incoming), disposeOutgoing] {
                if (in)
                    in->move(0, 0);
                if (out) {
                    out->hide();
                    out->move(0, 0);
                    if (disposeOutgoing)
                        out->deleteLater();
                }
            });
    m_animation = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Jumping to the end makes the group emit finished() right here, so the old pages are hidden and
// disposed of before the next change. stop() would skip that signal and the cleanup with it.
void Navigator::finishAnimation()
{
    if (m_animation && m_animation->state() == QAbstractAnimation::Running)
        m_animation->setCurrentTime(m_animation->totalDuration());
}

void Navigator::showToast(const QString &text, ToastKind kind, int durationMs)
{
    m_toast->showMessage(text, kind, durationMs);
}

// The toast is in no layout, so it has to be moved by hand when the size changes.
void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_toast->isVisible())
        m_toast->reposition();
}

// close() or replace() runs this callback inline, so the coroutine continues inside that call up
// to its next suspension, before any returnedTo(). The shared flag is written first because
// await_resume() reads it on resuming.
void Navigator::ResultAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    navigator->push(page, [result = result, handle](bool r) {
        *result = r;
        handle.resume();
    });
}

} // namespace korvane
