#pragma once

#include "kymenuaction.h"

#include <QAction>
#include <QObject>

class QAction;
class QIcon;
class QMainWindow;
class QMenu;
class QMenuBar;

// The application menu, titled with the product name: About, Check for
// Updates..., Preferences and the File menu's Exit.
class KyronaMenu : public QObject
{
    Q_OBJECT
public:
    // With `shared`, the menu shows that menu's actions instead of its own.
    KyronaMenu(QMenuBar *bar, QMainWindow *window, QObject *parent,
               const KyronaMenu *shared = nullptr);

    // Puts the File menu's own Exit at the end of this menu: one action, so
    // its shortcut is bound once.
    void addQuit(QAction *quit);

    QMenu *menu;
    struct Actions
    {
        KyMenuAction *about;
        KyMenuAction *update;
        KyMenuAction *preferences;
    } actions;

private:
    void addActions(QMenuBar *bar);
};

class FileMenu : public QObject
{
    Q_OBJECT
public:
    // Inserted in front of `before` when given, else appended to the bar.
    FileMenu(QMenuBar *bar, QMainWindow *window, QObject *parent, QMenu *before);

    QMenu *menu;
    QMainWindow *window;
    struct Actions
    {
        KyMenuAction *newDatabase;
        KyMenuAction *openDatabase;
        QMenu *recentMenu;
        KyMenuAction *quit;
    } actions;
};

class HelpMenu : public QObject
{
    Q_OBJECT
public:
    HelpMenu(QMenuBar *bar, QMainWindow *window, QObject *parent);

    QMenu *menu;
    struct Actions
    {
        KyMenuAction *help;
        KyMenuAction *supportOnline;
        KyMenuAction *moreFromMerivo;
        KyMenuAction *email;
        KyMenuAction *repairextension;
    } actions;
};

// The menu bar of the application window: the application menu, File, Help.
class KyronaUi : public QObject
{
    Q_OBJECT
public:
    KyronaUi(QMenuBar *bar, QMainWindow *window);
    ~KyronaUi() override;

    QMainWindow *window;
    QMenuBar *menuBar;
    KyronaMenu kyronaMenu;
    FileMenu fileMenu;
    HelpMenu helpMenu;
};

// Connects the actions of the application, File and Help menus that belong to
// `window` to its slots of the same names; shared actions of another window
// are that window's to connect.
template <typename Window>
void connectCommonMenus(Window *window, const KyronaMenu &kyrona, const FileMenu &file,
                        const HelpMenu &help)
{
    const auto link = [window](QAction *action, void (Window::*slot)()) {
        if (action && action->parent() == window)
            QObject::connect(action, &QAction::triggered, window, slot);
    };
    link(kyrona.actions.about, &Window::on_about_triggered);
    link(kyrona.actions.update, &Window::on_update_triggered);
    link(kyrona.actions.preferences, &Window::on_preferences_triggered);
    link(file.actions.newDatabase, &Window::on_newDatabase_triggered);
    link(file.actions.openDatabase, &Window::on_openDatabase_triggered);
    link(file.actions.quit, &Window::on_quit_triggered);
    link(help.actions.help, &Window::on_help_triggered);
    link(help.actions.supportOnline, &Window::on_supportOnline_triggered);
    link(help.actions.moreFromMerivo, &Window::on_moreFromMerivo_triggered);
    link(help.actions.email, &Window::on_email_triggered);
    link(help.actions.repairextension, &Window::on_repairextension_triggered);
}

// The resource name of the product's 32 x 32 window icon, without its image
// suffix, and the icon made from it.
extern const char *const kWindowIconResource;
QIcon productWindowIcon();
