#pragma once

#include "ui/toast.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <coroutine>
#include <functional>
#include <memory>

class QStackedWidget;
class QAbstractAnimation;

namespace korvane {

class Page;

// The page stack of the window. Named routes are resolved through the application's route
// table; any other page is pushed as an object. New pages slide in from the right, closed pages
// slide out to the right.
class Navigator : public QWidget {
    Q_OBJECT
public:
    using OnClosed = std::function<void(bool result)>;
    // Builds the page for a route name; null for an unknown route.
    using RouteResolver = std::function<Page *(const QString &route)>;

    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    void setRouteResolver(RouteResolver resolver) { m_resolver = std::move(resolver); }
    // Whether the signed-in user may open a named route; a page offers a way there only then.
    using RouteAccess = std::function<bool(const QString &route)>;
    void setRouteAccess(RouteAccess access) { m_access = std::move(access); }
    bool canOpen(const QString &route) const { return m_access && m_access(route); }

    // Places `page` on top. `onClosed` runs with the page's result when it closes (false when it
    // is replaced or removed with the stack).
    Page *push(Page *page, OnClosed onClosed = {});
    Page *pushNamed(const QString &route, OnClosed onClosed = {});
    // Replaces the top page; the replaced page is closed with result false.
    Page *replace(Page *page);
    Page *replaceNamed(const QString &route);
    // Replaces every open page (sign-out).
    Page *replaceAll(Page *page);
    Page *replaceAllNamed(const QString &route);
    // Closes the top page with `result`. The root page is never popped.
    void pop(bool result = false);
    // Closes `page` wherever it is in the stack.
    void close(Page *page, bool result);

    // co_await navigator.pushForResult(page) yields the page's result when it closes.
    struct ResultAwaiter {
        Navigator *navigator;
        Page *page;
        std::shared_ptr<bool> result = std::make_shared<bool>(false);
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle);
        bool await_resume() const noexcept { return *result; }
    };
    ResultAwaiter pushForResult(Page *page) { return ResultAwaiter{this, page}; }

    Page *current() const;
    int depth() const { return int(m_entries.size()); }
    QList<Page *> pages() const;
    bool canPop() const { return depth() > 1; }

    void showToast(const QString &text, ToastKind kind, int durationMs = Toast::defaultDurationMs);
    Toast *toast() const { return m_toast; }

    // The sliding transition; tests and benchmarks turn it off.
    static void setAnimationsEnabled(bool enabled);
    static bool animationsEnabled();

signals:
    void currentPageChanged(korvane::Page *page);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Entry {
        QPointer<Page> page;
        OnClosed onClosed;
    };

    Page *resolve(const QString &route);
    void attach(Page *page);
    enum class Transition { Push, Replace, Pop };
    void present(Page *incoming, Page *outgoing, Transition transition);
    void finishAnimation();
    void dispose(Page *page);

    QStackedWidget *m_stack;
    Toast *m_toast;
    QList<Entry> m_entries;
    RouteResolver m_resolver;
    RouteAccess m_access;
    QPointer<QAbstractAnimation> m_animation;
};

} // namespace korvane
