/*
 * Connects a page to the navigator that shows it and starts its loading once. A page can also sit
 * inside another page, so finish(), canGoBack() and showToast() climb the parents to the nearest
 * page that a navigator has attached.
 */
#include "page.h"

#include "app/navigator.h"

namespace korvane {

Page::Page(const QString &title, QWidget *parent) : QWidget(parent), m_title(title)
{
    // Pages overlap while they slide, so each paints its own background.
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

Page *Page::hostPage()
{
    for (QWidget *w = this; w; w = w->parentWidget()) {
        if (auto *page = qobject_cast<Page *>(w); page && page->m_navigator)
            return page;
    }
    return this;
}

void Page::finish(bool result)
{
    // Closes the attached page, which may be an ancestor of this one.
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

void Page::startLoading()
{
    if (m_loadingStarted)
        return;
    // Set first, so a nested call during beginLoading() returns at once.
    m_loadingStarted = true;
    beginLoading();
}

} // namespace korvane
