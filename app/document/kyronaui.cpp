/*
 * Builds the main window's menu bar: the application menu, the File menu and the Help menu, each
 * with its commands. Every command is a KyMenuAction whose parent is the window, and its object
 * name is what ties it to a slot there. Each menu puts itself on the bar as it is constructed, so
 * the order of construction sets the order on the bar. The quit command is made by the File menu
 * and then added to the application menu as well.
 */
#include "kyronaui.h"

#include "highdpi.h"
#include "kymenuaction.h"
#include "productinfo.h"

#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

const char *const kWindowIconResource = ":/kyronaQt/resources/kyrona-finder-icon-32x32v2";

QIcon productWindowIcon()
{
    return QIcon(KyPixmap(QString::fromLatin1(kWindowIconResource)));
}

KyronaMenu::KyronaMenu(QMenuBar *bar, QMainWindow *window, QObject *parent,
                       const KyronaMenu *shared)
    : QObject(parent)
    , menu(new QMenu(bar))
{
    // A menu built from a shared one copies the action pointers and creates no commands, so one
    // action serves both bars. The actions still belong to the window they were first made for,
    // and they disappear with it.
    if (shared) {
        actions = shared->actions;
        addActions(bar);
        return;
    }
    actions.about = new KyMenuAction(window, QStringLiteral("about"), QAction::AboutRole,
                                     QObject::tr("About"), QKeySequence(), false);
    actions.update =
        new KyMenuAction(window, QStringLiteral("update"), QAction::ApplicationSpecificRole,
                         QObject::tr("Check for Updates..."), QKeySequence(), false);
    actions.preferences =
        new KyMenuAction(window, QStringLiteral("preferences"), QAction::PreferencesRole,
                         QObject::tr("Preferences"), KyKeys::portable("Ctrl+,"), false);
    addActions(bar);
}

void KyronaMenu::addActions(QMenuBar *bar)
{
    bar->addAction(menu->menuAction());
    menu->addAction(actions.about);
    menu->addSeparator();
    // With no global menu the update item sits where the platform would put
    // its own: directly above Preferences.
    menu->addAction(actions.update);
    menu->addAction(actions.preferences);
    menu->setTitle(ProductInfo::name());
}

// Called after construction, because the quit action comes from the File menu, which is built
// later.
void KyronaMenu::addQuit(QAction *quit)
{
    menu->addSeparator();
    menu->addAction(quit);
}

FileMenu::FileMenu(QMenuBar *bar, QMainWindow *window, QObject *parent, QMenu *before)
    : QObject(parent)
    , menu(new QMenu(bar))
    , window(window)
{
    actions.newDatabase =
        new KyMenuAction(window, QStringLiteral("newDatabase"), QAction::TextHeuristicRole,
                         QObject::tr("&New Database"), KyKeys::portable("Ctrl+N"), false);
    actions.openDatabase =
        new KyMenuAction(window, QStringLiteral("openDatabase"), QAction::TextHeuristicRole,
                         QObject::tr("&Open Database"), KyKeys::portable("Ctrl+O"), false);
    // The submenu is created empty; its entries have to be filled in from outside through
    // actions.recentMenu.
    actions.recentMenu = new QMenu(menu);
    actions.quit = new KyMenuAction(window, QStringLiteral("quit"), QAction::QuitRole,
                                    QObject::tr("E&xit"), KyKeys::portable("Ctrl+Q"), false);
    actions.recentMenu->setObjectName(QStringLiteral("menuOpen_Recent"));
    actions.recentMenu->setTitle(QObject::tr("Open &Recent"));

    menu->menuAction()->setMenuRole(QAction::TextHeuristicRole);
    // With no menu to go before, File is appended after whatever the bar already holds.
    if (before)
        bar->insertMenu(before->menuAction(), menu);
    else
        bar->addAction(menu->menuAction());

    menu->addAction(actions.newDatabase);
    menu->addAction(actions.openDatabase);
    menu->addAction(actions.recentMenu->menuAction());
    menu->addAction(actions.quit);
    menu->setTitle(QObject::tr("&File"));
}

HelpMenu::HelpMenu(QMenuBar *bar, QMainWindow *window, QObject *parent)
    : QObject(parent)
    , menu(new QMenu(bar))
{
    // The Help commands differ only in name and text: none has a shortcut, so their construction
    // logs nothing.
    const auto make = [window](const char *name, const QString &text) {
        return new KyMenuAction(window, QString::fromLatin1(name), QAction::TextHeuristicRole, text,
                                QKeySequence(), false);
    };
    actions.help = make("help", QObject::tr("Help"));
    actions.supportOnline = make("supportOnline", QObject::tr("Support OnLine"));
    actions.moreFromMerivo = make("moreFromMerivo", QObject::tr("More From Merivo"));
    actions.email = make("email", QObject::tr("Email Merivo Support"));
    actions.repairextension = make("repairextension", QObject::tr("Repair System Extension..."));

    bar->addAction(menu->menuAction());
    menu->addAction(actions.help);
    menu->addAction(actions.supportOnline);
    menu->addAction(actions.moreFromMerivo);
    menu->addAction(actions.email);
    menu->addAction(actions.repairextension);
    menu->setTitle(QObject::tr("Help"));
}

// The three menus are members and also have this object as parent. They are destroyed before the
// QObject base deletes its children and take themselves off that list, so none is deleted twice.
KyronaUi::KyronaUi(QMenuBar *bar, QMainWindow *window)
    : QObject(window)
    , window(window)
    , menuBar(bar)
    , kyronaMenu(bar, window, this)
    , fileMenu(bar, window, this, nullptr)
    , helpMenu(bar, window, this)
{
    // Adds the same action a second time rather than a copy, so Ctrl+Q is bound once and both
    // entries trigger one command.
    kyronaMenu.addQuit(fileMenu.actions.quit);
    window->setObjectName(QStringLiteral("kyronaQtClass"));
    window->setWindowIcon(productWindowIcon());
    bar->setObjectName(QStringLiteral("menuBar"));
}

// Members go in reverse order of construction: Help, File, then the
// application menu.
KyronaUi::~KyronaUi() = default;
