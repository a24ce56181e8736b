#pragma once

#include "devicedescription.h"

#include <QDateTime>
#include <QDir>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class Document;
class InfoWindow;
class KyronaUi;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class SensorManager;
class Tcpxml;
class KySound;
class Preferences;
class SessionClipboard;
class Ui_about;
class kyronaQt;

// The private part of the application window: its menu bar, the device
// description, the info window, the open document windows and the recent
// database list.
class kyronaPrivate : public QObject
{
    Q_OBJECT
public:
    // The five most recently used databases, newest first, in recent form: a
    // file directly in the default database folder by its name, any other by
    // its full path.
    class Recent
    {
    public:
        explicit Recent(kyronaPrivate *owner = nullptr)
            : m_owner(owner)
        {}

        void setRecent(const QString &path);
        void setRecent(const QList<QVariant> &list);
        void clear() { m_list.clear(); }
        // Drops the entries whose text is empty, keeping the others' order.
        void removeEmpty();

        const QList<QVariant> &list() const { return m_list; }

        static QString filterRecent(const QString &path);
        static QString unfilterRecent(const QString &text);

        static constexpr int kMaximum = 5;

    private:
        kyronaPrivate *m_owner;
        QList<QVariant> m_list;
    };

    explicit kyronaPrivate(kyronaQt *window);
    ~kyronaPrivate() override;

    // The second stage of the session validity rules: the first failing rule
    // decides; each rejection writes one debug line.
    static bool validSession(int heartRate, int low, int medium, int high, QDateTime start,
                             int usableBeats, int scorePoints);

    // This computer and program as sessions recorded here describe them.
    static DeviceDescription describeThisComputer(const QString &programVersion,
                                                  const QString &chassisTypeFile);
    // Firmware chassis types of portable machines.
    static bool isLaptopChassis(int chassisType);

    // The start-up's installation checks and first run: sets the window's
    // firstDocumentTasks and updateDue. A failed check ends the process.
    void startupCheck();
    void setFirstRunFlag();

    void logStringToWindow(const QString &line);

    // The Open Recent submenus of getFileMenus(), in the same order.
    QList<QMenu *> recentMenus() const;
    // Records a database as the most recent one and rebuilds every Open Recent
    // submenu and the stored list.
    void setRecentDatabase(const QString &filename);
    // Fills the submenus from the stored list at start-up (not stored again).
    void setRecentDatabases(const QList<QVariant> &filenames);
    // Creates and opens a new database file; returns the path it opened, or
    // an empty text when it refused.
    QString newDatabase(const QString &path);

    kyronaQt *q;
    Tcpxml *tcpxml = nullptr;
    KySound *sound = nullptr;
    Document *activeDocument = nullptr;
    SensorManager *sensorManager = nullptr;
    QMenu *fileMenu = nullptr;
    QMenu *helpMenu = nullptr;
    QMenuBar *menuBar = nullptr;
    QString productName;
    DeviceDescription deviceDescription;
    InfoWindow *infoWindow = nullptr;
    QDir logFolder;
    QString logFolderPath;
    QList<Document *> documents;
    KyronaUi *ui = nullptr;
    Recent recent;
    // Documents being built by openDatabase: while one is, the program does
    // not quit for want of a window.
    int opening = 0;

public slots:
    void setRecentDatabase();
    void onRecentDatabaseOpen();
    void onDatabaseClosed();
    void onActiveDocumentChange(QWidget *old, QWidget *now);
    void onAboutToQuit();
    // The preferences dialog has finished: it goes once control is back in
    // the event loop (shellcommands.cpp).
    void onClosePreferences(int result);
    // The about box, built at its first showing (aboutbox.cpp).
    void on_about_triggered();
    void onAboutLink();

public:
    // The preferences dialog opened last, while it is open.
    QPointer<Preferences> preferencesDialog;
    // The about window, without a Qt parent, and its form once built.
    QWidget *about = nullptr;
    Ui_about *aboutForm = nullptr;
    // The sessions copied for a paste into another database; null when none
    // are (sessionclipboard.cpp).
    SessionClipboard *sessionClipboard = nullptr;

private:
    // Builds one action per non-empty entry and puts them into every submenu.
    void fillRecentMenus();

    QList<QPointer<QAction>> m_recentActions;
};
