#pragma once

#include "kyuuid.h"

#include <QList>
#include <QString>

class DeviceDescription;
class Document;
class KySound;
class KyronaMenu;
class PreferencesModel;
class Proxy;
class QAction;
class QMainWindow;
class QObject;
class QWidget;
class Tcpxml;

// What a document window needs of the application window: the shared menu
// options, the settings store, the sounds, the live-data server, opening
// databases and quitting. The application window implements it and
// installs itself for the life of the program; tests install a stand-in.
class ApplicationWindow
{
public:
    // The shared actions, by number.
    enum MenuOptions : int
    {
        NewDatabase = 1,
        OpenDatabase = 2,
        OpenRecent = 3,
        Preferences = 4,
        Update = 5,
        About = 6,
        Help = 8,
        SupportOnline = 9,
        MoreFromMerivo = 10,
        Email = 11,
    };
    // The scope of a change: every open document window, or only the
    // active one (any other value).
    enum AllMenuOptions : int
    {
        ActiveWindowOnly = 0,
        AllWindows = 1,
    };

    virtual ~ApplicationWindow();

    // The installed application window, or null.
    static ApplicationWindow *instance();
    // Null removes the installed one.
    static void install(ApplicationWindow *window);

    // The application window's own commands, which a document window's
    // commands of the same names pass on to.
    enum class Command
    {
        About,
        Preferences,
        // The preferences, opened on their advanced page (the cloud log-in).
        PreferencesAdvanced,
        Update,
        NewDatabase,
        OpenDatabase,
        Help,
        SupportOnline,
        MoreFromMerivo,
        Email,
        RepairExtension,
        Quit,
        SetLogLevel,
        // Shows or hides the content library window on its first page.
        Library,
    };
    virtual void command(Command command) = 0;
    // Asks which log to write, in a dialog over the given window.
    virtual void chooseLogType(QWidget *window) = 0;
    virtual PreferencesModel *preferences() = 0;
    virtual KySound *getSound() = 0;
    virtual Tcpxml *tcpServer() = 0;
    virtual QString getKyronaVersion() = 0;
    // The program's description of this computer; every recording completes
    // it with its sensor's fields.
    virtual DeviceDescription *getDeviceDescription() = 0;
    // The folder of the program's logs; empty where there is none (a test's
    // stand-in that names none), and nothing is written there.
    virtual QString logFolderPath() { return QString(); }

    // The open document windows in window order, and the active one (null
    // when none is active).
    virtual QList<Document *> documents() = 0;
    virtual Document *activeDocument() = 0;

    virtual void openDatabase(const QString &path) = 0;
    virtual void quit() = 0;

    // The content library window was open when the last window closed.
    virtual void setContentWindowWasOpen(bool open) = 0;
    virtual bool libraryWindowVisible() = 0;
    virtual void onEnableMultipleDatabasesChanged(bool enabled) = 0;
    // Keeps a new window from covering another one exactly.
    virtual void noMacOverlap(QMainWindow *window) = 0;
    virtual void setZidezuzAvailable(bool available) = 0;
    // Whether the mandala may be opened: the flag set above.
    virtual bool isZidezuzAvailable() = 0;
    virtual int sessionsInClipboard() = 0;
    // The application's proxy record, which the preferences dialog assigns;
    // null where there is none.
    virtual Proxy *getProxy() { return nullptr; }
    // Empties the list of recent databases.
    virtual void clearRecentFiles() {}

    // The application menu whose About, Check for Updates and Preferences
    // every document window shows, as one action each; null lets a window
    // make its own (a stand-in without an application menu).
    virtual const KyronaMenu *applicationMenu() { return nullptr; }
    // The developer commands' internal-testing flag of this program run.
    virtual bool internalTesting() const { return m_internalTesting; }
    virtual void setInternalTesting(bool on) { m_internalTesting = on; }
    // Remembers sessions of a window for a paste into another database, and
    // pastes them; the defaults remember nothing.
    virtual void setSessionClipboard(Document *source, const QList<SessionId> &sessions,
                                     const UserId &user);
    virtual void pasteSessionClipboard(Document *target, const UserId &user);

    // The shared actions over documents(): what the application window's
    // getMenuActions, menuEnabled, setMenuEnabled and setMenuText answer.
    QList<QAction *> getMenuActions(MenuOptions option);
    bool menuEnabled(MenuOptions option);
    void setMenuEnabled(MenuOptions option, bool enabled, AllMenuOptions scope);
    void setMenuText(MenuOptions option, const QString &text, AllMenuOptions scope);

    // One window's action of a shared option: the application menu's for 4
    // to 6 (the window's own without one), its File and Help menus for the
    // others; null before
    // its menus are built or for a number not in the table.
    static QAction *sharedAction(Document *document, MenuOptions option);

private:
    bool m_internalTesting = false;
    QList<QAction *> actionsInScope(MenuOptions option, AllMenuOptions scope);
};
