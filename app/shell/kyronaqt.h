#pragma once

#include "applicationwindow.h"
#include "coherence/coherencetypes.h"
#include "devicedescription.h"
#include "documenthost.h"
#include "sessionvalidity.h"
#include "userclass.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <cmath>

class Document;
class FileMenu;
class PreferencesModel;
class Proxy;
class QAction;
class WebKitApp;
class kyronaPrivate;

using CoherenceLevel = int;

// The index of a challenge level 1 to 4 in tables.
int ChallengeOffset(ChallengeLevel level);
// The index of a coherence level 0 to 2 in tables.
int CoherenceOffset(CoherenceLevel level);

// The application window: the program's root object, a main window that is
// never shown. Its constructor is the start-up, its destructor the shut-down.
// It owns the settings store and the private part with the device
// description, the info window, the document windows and the recent list.
class kyronaQt : public QMainWindow
{
    Q_OBJECT
public:
    // Runs the start-up with the program's arguments and opens the first
    // database.
    explicit kyronaQt(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~kyronaQt() override;

    // The grid step of resampled beats, in milliseconds.
    static constexpr double kIbiSampleIntervalMs = SessionValidity::kIbiSampleIntervalMs;
    static constexpr int kDefaultPort = 20480;

    // The session rules of the store (sessionvalidity.h), under the names the
    // rest of the program knows them by.
    using BeatSums = SessionValidity::BeatSums;
    static constexpr qint64 kLongestBeatMs = SessionValidity::kLongestBeatMs;
    static bool addToSums(BeatSums &sums, const Merivo::ibi_t &beat)
    {
        return SessionValidity::addToSums(sums, beat);
    }
    static bool validSession(const QVector<Merivo::ibi_t> &beats, const QVector<short> &scores,
                             int low, int medium, int high, QDateTime start, uint *avgHR)
    {
        return SessionValidity::validSession(beats, scores, low, medium, high, start, avgHR);
    }
    static bool validSession(const BeatSums &sums, const QVector<short> &scores, int low,
                             int medium, int high, QDateTime start, uint *avgHR)
    {
        return SessionValidity::validSession(sums, scores, low, medium, high, start, avgHR);
    }

    // This platform has no location service: both are always 0.
    static void getLocation(float *latitude, float *longitude, QWidget *parent = nullptr);

    // The value of an environment variable, or a null text when it is unset;
    // a name of 256 bytes or more counts as unset.
    static QString getenv(const QString &name);
    // The folder of the program's executable; with `escaped` every blank is
    // preceded by a backslash.
    static QString appPath(bool escaped);
    // The program's version text.
    static QString getKyronaVersion();

    // The path given on the command line, by the rules of the start-up: the
    // first argument, or after "-NSDocumentRevisionsDebugMode" the fourth.
    static QString databaseArgument(const QStringList &arguments);
    // The database the start-up opens: the argument, else the newest existing
    // recent entry, else Kyrona.kydb in the default folder. Missing entries
    // are removed from `recent`.
    static QString chooseDatabase(const QStringList &arguments, QList<QVariant> *recent);
    // The folder of the user databases (setting "databaseFolderPath", else
    // Documents + "/Kyrona").
    static QString defaultDatabasePath();
    // How two database paths are compared: cleaned and absolute, canonical
    // where the file exists.
    static QString comparablePath(const QString &path);

    PreferencesModel *preferences() const { return prefs; }
    // The network proxy record; the preferences dialog assigns it.
    Proxy *getProxy() const { return proxy; }
    // Starts an update check when the schedule found one due.
    void do_Update();
    DeviceDescription *getDeviceDescription();
    QString getLogDirPath() const;
    QElapsedTimer &pulseBatchClock() { return m_pulseBatchClock; }
    qint64 uptimeMs() const { return uptimeClock.elapsed(); }
    char *locationBuffer() { return m_locationBuffer; }

    // The window that shows the file, existing or new; null when none could
    // be created.
    Document *openDatabase(const QString &path);
    QList<Document *> documents() const;
    Document *activeDocument() const;
    // The application's File menu, then every document window's that has
    // its menus built, in window order.
    QList<FileMenu *> getFileMenus() const;
    kyronaPrivate *privatePart() const { return d; }

    void logStringToWindow(const QString &line);
    void clearRecentFiles();

    bool firstDocumentTasks = true;
    bool updateDue = false;
    bool contentWindowWasOpen = true;
    bool zidezuzAvailable = true;
    bool internalTesting = false;
    // The content library window, while one is open.
    QPointer<WebKitApp> libraryWebWindow;

    // The shared menu options (shellcommands.cpp): the actions of every
    // open document window, and changes in all of them (scope 1) or in the
    // active one.
    using MenuOptions = ApplicationWindow::MenuOptions;
    using AllMenuOptions = ApplicationWindow::AllMenuOptions;
    QList<QAction *> getMenuActions(MenuOptions option);
    bool menuEnabled(MenuOptions option);
    void setMenuEnabled(MenuOptions option, bool enabled, AllMenuOptions scope);
    void setMenuText(MenuOptions option, const QString &text, AllMenuOptions scope);
    // Opens the preferences on their advanced page.
    void preferencesAdvanced();
    QString getProductName() const;

    // The session clipboard shared by every window (sessionclipboard.cpp):
    // remembers sessions of one window, pastes them into another window's
    // database for the given user, and counts them (0 without a clipboard).
    void setSessionClipboard(Document *source, const QList<SessionId> &sessions,
                             const UserId &user);
    void pasteSessionClipboard(Document *target, const UserId &user);
    unsigned int sessionsInClipboard() const;

signals:
    void enableMultipleDatabasesChanged();

public slots:
    void Task_idle();
    void flashForceUpdates();
    void onLogType(QWidget *widget);
    void onSetLogLevel();
    void onRecentDatabaseOpen(QAction *action);
    void on_newDatabase_triggered();
    void on_openDatabase_triggered();
    void on_quit_triggered();
    void noMacOverlap(Document *doc);
    void onEnableMultipleDatabasesChanged(int val);
    // A second start asked this instance to show itself.
    void raiseActiveDocument();
    void on_repairextension_triggered();
    void on_update_triggered();
    // The commands shared by every window (shellcommands.cpp).
    void on_preferences_triggered();
    void on_help_triggered();
    void on_supportOnline_triggered();
    void on_moreFromMerivo_triggered();
    void on_email_triggered();
    void on_about_triggered();
    // Shows or hides the content library window.
    void on_library(QString page);
    void onCloseWebKit(WebKitApp *window);

private:
    // What the document windows and their controllers ask of the application
    // window.
    class Host : public ApplicationWindow, public DocumentHost
    {
    public:
        explicit Host(kyronaQt *window)
            : q(window)
        {}
        void command(Command command) override;
        void chooseLogType(QWidget *window) override { q->onLogType(window); }
        PreferencesModel *preferences() override;
        KySound *getSound() override;
        Tcpxml *tcpServer() override;
        QString getKyronaVersion() override;
        DeviceDescription *getDeviceDescription() override;
        QString logFolderPath() override;
        QList<Document *> documents() override;
        Document *activeDocument() override;
        void openDatabase(const QString &path) override;
        void quit() override;
        void setContentWindowWasOpen(bool open) override;
        bool libraryWindowVisible() override;
        void onEnableMultipleDatabasesChanged(bool enabled) override;
        void noMacOverlap(QMainWindow *window) override;
        void setZidezuzAvailable(bool available) override;
        bool isZidezuzAvailable() override;
        int sessionsInClipboard() override;
        void setSessionClipboard(Document *source, const QList<SessionId> &sessions,
                                 const UserId &user) override
        {
            q->setSessionClipboard(source, sessions, user);
        }
        void pasteSessionClipboard(Document *target, const UserId &user) override
        {
            q->pasteSessionClipboard(target, user);
        }
        Proxy *getProxy() override { return q->getProxy(); }
        void clearRecentFiles() override { q->clearRecentFiles(); }
        bool firstDocumentTasks() const override;
        void setFirstDocumentTasks(bool pending) override;
        void do_Update() override;
        void quitApplication() override;
        const KyronaMenu *applicationMenu() override;
        bool internalTesting() const override;
        void setInternalTesting(bool on) override;

    private:
        kyronaQt *q;
    };

    kyronaPrivate *d;
    Host m_host;
    QElapsedTimer uptimeClock;
    PreferencesModel *prefs = nullptr;
    Proxy *proxy = nullptr;
    QElapsedTimer m_pulseBatchClock;
    char m_locationBuffer[1000] = {};
};

// The application window, or null before its construction began and after
// its destruction.
QWidget *getKyronaQt();
kyronaQt *kyronaQtInstance();
// Cleared by main once the window is gone.
void clearKyronaQt();
