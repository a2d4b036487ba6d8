#include "main_menu.h"

#include "core/version.h"
#include "ui/app_bar.h"
#include "ui/navigator.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace korvane {

namespace {

QString keysText(const QList<QKeySequence> &keys)
{
    QStringList texts;
    for (const QKeySequence &key : keys)
        texts.append(key.toString(QKeySequence::NativeText));
    return texts.join(QStringLiteral(", "));
}

// Used both for the Back action and for shortcutList(), so the keys that work and the keys listed
// stay the same. quitKeys() and helpKeys() serve in the same double way.
QList<QKeySequence> backKeys()
{
    return standardKeys(QKeySequence::Back, Qt::ALT | Qt::Key_Left);
}

QList<QKeySequence> quitKeys()
{
    return standardKeys(QKeySequence::Quit, Qt::CTRL | Qt::Key_Q);
}

QList<QKeySequence> helpKeys()
{
    return standardKeys(QKeySequence::HelpContents, Qt::Key_F1);
}

// The shown page's back arrow, when it offers one now.
QToolButton *backArrow(Page *page)
{
    // rebuild() and goBack() pass the navigator's current page on unchecked, so null has to be
    // accepted here.
    if (!page)
        return nullptr;
    // The search goes through all levels of children, so the arrow of a page wrapped inside this
    // one is found too.
    const auto arrows = page->findChildren<QToolButton *>(QStringLiteral("appBarBack"));
    for (QToolButton *arrow : arrows) {
        // isVisibleTo() asks whether the arrow would show if the page did. An arrow the page has
        // hidden fails, while one on a page whose window is not on screen yet still passes;
        // isVisible() would reject both.
        if (arrow->isVisibleTo(page) && arrow->isEnabled())
            return arrow;
    }
    return nullptr;
}

} // namespace

// The menu object is a child of the window and dies with it. The navigator is only referred to, so
// it has to stay alive for as long as a menu or shortcut can be used.
MainMenu::MainMenu(QMainWindow &window, Navigator &navigator)
    : QObject(&window), m_window(window), m_navigator(navigator)
{
    QMenuBar *bar = window.menuBar();
    bar->setObjectName(QStringLiteral("mainMenuBar"));
    m_file = bar->addMenu(tr("&File"));
    m_file->setObjectName(QStringLiteral("fileMenu"));
    m_view = bar->addMenu(tr("&View"));
    m_view->setObjectName(QStringLiteral("viewMenu"));
    m_go = bar->addMenu(tr("&Go"));
    m_go->setObjectName(QStringLiteral("goMenu"));
    QMenu *help = bar->addMenu(tr("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));

    for (PageCommand command :
         {PageCommand::New, PageCommand::Print, PageCommand::PrintPreview, PageCommand::Export,
          PageCommand::SignOut, PageCommand::Refresh, PageCommand::Find}) {
        // Greyed, with its keys shown but not taken: the page shown has no such command.
        auto *standIn = new QAction(Page::commandText(command), this);
        const QString keys = keysText(Page::commandKeys(command));
        // Qt draws the text after a tab in the menu's shortcut column. The keys are therefore
        // visible, as in "Print", tab, "Ctrl+P", without being registered as a shortcut that could
        // compete with the page's own action.
        if (!keys.isEmpty())
            standIn->setText(standIn->text() + QLatin1Char('\t') + keys);
        standIn->setEnabled(false);
        m_standIns.insert(int(command), standIn);
    }

    m_back = new QAction(tr("&Back"), this);
    m_back->setObjectName(QStringLiteral("backAction"));
    m_back->setShortcuts(backKeys());
    m_back->setShortcutContext(Qt::WindowShortcut);
    connect(m_back, &QAction::triggered, this, &MainMenu::goBack);
    // Being on the window as well as in the View menu keeps the key working while the menus are
    // closed. As the action's parent is this object and not the menu, clearing the menu removes it
    // without deleting it.
    window.addAction(m_back);

    m_quit = new QAction(tr("&Quit"), this);
    m_quit->setObjectName(QStringLiteral("quitAction"));
    m_quit->setShortcuts(quitKeys());
    // On macOS the role moves the entry into the application menu; the About entry below has a
    // role for the same reason.
    m_quit->setMenuRole(QAction::QuitRole);
    // Closing goes through the window's close event, so the window can still refuse to quit.
    connect(m_quit, &QAction::triggered, &window, &QWidget::close);
    window.addAction(m_quit);

    // The Help entries belong to the Help menu and do not depend on the page, so rebuild() leaves
    // them alone.
    auto *shortcuts = help->addAction(tr("&Keyboard Shortcuts"), this, &MainMenu::showShortcuts);
    shortcuts->setObjectName(QStringLiteral("shortcutsAction"));
    shortcuts->setShortcuts(helpKeys());
    auto *about = help->addAction(tr("&About Korvane"), this, &MainMenu::showAbout);
    about->setObjectName(QStringLiteral("aboutAction"));
    about->setMenuRole(QAction::AboutRole);

    // What the shown page offers can change while it is shown (a print enabled by a load).
    connect(m_file, &QMenu::aboutToShow, this, &MainMenu::rebuild);
    connect(m_view, &QMenu::aboutToShow, this, &MainMenu::rebuild);
    connect(m_go, &QMenu::aboutToShow, this, &MainMenu::rebuild);
    connect(&navigator, &Navigator::currentPageChanged, this, &MainMenu::rebuild);
    // The first filling; the connections above only cover later changes.
    rebuild();
}

QAction *MainMenu::pageEntry(PageCommand command, Page *page) const
{
    QAction *own = page ? page->command(command) : nullptr;
    return own ? own : m_standIns.value(int(command));
}

QAction *MainMenu::entry(PageCommand command) const
{
    QAction *shown = m_shown.value(int(command));
    return shown ? shown : m_standIns.value(int(command));
}

Page *MainMenu::rootPage() const
{
    const QList<Page *> pages = m_navigator.pages();
    return pages.isEmpty() ? nullptr : pages.first();
}

// With no page, or just one on the stack, there is nothing to close and the answer is yes. Above
// that, a page without an app bar may be left freely, and one with an app bar only while its back
// arrow is usable.
bool MainMenu::canLeaveCurrentPage() const
{
    Page *page = m_navigator.current();
    if (!page || m_navigator.depth() <= 1)
        return true;
    // A page that hid its back arrow (a payment being saved) is not left from a menu either.
    return !page->findChild<AppBar *>() || backArrow(page);
}

void MainMenu::rebuild()
{
    Page *page = m_navigator.current();
    m_shown.clear();
    // Only the shown page's actions may sit in the menus: an action stays live through any
    // widget it belongs to, and a page under the top one must not answer its keys.
    m_file->clear();
    // The same pointer is recorded and placed in one step, so entry() cannot differ from the menu.
    // clear() above did not delete the page's actions, because the menu does not own them.
    for (PageCommand command :
         {PageCommand::New, PageCommand::Print, PageCommand::PrintPreview, PageCommand::Export})
        m_file->addAction(m_shown[int(command)] = pageEntry(command, page));
    m_file->addSeparator();
    // Sign-out is asked of the bottom page, not the top one, so it stays on offer while other
    // pages lie over the dashboard.
    m_file->addAction(m_shown[int(PageCommand::SignOut)] =
                          pageEntry(PageCommand::SignOut, rootPage()));
    m_file->addAction(m_quit);

    m_view->clear();
    for (PageCommand command : {PageCommand::Refresh, PageCommand::Find})
        m_view->addAction(m_shown[int(command)] = pageEntry(command, page));
    m_view->addSeparator();
    // A disabled action does not answer its shortcut either, so this also switches the Back keys
    // on and off.
    m_back->setEnabled(backArrow(page) != nullptr);
    m_view->addAction(m_back);

    fillGoMenu();
}

void MainMenu::fillGoMenu()
{
    // The old entries were created by this menu and are owned by it, so clearing deletes them
    // together with their connections.
    m_go->clear();
    Page *root = rootPage();
    const QList<QAction *> places = root ? root->destinations() : QList<QAction *>();
    const bool canLeave = canLeaveCurrentPage();
    for (QAction *place : places) {
        // The menu's own entry, so that going somewhere first closes the pages over the
        // dashboard, the way its side menu is reached.
        QAction *entry = m_go->addAction(place->text());
        entry->setEnabled(canLeave && place->isEnabled());
        // The entry can outlive the state it was built from, so both the target action and the
        // permission to leave are checked again on the click. With three pages on the stack the
        // loop pops two, and the destination is triggered from the bottom page.
        connect(entry, &QAction::triggered, this, [this, target = QPointer(place)] {
            if (!target || !canLeaveCurrentPage())
                return;
            while (m_navigator.depth() > 1)
                m_navigator.pop(false);
            target->trigger();
        });
    }
    // A disabled menu cannot be opened and so cannot refresh itself; the next page change, or
    // opening File or View, enables it again once there are destinations.
    m_go->setEnabled(!places.isEmpty());
}

void MainMenu::goBack()
{
    // The same as the page's own back arrow, with whatever the page does on it.
    if (QToolButton *arrow = backArrow(m_navigator.current()))
        arrow->click();
}

QList<QPair<QString, QString>> MainMenu::shortcutList()
{
    auto plain = [](PageCommand command) {
        // Menu texts carry a mnemonic mark and dots that mean nothing in a list: "&Print..."
        // becomes "Print".
        return Page::commandText(command).remove(QLatin1Char('&')).remove(QStringLiteral("..."));
    };
    return {
        {plain(PageCommand::New), keysText(Page::commandKeys(PageCommand::New))},
        {plain(PageCommand::Print), keysText(Page::commandKeys(PageCommand::Print))},
        {plain(PageCommand::Refresh), keysText(Page::commandKeys(PageCommand::Refresh))},
        {plain(PageCommand::Find), keysText(Page::commandKeys(PageCommand::Find))},
        {tr("Back"), keysText(backKeys())},
        {tr("Save the receipts being entered"),
         QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText)},
        {tr("Close a dialog or sheet"),
         QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText)},
        {tr("Keyboard Shortcuts"), keysText(helpKeys())},
        {tr("Quit"), keysText(quitKeys())},
    };
}

// The text is HTML, so whoever shows it must treat it as rich text. KORVANE_VERSION has to be a
// string literal, as QStringLiteral is resolved when compiling.
QString MainMenu::aboutText()
{
    return tr("<h3>Korvane %1</h3>"
              "<p>The finance office of a school: students, fees, invoices, receipts, the "
              "cashbook, bank deposits and statements.</p>"
              "<p>Copyright © 2026-2027 Korvane.</p>"
              "<p>Licence: proprietary, all rights reserved. Korvane may be installed and used "
              "by the school that obtained it; copying, changing or passing it on needs the "
              "written leave of the copyright holder.</p>"
              "<p>The Qt libraries, QCoro and QtKeychain it uses come under their own "
              "licences.</p>")
        .arg(QStringLiteral(KORVANE_VERSION));
}

void MainMenu::showAbout()
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, tr("About Korvane"), aboutText(),
                                QMessageBox::Close, &m_window);
    box->setObjectName(QStringLiteral("aboutDialog"));
    box->setTextFormat(Qt::RichText);
    // open() returns at once, so the box must live on the heap and delete itself on closing. The
    // shortcuts dialog works the same way.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void MainMenu::showShortcuts()
{
    auto *dialog = new QDialog(&m_window);
    dialog->setObjectName(QStringLiteral("shortcutsDialog"));
    dialog->setWindowTitle(tr("Keyboard Shortcuts"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(dialog);
    auto *note = new QLabel(tr("Keys that act on a page work where the page offers the action; "
                               "the File and View menus show which."),
                            dialog);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto *table = new QTreeWidget(dialog);
    table->setObjectName(QStringLiteral("shortcutsTable"));
    table->setAccessibleName(tr("Keyboard shortcuts"));
    table->setColumnCount(2);
    table->setHeaderLabels({tr("Action"), tr("Keys")});
    table->setRootIsDecorated(false);
    for (const auto &[what, keys] : shortcutList())
        table->addTopLevelItem(new QTreeWidgetItem({what, keys}));
    table->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(table);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // A Close button has the reject role, so the button box reports it through rejected and never
    // through accepted.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog->resize(460, 360);
    dialog->open();
}

} // namespace korvane
