#pragma once

#include "ui/page.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QAction;
class QMainWindow;
class QMenu;

namespace korvane {

class Navigator;

// The window's menu bar. File and View hold the shown page's own commands (greyed where the
// page has none), Go the places the signed-in role's dashboard leads to, Help the version,
// the licence and the keys. Built again whenever another page comes to the top.
class MainMenu : public QObject {
    Q_OBJECT
public:
    MainMenu(QMainWindow &window, Navigator &navigator);

    // The entry the menu shows for `command` now: the page's, else a greyed stand-in.
    QAction *entry(PageCommand command) const;
    QAction *backAction() const { return m_back; }
    QAction *quitAction() const { return m_quit; }
    QMenu *goMenu() const { return m_go; }

    // Every key of the window with what it does, as the Keyboard Shortcuts list shows them.
    static QList<QPair<QString, QString>> shortcutList();
    // The About text: name, version and licence.
    static QString aboutText();

    void showAbout();
    void showShortcuts();
    // Makes the menus follow the page now on top.
    void rebuild();

private:
    QAction *pageEntry(PageCommand command, Page *page) const;
    Page *rootPage() const;
    bool canLeaveCurrentPage() const;
    void goBack();
    void fillGoMenu();

    QMainWindow &m_window;
    Navigator &m_navigator;
    QMenu *m_file;
    QMenu *m_view;
    QMenu *m_go;
    QHash<int, QAction *> m_standIns;
    // The page's own actions die with it.
    QHash<int, QPointer<QAction>> m_shown;
    QAction *m_back;
    QAction *m_quit;
};

} // namespace korvane
