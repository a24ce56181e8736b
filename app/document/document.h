#pragma once

#include "applicationwindow.h"
#include "assessmenthost.h"
#include "breathpacerhost.h"
#include "documentcontroller.h"
#include "documentwindow.h"
#include "graphhost.h"
#include "inspectorhost.h"
#include "journalhost.h"
#include "kyrona2transferhost.h"
#include "livedataobserver.h"
#include "progresshost.h"
#include "sensorwindow.h"
#include "striphost.h"
#include "testsuitehost.h"
#include "userformhost.h"
#include "viewmode.h"
#include "webkithost.h"

#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVector>

class AccumGraphContainer;
class BigCoherenceBars;
class BreathMarker;
class BreathPacer;
class DebugWin;
class DocumentUi;
class HRGraphContainer;
class Journal;
class MyGraphicsScene;
class NativeWidget;
class Progress;
class ZidezuzLink;
class PulseGraphContainer;
class QAction;
class QCloseEvent;
class QEvent;
class QMenu;
class QMenuBar;
class QResizeEvent;
class SensorManager;
struct SessionData;
class SpectrumSummary;
class SpectrumWidget;
class Splitters;
class StatusAndControl;
class TagItem;
class UserClass;
class ToolbarActions;
class ViewGraphTool;
class WebKitApp;
namespace KyAssess {
class KyAssessment;
}

// The main window of one open database. It is built in two steps: the
// constructor makes the controller, the view state and the menus; 100 ms
// later, once the event loop runs, afterConstructor() makes the views, the
// session strip, the hidden shortcuts and the wiring, picks the user and the
// size and shows the window.
class Document : public QMainWindow,
                 public LiveDataObserver,
                 public SensorWindow,
                 public DocumentWindow,
                 public GraphHost,
                 public BreathPacerHost,
                 public InspectorHost,
                 public JournalHost,
                 public StripHost,
                 public ProgressHost,
                 public WebKitHost,
                 public KyAssess::AssessmentHost,
                 public UserFormHost,
                 public Kyrona2TransferHost,
                 public TestsuiteHost
{
    Q_OBJECT
public:
    // The window's menu items by number.
    enum MenuOptions : int
    {
        MenuAssessment = 1,
        MenuBreathPacer = 2,
        MenuBreathTimeForKy2 = 3,
        MenuCentral = 4,
        MenuCloseDatabase = 5,
        MenuCompressHRVTimeScale = 6,
        MenuCopy = 7,
        MenuCut = 8,
        MenuDatabaseFolder = 9,
        MenuDeleteSession = 10,
        MenuExportSessions = 11,
        MenuGames = 12,
        MenuHrvScale = 13,
        MenuHrvFullScreen = 14,
        MenuNubeta = 15,
        MenuInspector = 16,
        MenuJournal = 17,
        MenuLibrary = 18,
        MenuZidezuz = 19,
        MenuMediaFolder = 20,
        MenuNewUser = 21,
        MenuDeleteUser = 22,
        MenuSelectUser = 23,
        MenuEditUser = 24,
        MenuPaste = 25,
        MenuPrint = 26,
        MenuProgress = 27,
        MenuReplay = 28,
        MenuResetLayout = 29,
        MenuSaveAs = 30,
        MenuSelectAll = 31,
        MenuSeparate = 32,
        MenuSeparateWindow = 33,
        MenuSession = 34,
        MenuAnnotations = 35,
        MenuStartSession = 36,
        MenuStop = 37,
        MenuSyncKyrona2 = 38,
        MenuBottomRight = 39,
        MenuBottomLeft = 40,
        MenuUser = 41,
    };

    // How a stored session is shown: drawn at once, or played again in
    // recorded time.
    enum ReplayMethod : int
    {
        ReplayDrawAll = 0,
        ReplayAnimated = 1,
    };

    // How the mandala window is asked for.
    enum ZidezuzFlag : int
    {
        ZidezuzHidden = 0,
        ZidezuzShown = 1,
        ZidezuzToolbar = 2,
    };

    // One saved or changed menu state of the assessment lock: a window item
    // (applicationOption -1) or an application item (documentOption -1).
    struct AssessmentMenuData
    {
        int documentOption;
        int applicationOption;
        bool enabled;
        int lockState;
    };

    // The menu lock while an assessment page is open: the states of the
    // items it may touch are saved when the first lock begins, each lock
    // state inverts its own set and undoes it before the next, and the
    // release restores the saved states.
    // A plain QObject: it has no signals or slots of its own.
    class AssessmentData : public QObject
    {
    public:
        explicit AssessmentData(Document *document);
        ~AssessmentData() override;

        using MenuItems =
            QPair<QVector<Document::MenuOptions>, QVector<ApplicationWindow::MenuOptions>>;
        static MenuItems assessmentMenuItems(Viewmode::AssessmentLockState state);
        void lockAssessment(Viewmode::AssessmentLockState state);

        Document *document;
        KyAssess::KyAssessment *assessment = nullptr;
        QList<AssessmentMenuData> lockEntries;
        QList<AssessmentMenuData> savedDocumentStates;
        QList<AssessmentMenuData> savedApplicationStates;
        QList<Document::MenuOptions> lockedDocumentOptions;
        QList<ApplicationWindow::MenuOptions> lockedApplicationOptions;
    };

    // The parent is not used: every document window is top-level.
    Document(QMainWindow *parent, QString path);
    ~Document() override;

    // The action of a menu item, or null for a number without one.
    QAction *MenuOptionToAction(MenuOptions option);
    void setMenuEnabled(MenuOptions option, bool enabled);
    void setMenuText(MenuOptions option, const QString &text);
    bool menuEnabled(MenuOptions option);

    // SensorWindow and DocumentWindow
    QObject *windowObject() override { return this; }
    void info(const QString &text, bool urgent) override;
    Viewmode *getViewmode() override { return &viewmode; }
    DocumentController *getDocumentController() override { return &controller; }
    SensorHolder *getSensorHolder() override { return &controller; }
    Document *document() override { return this; }
    QWidget *windowWidget() override { return this; }
    Progress *progress() override { return m_progress; }
    MandalaControl *mandala() override;
    void onWebkitContent() override;
    void replaySession() override { on_replay_triggered(); }
    void resetLayout() override { on_resetLayout_triggered(); }
    void addJournal() override { addJournal_triggered(); }
    void openJournal(const SessionId &session, bool create) override { aJournal(session, create); }

    // GraphHost: the session the inspector shows (documentsession.cpp).
    SessionId getSessionInView() override;
    PrimaryTable *primaryTable() override { return controller.primaryTable(); }
    void noDataFromDevice() override;
    HRGraphContainer *hrGraphContainer() override { return hrGraph; }

    // BreathPacerHost
    UserModel *getUserModel() override { return &controller.userModel(); }
    void updateBreathTime(seconds cycle) override;

    // JournalHost
    QWidget *journalParent() override { return this; }
    QSqlDatabase *journalDatabase() override { return controller.database(); }
    UserModel *journalUsers() override { return &controller.userModel(); }
    InspectorModel *journalSummaries() override { return controller.inspectorModel(); }
    void journalAdded(const JournalRecord &record) override;
    void journalRemoved(const JournalRecord &record) override;
    void journalShowsSession(const SessionId &session) override;
    void journalSync() override { controller.forceSync(); }
    void journalClosed() override;
    void journalDestroyed() override;

    // UserFormHost (the window, user list and progress page are the other
    // interfaces')
    ClientTable *formClients() override { return controller.clientTable(); }
    Nubo *formCloud() override { return controller.cloud(); }
    Inspector *formInspector() override { return controller.inspector(); }
    bool formAddingNewUser(int value) override { return controller.addingNewUser(value); }

    // Kyrona2TransferHost (documenthandheld.cpp; the window, view mode, user
    // list and session table are the other interfaces')
    ClientTable *transferClients() override { return controller.clientTable(); }
    QVariant transferSetting(const QString &key) override;
    void storeTransferSetting(const QString &key, const QVariant &value) override;
    void transferSyncsUser(const UserId &user) override { controller.syncUsers(user); }
    void transferShowsUser(int index) override;
    void transferStoredSessions(PrimaryTable *table) override { updateFromDatabase(table); }
    QString transferLogFolder() override;

    // TestsuiteHost (developercommands.cpp; the window, view mode, progress
    // page, recording and replay are the other interfaces')
    QString testedDatabasePath() override { return controller.path(); }
    AccumGraphContainer *accumGraphContainer() override { return accumGraph; }
    QMetaObject::Connection testWatchesStop(QObject *receiver,
                                            std::function<void()> onStop) override
    {
        return connect(&controller, &DocumentController::stopSignal, receiver, std::move(onStop));
    }
    void testStops() override { emit controller.stopSignal(); }
    void testOpensAbout() override { on_about_triggered(); }
    void testShowsInspector(bool shown) override;
    void testOpensProgress() override;
    void testOpensDatabase(const QString &path) override;

    // AssessmentHost (documentassessment.cpp)
    QWidget *assessmentWindow() override { return this; }
    void connectUserSwitched(QObject *receiver, std::function<void()> onSwitch) override
    {
        connect(this, &Document::userSwitched, receiver, std::move(onSwitch));
    }
    DocumentController *assessmentController() override { return &controller; }
    QSqlDatabase *assessmentDatabase() override { return controller.database(); }
    UserModel *assessmentUsers() override { return &controller.userModel(); }
    StatusAndControl *assessmentStrip() override { return statusAndControl; }
    Viewmode *assessmentViewmode() override { return &viewmode; }
    void assessmentLeave() override;
    // False, after the page told the user why, while the page may not be left.
    bool assessmentMayClose();

    // StripHost (the user model is BreathPacerHost's)
    void stopRecordingOrReplaying() override { controller.stopRecordingOrReplaying(); }
    void startStripSoundtrack() override { controller.startSoundtrack(); }
    void stopStripSoundtrack() override { controller.stopSoundtrack(); }
    void connectSessionStop(QObject *receiver, std::function<void()> onStop) override
    {
        connect(&controller, &DocumentController::stopSignal, receiver, std::move(onStop));
    }
    void startRecording() override { controller.startRecording(); }
    bool isSoundtrackOK() override { return controller.webKitState().isSoundtrackOK(); }
    void setWebPageShown() override { controller.webKitState().embeddedShowing = true; }
    void showSessionTab() override;
    KySound *sound() override;

    // ProgressHost (the window, view mode, user list, session table and menu
    // states are the other interfaces')
    InspectorModel *progressInspectorModel() override;
    Nubo *progressCloud() override;
    int progressDefaultHeight() override;
    void setSessionClipboard(const QList<SessionId> &sessions, const UserId &user) override;
    void pasteSessionClipboard(const UserId &user) override;
    void toggleProgressDateOrder() override;
    void setUpCloudForCurrentUser() override;
    void openCloudLogin() override;
    void connectClipboardCommands(QObject *receiver, std::function<void()> copy,
                                  std::function<void()> paste) override
    {
        connect(this, &Document::copy, receiver, std::move(copy));
        connect(this, &Document::paste, receiver, std::move(paste));
    }

    // WebKitHost and the companion web windows (documentweb.cpp); the
    // window and view mode are the other interfaces'
    void connectPageEvents(QObject *receiver, std::function<void(QString)> onStatus,
                           std::function<void(bool)> onMute) override;
    bool isEmbeddedShowing() override;
    void stopFromPage() override;
    void setSoundtrackOK(bool ok) override;
    void startSoundtrack() override;
    Statistics &usageStatistics() override;
    void setMandalaMenuEnabled(bool enabled) override;
    WebKitApp *getNubeta() const { return nubetaWindow; }
    bool isSeparateGamesWindowShowing() const { return separateGamesWindow != nullptr; }

    // The start request once the controller has prepared the record.
    void startSession();
    void onCalibrated();
    void resetAllGraphs();
    // Reloads the session summaries through `table` and resets the progress
    // page when it exists; safe before the views are built.
    void updateFromDatabase(PrimaryTable *table);
    // The text that onSensorError shows for a device result code.
    static QString sensorErrorText(int code);
    // Shows the session in view (the view mode's session) by `method`.
    void replaySession(ReplayMethod method);
    // The drawing step of replaySession(ReplayDrawAll): the loaded session
    // into the graphs in one pass, the pulse wave from the session record.
    void drawWholeSession(SessionData &data);

    // The coherence-ratio bars and the breath pacer; null before the views.
    BigCoherenceBars *getRatios() const { return ratios; }
    BreathPacer *getBreathPacer() const { return breathPacer; }
    DocumentUi *getUi() const { return ui; }
    QMenuBar *menuBarOfWindow() const { return docMenuBar; }
    int windowId() const { return m_windowId; }
    int runId() const { return m_runId; }
    bool isConstructing() const { return constructing; }
    int getScreenHeight() const { return screenHeight; }
    // The default window height, HiDPI(690).
    int defaultHeight() const;
    // The screen height windows built from now on take instead of their
    // screen's; 0 gives back the screen's own.
    static void setScreenHeightOverride(int height);

    // The window's cloud web window exists.
    bool cloudWindowShowing() const;

    // Counts the windows of a program run; never reset.
    static int idCounter;

private:
    static int s_screenHeightOverride;

public:
signals:
    // Cut has no receiver: the Edit menu's Cut does nothing.
    void cut();
    void copy();
    void paste();
    void statusChange(QString state);
    // A user was made current (or none).
    void userSwitched();

public slots:
    void afterConstructor();
    void deleteObject();
    void cleanupSeparateWebkitWindow();
    void closeThisWindow();

    // Menu states and view modes.
    void setMenuStates(Viewmode mode);
    void resetMenuStates() override;
    void enableAllItemsInMenu(bool enabled, QMenu *menu);
    void setViewMode(Viewmode::Widget widget, Viewmode::Recording recording, SessionId id);
    void onViewModeChanged();
    void tweakMenus();
    void lockAssessment(int state) override;
    void onAssessment();
    void onWebKitApps(bool separate);
    // Returns whether the current user shows the breath pacer.
    bool setupBreathPacer();

    // Graph panes and the HRV scale.
    void onViewGraphManualOverride();
    void onFullScreen();
    // Fits the pane pools to the live sensor (null) or a stored session's device.
    void resetSplitters(SessionData *session);
    void onCompressHRV(bool);
    void restoreCompressHRV();
    void onViewGraphTool(bool);
    void onViewGraphToolFinished(int);

    // Recording and the session in view.
    void onIbiReady(Viewmode mode);
    void onZoneStarted();
    // The sensor manager's run of the window that holds the sensor.
    void onSensorStatusChange(int id) override;
    void onSensorError(int code) override;
    void StartSessionComplete(int result) override;
    // Ends a recording or replay once per run: from the device's end, from a
    // stop without a device run, or from the program's quit path (code 1).
    void StopDeviceComplete(int code) override;
    void onPpg(const QByteArray &batch, bool first) override;
    void resetHtmlPageIfNecessary();
    void started(int recording);
    void clearStopping();
    void onReplayDone();
    void replaySessionAtEnd();
    void onNewTag(TagItem *tag);
    void refreshProgress(UserId user, SessionId session);
    // The progress page in the other date order.
    void progressDateOrderToggled();
    void setSessionInView(SessionId session);
    void sessionRequest(const SessionId &session, bool show) override;

    // Users.
    void onUsersChanged();
    void onUserChanged(int index);
    void onChallengeChanged(int choice);
    void onCurrentUserEditTriggered();
    void editUserByIdx(int index);
    void onUserMenuEditTriggered();
    void onUserSelectTriggered();
    void onUserDeleteTriggered();
    void onUserAddCloud();
    // The cloud client's availability report and log-in result.
    void serviceAvailable(bool available);
    void onLogin(bool loggedIn, int code, QString text, bool readOnly);
    void onBreathReset();
    void onProgress();
    void doZidezuz(Document::ZidezuzFlag flag);

    // Companion windows and journal.
    void onCloseWebKit(WebKitApp *window);
    void addJournal_triggered();
    void aJournal(SessionId session, bool create);
    // Frees a closed journal dialog; one shown again meanwhile stays.
    void deleteJournalOnClose();

    // Developer commands reached by hidden shortcuts.
    void testSuite();
    void overrideCoherenceLow();
    void overrideCoherenceMed();
    void overrideCoherenceHigh();
    void overrideCoherenceOff();
    void setInternalTesting();
    void debugWindow();
    void enableVFuture();
    void onDoSync();
    void onSetLogLevel();
    void onLogType();
    void dumpJSON();
    // Measures the event loop's passes in two-second windows, with and
    // without redrawing a label; runs until the window goes.
    void performance();

    // Menu commands, each reached by the action of its name.
    void on_about_triggered();
    void on_preferences_triggered();
    void on_update_triggered();
    void on_newDatabase_triggered();
    void on_openDatabase_triggered();
    void on_quit_triggered();
    void on_closeDatabase_triggered();
    void on_saveAs_triggered();
    void on_syncKyrona2_triggered();
    void on_exportSessions_triggered();
    void on_print_triggered();
    void on_help_triggered();
    void on_supportOnline_triggered();
    void on_moreFromMerivo_triggered();
    void on_email_triggered();
    void on_repairextension_triggered();
    void on_cut_triggered();
    void on_copy_triggered();
    void on_paste_triggered();
    void on_selectAll_triggered();
    // The stored session in view as text on the system clipboard
    // (documentedit.cpp); nothing during a sync pass.
    void copyToClipboard();
    void on_deleteSession_triggered();
    void on_breathTimeForKy2_triggered();
    void on_newUser_triggered();
    void on_inspector_triggered();
    void on_annotations_triggered();
    // Shows how many users and sessions an import added (documentcommands.cpp).
    void importComplete(int clients, int sessions);
    // Whether the live-data server streams pulse-wave batches.
    void onPulseEnableChanged(bool enabled);
    // The maker's page of further products in the browser.
    void onMoreFromMerivo(bool);
    void on_breathPacer_triggered();
    void on_progress_triggered();
    void on_session_triggered();
    void on_assessment_triggered();
    void on_nubeta_triggered();
    void on_journal_triggered();
    void toggleJournal();
    void on_zidezuz_triggered();
    void on_central_triggered();
    void on_separate_triggered();
    void on_hrvScale_triggered();
    void on_hrvFullScreen_triggered(bool checked);
    void on_compressHRVTimeScale_triggered();
    void on_library_triggered();
    void on_databaseFolder_triggered();
    void on_mediaFolder_triggered();
    void on_resetLayout_triggered();
    void on_startSession_triggered();
    void on_replay_triggered();
    void on_stop_triggered();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void makeShortcuts();
    // The session tab through the toolbar; without a current user the
    // window goes there anyway.
    void showSessionView();
    // Hands a shared command to the application window.
    void passOn(ApplicationWindow::Command command);
    void applyStoredSize();
    // The cloud controls follow the service flag and, for cloud actions, the
    // user's account: a cloud id, a token and write access.
    void updateCloudState(bool service, const UserClass *user);
    // Closes the cloud web window, which shows one user's account, and
    // forgets it.
    void closeCloudWindow();
    // The Select, Delete User and Edit submenus, one entry per user.
    void fillUserMenus();
    void stripReadOnly(bool readOnly);

public:
    bool constructing = false;
    BigCoherenceBars *ratios = nullptr;
    BreathMarker *breathMarker = nullptr;

private:
    int m_windowId = -1;

public:
    PulseGraphContainer *pulseGraph = nullptr;

private:
    int m_runId = -1;

public:
    WebKitApp *embeddedGamesView = nullptr;
    // Whichever games view is in use, embedded or separate: the receiver of
    // its live data.
    WebKitApp *currentWebView = nullptr;
    // How long a recording waits before its soundtrack starts.
    int soundtrackDelayMs = 2000;
    SpectrumWidget *spectrum = nullptr;
    SpectrumSummary *spectrumSummary = nullptr;
    Splitters *splitters = nullptr;
    Viewmode viewmode;
    QMainWindow *pendingWebView = nullptr;
    DocumentController controller;
    BreathPacer *breathPacer = nullptr;
    QWidget *invisible = nullptr;
    MyGraphicsScene *progressScene = nullptr;
    ViewGraphTool *viewGraphTool = nullptr;
    WebKitApp *separateGamesWindow = nullptr;
    WebKitApp *nubetaWindow = nullptr;
    // The developer window: one for the window, deleted with it.
    QPointer<DebugWin> debugWin;
    Journal *journal = nullptr;
    int screenHeight = 0;
    QMenuBar *docMenuBar = nullptr;
    AssessmentData assessmentData;
    HRGraphContainer *hrGraph = nullptr;

private:
    Progress *m_progress = nullptr;

public:
    NativeWidget *zidezuz = nullptr;

    // The mandala window's rules (documentzidezuz.cpp).
public:
    // Shows or hides the mandala for a recording about to start, as the
    // user left it at the end of the last one.
    void zidezuzForRecording();
public slots:
    void closeZidezuzIfOpen();
    void onZidezuzShow(bool shown);

private:
    void deleteZidezuz();
    // The progress page offers the mandala window its session choice.
    void connectProgressToZidezuz();
    ZidezuzLink *m_zidezuzLink = nullptr;

public:
    SensorManager *sensorManager = nullptr;
    StatusAndControl *statusAndControl = nullptr;
    ToolbarActions *toolbarActions = nullptr;
    DocumentUi *ui = nullptr;
    AccumGraphContainer *accumGraph = nullptr;

private:
    SessionId m_sessionInView;
    // The device run was started by this window's start request; a start
    // that met a run still going has nothing of its own to wait for.
    bool m_deviceStartedHere = false;
    bool m_stopUnderway = false;
    // A stop asked while the device was still starting; the start's result
    // carries it out.
    bool m_stopDeferred = false;
    int m_lastDeviceResult = 1;
    QString m_startFailure;
};
