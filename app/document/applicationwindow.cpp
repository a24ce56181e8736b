/*
 * Keeps the one installed application window and finds the menu actions that document windows
 * share. Every query and change goes through sharedAction, which maps a document and an option
 * number to an action or null. The list functions keep those nulls, and the setters skip them.
 */
#include "applicationwindow.h"

#include "document.h"
#include "documentui.h"
#include "kymenuaction.h"
#include "kyronaui.h"

#include <QAction>
#include <QMenu>

namespace {
ApplicationWindow *g_installed = nullptr;
}

ApplicationWindow::~ApplicationWindow()
{
    // Another window may have been installed since; that one stays.
    if (g_installed == this)
        g_installed = nullptr;
}

ApplicationWindow *ApplicationWindow::instance()
{
    return g_installed;
}

void ApplicationWindow::install(ApplicationWindow *window)
{
    g_installed = window;
}

QAction *ApplicationWindow::sharedAction(Document *document, MenuOptions option)
{
    DocumentUi *ui = document ? document->getUi() : nullptr;
    // All three menus must exist, whichever option is asked for, because the lines below read
    // through them.
    if (!ui || !ui->fileMenu || !ui->helpMenu || !ui->kyronaMenu)
        return nullptr;
    const auto &file = ui->fileMenu->actions;
    const auto &help = ui->helpMenu->actions;
    // Every window shows the application window's own About, Check for
    // Updates and Preferences where it has them.
    const KyronaMenu *shared = g_installed ? g_installed->applicationMenu() : nullptr;
    // With an application menu, every document yields the same action here, so an AllWindows
    // change sets it once per open document.
    const auto &application = shared ? shared->actions : ui->kyronaMenu->actions;
    switch (option) {
    case NewDatabase:
        return file.newDatabase;
    case OpenDatabase:
        return file.openDatabase;
    case OpenRecent:
        // The submenu is represented by the action that opens it.
        return file.recentMenu->menuAction();
    case Preferences:
        return application.preferences;
    case Update:
        return application.update;
    case About:
        return application.about;
    case Help:
        return help.help;
    case SupportOnline:
        return help.supportOnline;
    case MoreFromMerivo:
        return help.moreFromMerivo;
    case Email:
        return help.email;
    }
    // Reached by numbers outside the enum, such as 7.
    return nullptr;
}

QList<QAction *> ApplicationWindow::getMenuActions(MenuOptions option)
{
    QList<QAction *> actions;
    // One entry per open document, null where that window has no action yet.
    for (Document *document : documents())
        actions.append(sharedAction(document, option));
    return actions;
}

bool ApplicationWindow::menuEnabled(MenuOptions option)
{
    QAction *action = sharedAction(activeDocument(), option);
    return action && action->isEnabled();
}

QList<QAction *> ApplicationWindow::actionsInScope(MenuOptions option, AllMenuOptions scope)
{
    if (scope == AllWindows)
        return getMenuActions(option);
    // A list of exactly one entry, null when no window is active.
    return {sharedAction(activeDocument(), option)};
}

void ApplicationWindow::setMenuEnabled(MenuOptions option, bool enabled, AllMenuOptions scope)
{
    for (QAction *action : actionsInScope(option, scope))
        if (action)
            action->setEnabled(enabled);
}

void ApplicationWindow::setMenuText(MenuOptions option, const QString &text, AllMenuOptions scope)
{
    for (QAction *action : actionsInScope(option, scope))
        if (action)
            action->setText(text);
}
