#pragma once

#include "devicedescription.h"
#include "kyuuid.h"
#include "livedataobserver.h"
#include "nubohost.h"
#include "playbackthreads.h"
#include "sensorholder.h"
#include "sessionstoreservices.h"
#include "statistics.h"
#include "upgradehost.h"
#include "usermodel.h"
#include "usermodelhost.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <ctime>
#include <functional>
#include <type_traits>

class ClientTable;
class Document;
class DocumentController;
class DocumentWindow;
class ExportClass;
class Inspector;
class InspectorModel;
class Journal;
class JournalRecord;
class Nubo;
class PrimaryTable;
class SensorManager;
class Session;
struct SessionData;
class Tcpxml;
class UpgradeRevision;

// Starts the session in view again: as a replay when `replay` is set, else as
// a new recording. Nothing sets the flag or calls the slot so far.
class Restarter : public QObject
{
    Q_OBJECT
public:
    explicit Restarter(DocumentController *controller);

    bool replay = false;

public slots:
    void startAgain();

private:
    DocumentController *m_controller;
};

// Watches the beats of a live session: warns on the window's message line
// when they stop for 6 s and stops the session when they stay away for more
// than 30 s. Idle until the controller registers the first beat observer.
class SessionPulseTimeout : public QObject, public LiveDataObserver
{
    Q_OBJECT
public:
    explicit SessionPulseTimeout(DocumentController *controller);

    // Seconds since 1970; tests set their own.
    void setClock(std::function<time_t()> clock) { m_clock = std::move(clock); }
    time_t now() const { return m_clock ? m_clock() : std::time(nullptr); }

    DocumentController *controller;
    time_t lastBeat = 0;
    QTimer timer;
    bool missingShown = false;

    void onIbi(int, int, int) override;

public slots:
    void onTimer();

private:
    std::function<time_t()> m_clock;
};

// Everything of one open database that belongs to the file rather than to
// the screen: the connection, the table objects built on it, the user list,
// the cloud client, the live-data registrations and the state of a recording
// or replay. It owns the connection and the objects built on it and frees
// them with itself. Before anything is built it checks the file's layout:
// an older layout is converted first, a newer program's file is refused.
class DocumentController : public QObject,
                           public SessionStoreServices,
                           public UpgradeHost,
                           public NuboHost,
                           public UserModelHost,
                           public SensorHolder
{
    Q_OBJECT
public:
    // The kinds of live data a receiver registers for.
    enum ObserverType : int
    {
        ScoreObserver = 0,    // scoreChanged -> onScore(int, int, float, float, int*, int)
        BeatObserver = 1,     // ibiEvent -> onIbi(int, int, int)
        PulseObserver = 2,    // ppgEvent -> onPpg(QByteArray, bool)
        LiveBeatObserver = 3, // realIbiEvent -> onRealIbi(int, int, int)
    };
    // One registration; `line` is the source line that made it.
    struct ObserverList
    {
        ObserverType type;
        QObject *observer;
        int line;
        QMetaObject::Connection connection;
    };
    // The web views' share in the soundtrack.
    struct WebKitState
    {
        bool separateWindow = false;  // the separate web window is open
        bool embeddedShowing = false; // the web view inside the window shows
        bool reserved = false;        // read by nothing here
        bool soundtrackOK = false;    // the page allowed the soundtrack
        // True when no web view shows, else what the page allowed.
        bool isSoundtrackOK() const;
    };

    // Checks, converts if needed and opens the database at `path` (also the
    // connection's name). The window may be null where none exists (tools,
    // tests). When the file cannot be opened, or is refused, the controller
    // has no table objects (isOpen() false) and its window should close.
    DocumentController(const QString &path, DocumentWindow *window);
    ~DocumentController() override;

    bool isOpen() const { return m_clientTable != nullptr; }
    QString path() const { return m_path; }
    // The file can be read but not written (its permissions, a read-only
    // file system): sessions can be viewed, nothing can be recorded.
    bool isReadOnly() const { return m_readOnly; }
    // Says once why a recording cannot go into this database; true when
    // it can.
    bool mayRecord() const;

    DocumentWindow *window() const { return m_window; }
    Document *document() const;
    UserModel &userModel() { return m_userModel; }
    // The usage counters the cloud client reports.
    Statistics &statistics() { return m_statistics; }
    // The HRV time axis spans the whole session in view.
    bool compressedHRV() const { return m_compressedHRV; }
    void setCompressedHRV(bool on) { m_compressedHRV = on; }
    // The progress page lists the newest sessions first.
    bool progressDateOrder() const { return m_progressDateOrder; }
    // Whether the HRV graph shows the session's annotations.
    bool showAnnotations = false;
    void setProgressDateOrder(bool newestFirst) { m_progressDateOrder = newestFirst; }
    Restarter &restarter() { return m_restarter; }
    ClientTable *clientTable() const override { return m_clientTable; }
    PrimaryTable *primaryTable() const override { return m_primaryTable; }
    QSqlDatabase *database() override { return &m_database; }
    Nubo *cloud() const { return m_cloud; }
    Tcpxml *tcpxml() const { return m_tcpxml; }
    SensorManager *sensorManager() const { return m_sensorManager; }
    // Null once the revision upgrade has ended.
    UpgradeRevision *upgradeRevision() const;
    ExportClass *exportWindow() const;
    WebKitState &webKitState() { return m_webKitState; }
    const QList<ObserverList> &observers() const { return m_observers; }

    // The window's inspector pane, set by the toolbar actions that build it.
    Inspector *inspector() const { return m_inspector; }
    void setInspector(Inspector *inspector) { m_inspector = inspector; }
    Journal *journal() const { return m_journal; }
    // Remembers the open journal dialog.
    void setJournal(Journal *journal) { m_journal = journal; }

    ChallengeLevel challengeLevel() const { return m_challengeLevel; }
    bool isClosing() const { return m_closing; }
    bool wholeSessionDrawing() const { return m_wholeSessionDrawing; }
    void setWholeSessionDrawing(bool drawing) { m_wholeSessionDrawing = drawing; }
    int failedStarts() const { return m_failedStarts; }
    void setFailedStarts(int count) { m_failedStarts = count; }
    QTimer *sessionTimer() const { return m_sessionTimer; }

    // The second construction step, once the inspector exists: its journal
    // controls reach the window's addJournal_triggered() and
    // aJournal(SessionId, bool).
    void afterConstructor();
    // The first window of a program run creates the user's media folder,
    // opens the start-up web content when asked to and starts a due update
    // check; later windows do nothing.
    void runFirstDocTasks();

    // The "databaseFolderPath" setting, else Documents + "/Kyrona". Creates
    // no folder.
    static QString defaultDatabasePath();
    // Copies the open database through SQLite into `target` (a bare file
    // name lands in the default folder). Never overwrites a file. True when
    // the copy was made; a failure is shown over the window.
    bool saveDatabaseAs(QString target);
    // The gate before the window closes or the program quits: refused, with
    // a warning, while any window's recording holds the sensor.
    bool closeDatabase();
    // The sessions a print command works on: the progress view's selection,
    // else the session in view.
    QList<SessionId> printSetup();
    // Replaces the export window by a new one in `mode` (JSON or beat
    // intervals 17, XML 16) and shows it. The controller deletes it before
    // the database, users and cloud client it reads.
    ExportClass *onExport(int mode = 17);

    void setChallenge(ChallengeLevel level);
    void onJournalAdded(const JournalRecord &record);
    void onJournalRemoved(const JournalRecord &record);
    // No user is current any more; the window follows.
    void setNoCurrentUser();
    // A user's rows moved to a new id: a progress page showing that user
    // follows it.
    void onUserIdChanged(const UserId &from, const UserId &to) override;
    bool moveUserSessions(const UserId &from, const UserId &to) override;
    bool moveUserJournal(const UserId &from, const UserId &to) override;
    bool deleteUserSessions(const UserId &user, QString *failure) override;
    bool deleteUserJournals(const UserId &user) override;
    // -1 reads the flag, 0 clears and 1 sets it; returns the flag.
    bool addingNewUser(int value);
    // Makes the user current after it was added or synchronised; an id not
    // in the list does nothing.
    void syncUsers(UserId id);

    // Live-data registrations; `line` names the registering statement in
    // diagnostics. The observer is a QObject that hears the live data
    // (LiveDataObserver); a registration for a kind its class does not take
    // is refused with a warning.
    template <class Observer>
    void setObserver(ObserverType type, Observer *observer, int line)
    {
        addObserver(type, observer, observer, takenKinds<Observer>(), line);
    }
    // Each observer that is not null, in this order.
    template <class... Observers>
    void setObservers(int line, ObserverType type, Observers... observers)
    {
        (setObserverIfAny(type, observers, line), ...);
    }
    void unsetObserver(ObserverType type, QObject *observer, int line);
    // Removes the registrations of one kind; any removal also silences the
    // pulse watchdog.
    void unsetObservers(ObserverType type);
    void unsetAllObservers();
    bool isObserverSet(ObserverType type, QObject *observer) const;
    SessionPulseTimeout *pulseTimeout() { return &m_pulseTimeout; }

    // Called by the heart-rate graph when no beat came after the start.
    void noDataFromDevice();
    // Stores the recorded session; a null id when nothing valid was stored.
    SessionId saveSession();
    // With a manager: the program's description completed with the sensor
    // fields of the run (changed in place) and returned. Without: a new
    // description of this computer and program.
    static DeviceDescription getDeviceDescription(SensorManager *manager);
    void setDeviceDescription();
    // The length of a session-length minute, 60000 ms; tests shorten it.
    void setMinuteMs(int ms) { m_minuteMs = ms; }
    // Replaces the session-length timer by a new one started with the
    // "sessionDuration" setting (60 minutes when 0 or absent).
    void startSessionTimer();

    // Stored sessions shown and replayed. setupSessionData fills a freshly
    // constructed `data` with the stored session `id` (`filter` smooths the
    // clean beats). The producers of an animated replay write every record
    // of the session into their thread's buffer and then start the thread;
    // the fill steps alone leave it unstarted.
    void setupSessionData(SessionId id, SessionData &data, bool filter);
    void setupPlaybackThread(Session *session, SessionData &data);
    void ibiReplay(SessionData &data);
    PpgPlaybackThread *fillPulseReplay(const Session &session);
    EcPlaybackThread *fillScoreReplay(const SessionData &data);
    IbiPlaybackThread *fillBeatReplay(const SessionData &data);
    PpgPlaybackThread *pulseReplayThread() const { return m_pulseReplay; }
    EcPlaybackThread *scoreReplayThread() const { return m_scoreReplay; }
    IbiPlaybackThread *beatReplayThread() const { return m_ibiReplay; }

    // What the session store asks of its controller.
    InspectorModel *inspectorModel() override { return m_inspectorModel; }
    QString userName(const UserId &user) const override { return m_userModel.getName(user); }
    void forceSync() override;
    bool currentUserReadOnly() const override;

    // What the database upgrade asks of the document opening the file.
    QString upgradePath() const override { return m_path; }
    QSqlDatabase *upgradeConnection() override { return &m_database; }
    SessionStoreServices *upgradeStoreServices() override { return this; }
    void resetLayoutAfterConversion() override;
    void reloadAfterRescoring() override;

    // What the cloud client asks of its document.
    UserModel &cloudUsers() override { return m_userModel; }
    ClientTable *cloudClientTable() override { return m_clientTable; }
    PrimaryTable *cloudSessionTable() override { return m_primaryTable; }
    InspectorModel *cloudInspector() override { return m_inspectorModel; }
    QSqlDatabase *cloudDatabase() override { return &m_database; }
    QString cloudDatabasePath() const override { return m_path; }
    Statistics &cloudStatistics() override { return m_statistics; }
    const Viewmode *cloudViewmode() override;
    bool cloudAddingNewUser() override { return m_addingNewUser; }
    void cloudServiceAvailable(bool available) override;
    void cloudRefreshProgress(const UserId &user, const SessionId &session) override;
    void cloudUpdateUserInspector() override;
    void cloudJournalAdded(const JournalRecord &record) override { onJournalAdded(record); }
    void cloudJournalRemoved(const JournalRecord &record) override { onJournalRemoved(record); }

signals:
    // A stop request was made; the window ends the device run.
    void stopSignal();
    // An animated replay has played its last beat.
    void replayDone();

public slots:
    void startRecording();
    // A second request while a stop is under way does nothing.
    void stopRecordingOrReplaying();
    void stopDisconnect();
    void onRecordTimerExpire();
    // 2 start, 3 stop, 4 raise the window; the text is not used.
    void onTcpXmlMsg(int id, QString text) override;
    void setSeparateWebKitState(bool on);
    // The soundtrack sounds only during this window's recording, when
    // neither its settings, the session strip nor a web page keep it off.
    void startSoundtrack();
    void stopSoundtrack();

    // Shows the session in the window and in its mandala window.
    void setFocusToSession(SessionId id);
    // The cloud client's log-in result.
    void onLogin(bool ok, int kind, QString text, bool readOnly);
    // The cloud client's availability report.
    void serviceAvailable(bool available);

    // Replays.
    void finishECPlaybackSetup(const SessionData &data);
    void setIbiPlaybackThread(IbiPlaybackThread *thread) override;
    DocumentController *sensorKey() override { return this; }
    void onIbiReplayDone(QThread *thread);
    void onPulseReplayDone(QThread *thread);
    void onEcReplayDone(QThread *thread);
    void deleteReplayThreads();
    void deletePpgPlaybackThread();
    void deleteEcPlaybackThread();

private:
    // A recording the database refused goes to a recovery file and is
    // offered for saving elsewhere.
    void keepForRecovery(const Session &record);

    struct Probe
    {
        bool readable = false;
        QSqlError error;
        int state = 0;
        int version = 0;
        int revision = 0;
        QString damage;       // what the file check found, empty for a sound file
        bool foreign = false; // an SQLite file with none of the program's tables
    };
    Probe probeFile();
    // The conversion of an older layout and the renames after it; false
    // when the database must not be opened.
    bool convertLegacy(int version);
    bool installConverted();
    void refuseNewer();
    void reportUnopenable(const QSqlError &error);
    void reportReadOnly();
    void refuseDamaged(const QString &damage);
    void refuseForeign();
    QWidget *dialogParent() const;

    DocumentWindow *m_window;
    UserModel m_userModel;
    Statistics m_statistics;
    bool m_compressedHRV = false;
    bool m_progressDateOrder = false;
    Restarter m_restarter;
    bool m_addingNewUser = false;
    QPointer<IbiPlaybackThread> m_ibiReplay;
    QPointer<EcPlaybackThread> m_scoreReplay;
    QPointer<PpgPlaybackThread> m_pulseReplay;
    Inspector *m_inspector = nullptr;
    ClientTable *m_clientTable = nullptr;
    InspectorModel *m_inspectorModel = nullptr;
    Tcpxml *m_tcpxml = nullptr;
    QTimer *m_sessionTimer = nullptr;
    // The window's run that the last stop ended.
    unsigned m_stoppedRun = 0;
    bool m_closing = false;
    bool m_readOnly = false;
    bool m_wholeSessionDrawing = false;
    int m_failedStarts = 0;
    QString m_path;
    // Deletes itself when its work is done.
    QPointer<UpgradeRevision> m_upgradeRevision;
    ChallengeLevel m_challengeLevel = 1;
    QSqlDatabase m_database;
    // The observer kinds whose method `Observer` overrides, one bit per
    // ObserverType.
    template <class Observer>
    static constexpr unsigned takenKinds()
    {
        using L = LiveDataObserver;
        return (std::is_same<decltype(&Observer::onScore), decltype(&L::onScore)>::value
                    ? 0u
                    : 1u << ScoreObserver) |
               (std::is_same<decltype(&Observer::onIbi), decltype(&L::onIbi)>::value
                    ? 0u
                    : 1u << BeatObserver) |
               (std::is_same<decltype(&Observer::onPpg), decltype(&L::onPpg)>::value
                    ? 0u
                    : 1u << PulseObserver) |
               (std::is_same<decltype(&Observer::onRealIbi), decltype(&L::onRealIbi)>::value
                    ? 0u
                    : 1u << LiveBeatObserver);
    }
    template <class Observer>
    void setObserverIfAny(ObserverType type, Observer *observer, int line)
    {
        if (observer)
            setObserver(type, observer, line);
    }
    void setObserverIfAny(ObserverType, std::nullptr_t, int) {}
    void addObserver(ObserverType type, QObject *object, LiveDataObserver *observer, unsigned taken,
                     int line);
    QMetaObject::Connection connectObserver(ObserverType type, QObject *object,
                                            LiveDataObserver *observer);

    QList<ObserverList> m_observers;
    PrimaryTable *m_primaryTable = nullptr;
    Nubo *m_cloud = nullptr;
    SensorManager *m_sensorManager = nullptr;
    WebKitState m_webKitState;
    QPointer<ExportClass> m_exportWindow;
    Journal *m_journal = nullptr;
    SessionPulseTimeout m_pulseTimeout{this};
    int m_minuteMs = 60000;
};
