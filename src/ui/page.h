#pragma once

#include "ui/toast.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QAction;
class QLineEdit;

namespace korvane {

class Navigator;

// The platform's keys for a standard action, without a bare Backspace; `fallback` where the
// platform binds none.
QList<QKeySequence> standardKeys(QKeySequence::StandardKey key, QKeyCombination fallback);

// What the window's menus and standard keys ask of the page shown. A page offers a command by
// adding it; the window enables the entry only where the page has one.
enum class PageCommand { Print, PrintPreview, Export, Refresh, Find, New, SignOut };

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

    // The command's action on this page, with the standard key (Ctrl+P, F5, ...) while the page
    // is shown. Bound to a button, it clicks it and is enabled while the button is.
    QAction *addCommand(PageCommand command, std::function<void()> run);
    QAction *addCommand(PageCommand command, QAbstractButton *button);
    // Find on a page with a search field: the field takes the focus, its text selected.
    QAction *addFindCommand(QLineEdit *search);
    // This page's action for `command`, else that of the page it shows inside itself; null
    // when neither has one.
    QAction *command(PageCommand command) const;
    // The menu text ("&Print...") and standard keys of a command.
    static QString commandText(PageCommand command);
    static QList<QKeySequence> commandKeys(PageCommand command);

    // The places this page leads to, for the window's Go menu (a dashboard's menu entries).
    QAction *addDestination(const QString &label, std::function<void()> open);
    QList<QAction *> destinations() const { return m_destinations; }

    // The control that has the focus when the page is first shown (a sign-in's user name, a
    // register's search). Without one the page itself takes it, so that a key typed before a
    // click reaches no button.
    void setFirstFocus(QWidget *widget) { m_firstFocus = widget; }
    QWidget *firstFocus() const;

    // The page shown inside this one (a guard's face); null for a plain page.
    virtual Page *innerPage() const { return nullptr; }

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
    // Gives the focus to the control last used here (coming back to the page), else the first.
    void takeFocus();

    QPointer<QWidget> m_firstFocus;
    QPointer<QWidget> m_lastFocus;
    QHash<int, QAction *> m_commands;
    QList<QAction *> m_destinations;
    Navigator *m_navigator = nullptr;
};

} // namespace korvane
