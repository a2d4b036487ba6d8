#pragma once

#include "widgets/toast.h"

#include <QString>
#include <QWidget>

namespace korvane {

class Navigator;

// A page of the application. Pages are placed on the navigator's stack (or wrapped by another
// page such as RoleGuard) and close themselves with a result: true means "I changed data", and
// the opener reloads.
//
//   navigator()->push(new AddReceiptScreen(api), [self = QPointer(this)](bool changed) {
//       if (self && changed) self->load();
//   });
//   const bool changed = co_await navigator()->pushForResult(new EditStudentScreen(...));
//   finish(true);                                        // close, telling the opener to reload
//   showToast(QStringLiteral("Saved"), ToastKind::Success);
//   navigator()->replaceAllNamed(QStringLiteral("/login"));   // sign-out
//
// Pages get their services through their constructors; the route table in KorvaneApp builds
// the named ones.
class Page : public QWidget {
    Q_OBJECT
public:
    explicit Page(const QString &title = {}, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);

    // The route name the page was opened by; empty for pages pushed as objects.
    QString routeName() const { return m_routeName; }
    void setRouteName(const QString &route) { m_routeName = route; }

    // The navigator holding this page or the page that wraps it; null when not shown in one.
    Navigator *navigator() const;
    // The page that sits directly on the navigator's stack: this page or the one wrapping it.
    Page *hostPage();

    // Closes this page (or the page wrapping it) and hands `result` to its opener.
    void finish(bool result = false);
    bool canGoBack() const;
    // Shows a transient message at the bottom of the window.
    void showToast(const QString &text, ToastKind kind);

    // Called when a page opened from this one has closed and this page is on top again.
    // Dashboards reload here on every return; other pages reload when `result` is true.
    virtual void returnedTo(bool result);

    // Starts the page's first load, once. The navigator calls it when the page is placed on it
    // (a wrapping page passes it on), never the constructor: a page can be built, looked at and
    // thrown away without a request leaving.
    void startLoading();
    bool loadingStarted() const { return m_loadingStarted; }

signals:
    void titleChanged(const QString &title);

protected:
    // The page's first load; pages with nothing to read keep the empty default.
    virtual void beginLoading() {}

private:
    friend class Navigator;
    bool m_loadingStarted = false;
    QString m_title;
    QString m_routeName;
    Navigator *m_navigator = nullptr;
};

} // namespace korvane
