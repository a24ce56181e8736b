/*
 * Builds, runs and takes down the main window of one open database. The constructor makes just the
 * menus; a timer then calls afterConstructor, which creates the graphs, status strip, toolbar and
 * inspector, connects them and shows the window. Menu requests either reach the window's own
 * actions through MenuOptionToAction or go to the application window through passOn. Closing asks
 * the controller first, and the destructor then removes the parts in an order that lets each still
 * reach what it uses.
 */
#include "document.h"

#include "accumgraphcontainer.h"
#include "applicationwindow.h"
#include "bigcoherencebars.h"
#include "breathpacer.h"
#include "debugwin.h"
#include "devicedescription.h"
#include "documentui.h"
#include "highdpi.h"
#include "hrgraphcontainer.h"
#include "inspector.h"
#include "journal.h"
#include "kyassessment.h"
#include "kylog.h"
#include "kymenuaction.h"
#include "kymsgbox.h"
#include "kyrona2transfer.h"
#include "kyronaui.h"
#include "kywidgets.h"
#include "nubo.h"
#include "platformglue.h"
#include "prefdefaults.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "productinfo.h"
#include "progress.h"
#include "pulsegraphcontainer.h"
#include "sensormanager.h"
#include "spectrumsummary.h"
#include "spectrumwidget.h"
#include "splitters.h"
#include "statusandcontrol.h"
#include "tag.h"
#include "tcpxml.h"
#include "toolbaractions.h"
#include "toolbarui.h"
#include "userclass.h"
#include "viewgraphtool.h"
#include "webkitapp.h"
#include "windowplacement.h"
#include "windowsettings.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

// Shared by all windows: afterConstructor takes the next number, so ids run 0, 1, 2 and are not
// given back when a window closes.
int Document::idCounter = 0;

using namespace WindowSettings;

Document::Document(QMainWindow *parent, QString path)
    : QMainWindow(nullptr)
    , viewmode(Viewmode::SessionView, Viewmode::NotRecording, SessionId())
    , controller(path, this)
    , assessmentData(this)
{
    Q_UNUSED(parent);
    // The window's dialogs open over it and on screen; the window keeps its
    // own rule for the screen's bottom edge.
    WindowPlacement::install();
    WindowPlacement::leaveAlone(this);
    invisible = new QWidget(this);
    viewGraphTool = new ViewGraphTool(this, this);
    const QRect screen = QApplication::desktop()->screenGeometry(this);
    // A positive override replaces the measured height. QRect::bottom() is the last row inside the
    // rectangle, hence the 1: top 0 and bottom 1079 make 1080.
    screenHeight =
        s_screenHeightOverride > 0 ? s_screenHeightOverride : screen.bottom() - screen.top() + 1;
    sensorManager = SensorManager::getInstance();
    invisible->setObjectName(QStringLiteral("invisible"));
    invisible->hide();
    // Makes resizeEvent return early until the end of afterConstructor, because the ui it uses
    // does not exist yet. A refused window keeps the flag set until it is deleted.
    constructing = true;

    // A file that could not be opened or was refused has no tables for the
    // window to show; it goes the way of a window without a path.
    if (controller.path().isNull() || !controller.isOpen()) {
        // The object is still under construction, so its deletion waits for the event loop. The ui
        // is never made and afterConstructor is never scheduled.
        deleteLater();
        return;
    }

    docMenuBar = new QMenuBar(this);
    docMenuBar->setObjectName(QStringLiteral("docMenuBar"));
    setMenuBar(docMenuBar);
    docMenuBar->setGeometry(KyHiDPI(QRect(0, 0, 883, 22)));
    setMinimumSize(int(double(KyHiDPI(881.0))), KyHiDPI(640));

    ui = new DocumentUi(docMenuBar, this);
    setObjectName(QStringLiteral("documentClass"));
    cocoaMenuRoutine();
    // The second stage runs from the event loop, once the caller has its finished object. If the
    // window is deleted first, the timer does not fire into it.
    QTimer::singleShot(100, this, &Document::afterConstructor);
}

// Qt deletes the remaining child widgets, and C++ the members such as the controller, only after
// this body. Whatever needs the whole window or the open database as it goes must therefore be
// deleted here by hand.
Document::~Document()
{
    // A window deleted while it replays (the program's end) ends the replay
    // while it is whole, and leaves the sensor free.
    if (sensorManager && sensorManager->getSemaphoreDatabaseLock() == &controller) {
        controller.deleteReplayThreads();
        // Asked again, because ending the replay may already have released the lock or passed it
        // on.
        if (sensorManager->getSemaphoreDatabaseLock() == &controller)
            sensorManager->setSemaphoreDatabaseLock(nullptr);
    }
    // The web windows tell this window when they hide: they go while it is whole.
    qDeleteAll(findChildren<WebKitApp *>());
    // The handheld transfer dialog clears the window's transfer flag when it
    // goes: it goes while the window is whole.
    qDeleteAll(findChildren<Kyrona2Transfer *>(QString(), Qt::FindDirectChildrenOnly));
    // Web windows among the children were deleted just above; the pointers are cleared so that no
    // later step of the teardown follows them.
    embeddedGamesView = separateGamesWindow = nubetaWindow = currentWebView = nullptr;
    if (app()) {
        delete pendingWebView;
        pendingWebView = nullptr;
    }
    if (assessmentData.assessment) {
        delete assessmentData.assessment;
        // Cleared before lockAssessment is called, so that call cannot find the deleted
        // assessment.
        assessmentData.assessment = nullptr;
        assessmentData.lockAssessment(Viewmode::NoAssessmentView);
    }
    deleteZidezuz();
    // The developer window has no parent: the window that opened it owns it.
    delete debugWin.data();
    delete m_progress;
    // The journal saves into the controller's database as it goes.
    delete journal;
    // The pane manager frees the graphs parked in it.
    delete splitters;
    splitters = nullptr;
    // A window deleted without a close (the program's end, a failed start)
    // must not stay the sensor's current window.
    if (sensorManager && sensorManager->activeWindow() == this)
        sensorManager->setActiveWindow(nullptr);
}

// The second stage of construction. The order matters: the graphs come before the panes that hold
// them, the toolbar before the users and the challenge level are shown in it, and the stored size
// before the window appears. It ends early, with the window closed, when an empty database gets no
// user.
void Document::afterConstructor()
{
    constructing = true;
    if (app()) {
        // Starts each window with the flag off; closeEvent records the real state.
        app()->setContentWindowWasOpen(false);
        app()->setMenuText(ApplicationWindow::About, tr("About ") + ProductInfo::name(),
                           ApplicationWindow::AllWindows);
    }

    // "5.3.1" is fixed text; qVersion() names the Qt library that is running.
    Ky::info() << "Qt version"
               << "5.3.1"
               << ":" << qVersion() << "database" << controller.path()
               << "c_core:" << sensorManager->core().rev() << "$Rev: 2123 $";
    Ky::info() << "Kyrona Version: " << (app() ? app()->getKyronaVersion() : QString());

    m_windowId = idCounter++;
    // Cleared before the menu item's check mark is read from the same setting further down, so a
    // value left by an earlier run does not carry over.
    store(PrefStrings::HRV_FULL_SCREEN_FLAG, false);

    ui->viewMenu.actions.hrvScale->setText(tr("Show HRV &Scale"));
    // From here on an accepted close also deletes the window; a close that closeEvent ignores does
    // not.
    setAttribute(Qt::WA_DeleteOnClose);

    // completeBaseName drops just the last extension: "anna.kydb" becomes "anna" and gets ".kydb"
    // back, while "anna.kydb.bak" becomes "anna.kydb" and is left so.
    QString title = QFileInfo(controller.path()).completeBaseName();
    if (!title.contains(QLatin1String(".kydb")))
        title += QLatin1String(".kydb");
    setWindowTitle(title);
    setWindowIcon(productWindowIcon());

    connect(viewGraphTool, &QDialog::finished, this, &Document::onViewGraphToolFinished);
    connect(viewGraphTool, &ViewGraphTool::manualOverrideSig, this,
            &Document::onViewGraphManualOverride);
    if (Nubo *cloud = controller.cloud()) {
        // Sessions that come or go through the cloud client refresh the progress view too.
        connect(cloud, &Nubo::sessionAdded, this, &Document::refreshProgress);
        connect(cloud, &Nubo::sessionRemoved, this, &Document::refreshProgress);
    }

    ui->viewMenu.actions.annotations->setEnabled(false);
    ui->viewMenu.actions.annotations->setText(tr("Hide Annotations"));
    // The run's id is that of the window that records, never -1.
    m_runId = sensorManager->isRunning() ? sensorManager->runStatus() : -1;

    // The marker comes first because the pacer takes it, and both come before the splitters, which
    // take the two of them.
    breathMarker = new BreathMarker(this, tr("Breathe"));
    breathPacer = new BreathPacer(this, breathMarker);
    splitters = new Splitters(ui->centralWidget, ui->top, ui->bottom, breathPacer, breathMarker,
                              ui->viewMenu.actions.bottomLeft, ui->viewMenu.actions.bottomRight,
                              &controller.statistics());
    pulseGraph = new PulseGraphContainer(this);
    spectrum = new SpectrumWidget(this);
    spectrumSummary = new SpectrumSummary(controller.primaryTable(), this);
    accumGraph = new AccumGraphContainer(this);
    ratios = new BigCoherenceBars(this);
    hrGraph = new HRGraphContainer(this, this);

    QPixmap noIcon;
    splitters->addToPool(hrGraph, 0, QStringLiteral("HRV"), &noIcon, Splitters::Wide);
    // The same five graph objects are offered to panes 1 and 2, while the HRV graph belongs to
    // pane 0 alone. A widget has one parent at a time, so one object cannot show in both panes at
    // once.
    for (int pane : {1, 2}) {
        splitters->addToPool(accumGraph, pane, QStringLiteral("Accumulated Coherence"), &noIcon,
                             Splitters::Wide);
        splitters->addToPool(spectrumSummary, pane, QStringLiteral("Spectrum Average"), nullptr,
                             Splitters::Wide);
        splitters->addToPool(spectrum, pane, QStringLiteral("Power Spectrum"), nullptr,
                             Splitters::Wide);
        splitters->addToPool(ratios, pane, QStringLiteral("Coherence Ratio"), nullptr,
                             Splitters::Wide);
        splitters->addToPool(pulseGraph, pane, QStringLiteral("Pulse"), &noIcon, Splitters::Narrow);
    }
    // The two spectrum views are set as a pair, each call naming the other: the window starts with
    // the power spectrum enabled and the average disabled.
    splitters->setEnable(QStringLiteral("Spectrum Average"), false,
                         QStringLiteral("Power Spectrum"));
    splitters->setEnable(QStringLiteral("Power Spectrum"), true,
                         QStringLiteral("Spectrum Average"));

    statusAndControl = new StatusAndControl(controller.inspectorModel(), ui->statusParent, this);
    statusAndControl->onResize(ui->statusParent->width(), ui->statusParent->height());
    connect(statusAndControl, &StatusAndControl::statusAndControlButtonStateChanged, this,
            &Document::setMenuStates);

    connect(hrGraph, &HRGraphContainer::started, this, &Document::onIbiReady);
    // The pulse wave is drawn from the first beat on.
    connect(hrGraph, &HRGraphContainer::started, pulseGraph, &PulseGraphContainer::onIbiReady);
    connect(accumGraph, &AccumGraphContainer::started, this, &Document::onZoneStarted);
    // A stop asked for by the controller takes the same path as the Stop command in the menu.
    connect(&controller, &DocumentController::stopSignal, this, &Document::on_stop_triggered);
    connect(hrGraph, &HRGraphContainer::newTag, this, &Document::onNewTag);
    spectrum->hide();
    accumGraph->hide();
    pulseGraph->hide();

    ui->centralWidget->layout()->setSpacing(0);

    // The live-data server belongs to the application window; without one there is nothing to set.
    if (Tcpxml *server = app() ? app()->tcpServer() : nullptr)
        server->sendPulse = setting(PrefStrings::SEND_PULSE).toBool();

    makeShortcuts();

    // The toolbar model and the inspector pane beside the graphs.
    toolbarActions = new ToolbarActions(this, &controller.userModel(), controller.inspectorModel());
    // The pane may not grow wider than its tabs; 16777215 is Qt's largest widget size, so the
    // height stays free.
    toolbarActions->paneHolder->setMaximumSize(toolbarActions->tabWidget->width(), 16777215);
    ui->horizontalLayout->addWidget(toolbarActions->paneHolder, 0, 1);
    ui->horizontalLayout->setSpacing(0);
    ToolbarUI *toolbar = toolbarActions->toolbarUI;
    // The pane may be rebuilt: the inspector of the moment is reached.
    connect(breathPacer, &BreathPacer::timeChanged, toolbarActions,
            [this] { toolbarActions->inspector->showUserPanel(); });
    connect(statusAndControl, &StatusAndControl::statusAndControlButtonStateChanged, toolbar,
            qOverload<Viewmode>(&ToolbarUI::onViewmodeStateChanged));
    // Slots run in the order they were connected: the toolbar has its new user list before
    // onUsersChanged runs.
    connect(&controller.userModel(), &UserModel::usersChanged, toolbarActions,
            &ToolbarActions::updateUsers);
    connect(&controller.userModel(), &UserModel::usersChanged, this, &Document::onUsersChanged);
    connect(toolbar, &ToolbarUI::viewModeChanged, this, &Document::onViewModeChanged);
    connect(toolbar, &ToolbarUI::challengeChanged, this, &Document::onChallengeChanged);

    setMenuEnabled(MenuZidezuz, true);
    ui->viewMenu.actions.journal->setEnabled(true);
    toolbar->enableJournal(true);

    UserModel &users = controller.userModel();
    // Level 1 stands for a database without users; otherwise the current user's default replaces
    // it before the toolbar is told.
    controller.setChallenge(1);
    if (users.size() > 0)
        controller.setChallenge(users.userAt(users.currentIdx())->defaultChallenge());
    toolbarActions->setChallenge(controller.challengeLevel());
    toolbarActions->updateUsers();

    if (controller.userModel().size() == 0) {
        on_newUser_triggered();
        // An empty name in the user list means that no user was made. The window cannot work
        // without one, so it warns, closes and skips the rest of the setup.
        if (toolbar->userPulldown.box->currentText().isEmpty()) {
            KyMsgBox::warning(this, QString(),
                              tr("User Required.  Open Database again to add a user."),
                              KyMsgBox::Ok);
            close();
            return;
        }
    }

    const bool multiple = setting(PrefStrings::ENABLE_MULTIPLE_DATABASES).toBool();
    // With one database at a time, closing its window ends the program. Nothing is set here when
    // several are allowed.
    if (!multiple)
        QGuiApplication::setQuitOnLastWindowClosed(true);
    if (app())
        app()->onEnableMultipleDatabasesChanged(multiple);

    if (setting(PrefStrings::INSPECTOR_AT_STARTUP).toBool())
        toolbarActions->onInspectorClicked();

    // A default SessionId stands for no session.
    setSessionInView(SessionId());

    applyStoredSize();
    applyStoredSize();

    ui->viewMenu.actions.hrvFullScreen->setChecked(
        setting(PrefStrings::HRV_FULL_SCREEN_FLAG).toBool());
    if (!ui->viewMenu.actions.nubeta->isEnabled())
        ui->viewMenu.actions.nubeta->setEnabled(true);

    tweakMenus();
    setupBreathPacer();
    setMenuStates(viewmode);
    splitters->populate(QStringLiteral("HRV"), QStringLiteral("Pulse"),
                        QStringLiteral("Coherence Ratio"));
    splitters->populate(QStringLiteral("HRV"), QStringLiteral("Power Spectrum"),
                        QStringLiteral("Power Spectrum"));
    splitters->populate(QStringLiteral("HRV"), QStringLiteral("Coherence Ratio"),
                        QStringLiteral("Pulse"));
    splitters->populate(QStringLiteral("HRV"), QStringLiteral("Spectrum Average"),
                        QStringLiteral("Spectrum Average"));
    setViewMode(viewmode.widget(), Viewmode::NotRecording, SessionId());
    raise();
    show();
    // Runs after show(), so the window is already visible when the first tasks begin.
    controller.runFirstDocTasks();
    // The resize events of the setup have been ignored up to here; from now on resizeEvent does
    // its work.
    constructing = false;

    // Only now that the window shows do the user choices of the toolbar
    // reach the window and the cloud client.
    connect(toolbar, &ToolbarUI::userChanged, this, &Document::onUserChanged);
    if (Nubo *cloud = controller.cloud())
        connect(toolbar, &ToolbarUI::userChanged, cloud, &Nubo::onUserChanged);

    // Gives the status strip the width of the window by hand, since the resize events that would
    // have done it were skipped.
    ui->statusParent->resize(width(), ui->statusParent->height());
    statusAndControl->onResize(width(), ui->statusParent->height());
    controller.afterConstructor();

    // A window whose lower edge is within 10 pixels of the screen's end, or below it, moves up to
    // 5% of the height: on a screen of 1080 with the bottom at 1071, the gap is 9 and the top goes
    // to 54.
    if (screenHeight - geometry().bottom() < 10)
        move(x(), int(screenHeight * 0.05));
    // Comes after the move, which would otherwise undo the new position.
    if (app())
        app()->noMacOverlap(this);
    // 640 is the minimum height set in the constructor; a window that still ends up lower gets the
    // default layout.
    if (height() < KyHiDPI(640))
        on_resetLayout_triggered();
}

void Document::applyStoredSize()
{
    PreferencesModel *settings = prefs();
    const std::optional<QSize> stored =
        settings ? PrefDefaults::mainWindowSize(*settings) : std::nullopt;
    // No settings store and no stored size are treated alike: both lead to the default layout.
    if (!stored) {
        on_resetLayout_triggered();
        return;
    }
    resize(stored->width(), stored->height());
    // Corrects for a height that comes out different from the one asked for. With 700 stored and
    // 722 obtained, the second call asks for 678, which ends at 700 if the same 22 are added
    // again.
    if (height() != stored->height())
        resize(stored->width(), 2 * stored->height() - height());
}

void Document::makeShortcuts()
{
    using Command = void (Document::*)();
    // The keys are read as portable text, so they do not depend on the language of the program.
    // They work only while this window is the active one.
    const auto plain = [this](const char *keys, Command command) {
        auto *shortcut =
            new QShortcut(QKeySequence(QString::fromLatin1(keys), QKeySequence::PortableText), this,
                          nullptr, nullptr, Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, command);
    };
    // The name is what the log calls the command.
    const auto logged = [this](const char *keys, const char *name, Command command) {
        auto *shortcut =
            new KyShortcut(QKeySequence(QString::fromLatin1(keys), QKeySequence::PortableText),
                           this, QString::fromLatin1(name), Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, command);
    };
    // The testing keys are bound in every run. testSuite, debugWindow and the coherence overrides
    // look at the internal-testing flag when pressed, so switching it on takes effect without
    // binding anything anew.
    plain("Ctrl+T", &Document::testSuite);
    logged("Ctrl+Meta+F", "onFullScreen", &Document::onFullScreen);
    plain("Ctrl+1", &Document::overrideCoherenceLow);
    plain("Ctrl+2", &Document::overrideCoherenceMed);
    plain("Ctrl+3", &Document::overrideCoherenceHigh);
    plain("Ctrl+0", &Document::overrideCoherenceOff);
    plain("Ctrl+Alt+Shift+T", &Document::setInternalTesting);
    logged("Ctrl+Shift+1", "debugWindow", &Document::debugWindow);
    plain("Ctrl+Alt+Shift+F", &Document::enableVFuture);
    plain("Ctrl+S", &Document::onDoSync);
    logged("Ctrl+L", "onSetLogLevel", &Document::onSetLogLevel);
    logged("Ctrl+Alt+L", "onLogType", &Document::onLogType);
    plain("Ctrl+Alt+Shift+J", &Document::dumpJSON);
    logged("Ctrl+W", "on_closeDatabase_triggered", &Document::on_closeDatabase_triggered);
}

// Menu items by number ---------------------------------------------------------

QAction *Document::MenuOptionToAction(MenuOptions option)
{
    // A refused window has no ui. Null is a normal answer here, and setMenuText and menuEnabled
    // both check for it.
    if (!ui)
        return nullptr;
    const auto &file = ui->docFileMenu.actions;
    const auto &edit = ui->editMenu.actions;
    const auto &user = ui->userMenu.actions;
    const auto &view = ui->viewMenu.actions;
    const auto &run = ui->runMenu.actions;
    switch (option) {
    case MenuAssessment:
        return view.assessment;
    case MenuBreathPacer:
        return view.breathPacer;
    case MenuBreathTimeForKy2:
        return edit.breathTimeForKy2;
    case MenuCentral:
        return view.where.central;
    case MenuCloseDatabase:
        return file.closeDatabase;
    case MenuCompressHRVTimeScale:
        return view.compressHRVTimeScale;
    case MenuCopy:
        return edit.copy;
    case MenuCut:
        return edit.cut;
    case MenuDatabaseFolder:
        return view.databaseFolder;
    case MenuDeleteSession:
        return edit.deleteSession;
    case MenuExportSessions:
        return file.exportSessions;
    case MenuGames:
        // Submenus are answered with the action that opens them, so they can be renamed or
        // disabled like plain items.
        return view.games->menuAction();
    case MenuHrvScale:
        return view.hrvScale;
    case MenuHrvFullScreen:
        return view.hrvFullScreen;
    case MenuNubeta:
        return view.nubeta;
    case MenuInspector:
        return view.inspector;
    case MenuJournal:
        return view.journal;
    case MenuLibrary:
        return view.library;
    case MenuZidezuz:
        return view.zidezuz;
    case MenuMediaFolder:
        return view.mediaFolder;
    case MenuNewUser:
        return user.newUser;
    case MenuDeleteUser:
        return user.deleteUser->menuAction();
    case MenuSelectUser:
        return user.select->menuAction();
    case MenuEditUser:
        return user.edit->menuAction();
    case MenuPaste:
        return edit.paste;
    case MenuPrint:
        return file.print;
    case MenuProgress:
        return view.progress;
    case MenuReplay:
        return run.replay;
    case MenuResetLayout:
        return view.resetLayout;
    case MenuSaveAs:
        return file.saveAs;
    case MenuSelectAll:
        return edit.selectAll;
    // Two numbers share this one action; a change through either shows in both.
    case MenuSeparate:
    case MenuSeparateWindow:
        return view.where.separate;
    case MenuSession:
        return view.session;
    case MenuAnnotations:
        return view.annotations;
    case MenuStartSession:
        return run.startSession;
    case MenuStop:
        return run.stop;
    case MenuSyncKyrona2:
        return file.syncKyrona2;
    case MenuBottomRight:
        return view.bottomRight->menuAction();
    case MenuBottomLeft:
        return view.bottomLeft->menuAction();
    case MenuUser:
        return ui->userMenu.menu->menuAction();
    }
    // An option without a case above has no action in this window.
    return nullptr;
}

void Document::setMenuText(MenuOptions option, const QString &text)
{
    // Changes this window's item only and does nothing when there is none;
    // ApplicationWindow::setMenuText is the one that reaches several windows.
    if (QAction *action = MenuOptionToAction(option))
        action->setText(text);
}

bool Document::menuEnabled(MenuOptions option)
{
    QAction *action = MenuOptionToAction(option);
    return action && action->isEnabled();
}

// Window events ------------------------------------------------------------------

void Document::closeEvent(QCloseEvent *event)
{
    // The controller can refuse to close. The event is then ignored, the window stays open and
    // nothing below is stored or sent.
    if (!controller.closeDatabase()) {
        event->ignore();
        return;
    }
    if (Tcpxml *server = app() ? app()->tcpServer() : nullptr) {
        server->SSTAT = 1;
        server->flush();
    }
    // Written at every close, so the value left at the end is that of the window closed last.
    if (app())
        app()->setContentWindowWasOpen(app()->libraryWindowVisible());
    // The size that applyStoredSize reads when a window is next opened.
    store(PrefStrings::MAIN_WINDOW_SIZE, QSize(width(), height()));
    QWidget::closeEvent(event);
}

// Makes this window the sensor's current one when it becomes active. A window that is closing is
// left out, as it would otherwise claim the sensor on its way out.
void Document::changeEvent(QEvent *event)
{
    // The window that loses the focus is told as well, after the one that
    // gains it: only the active window may take the sensor's commands.
    if (!controller.isClosing() && event->type() == QEvent::ActivationChange && isActiveWindow())
        sensorManager->setActiveWindow(this);
}

void Document::resizeEvent(QResizeEvent *event)
{
    if (constructing)
        return;
    // A maximized window has no layout size to restore, so the command is off until it returns to
    // normal.
    ui->viewMenu.actions.resetLayout->setEnabled(!isMaximized());
    ui->statusParent->resize(event->size().width(), ui->statusParent->height());
    QWidget::resizeEvent(event);
}

// Shows a line in the HRV graph, or nothing before that graph exists. The switch to the session
// view goes through a timer, so it happens after the caller has returned to the event loop.
void Document::info(const QString &text, bool urgent)
{
    if (hrGraph)
        hrGraph->infoMessage(text, urgent);
    // What must be read now is read in the session view; clearing the line
    // moves nothing.
    if (urgent && !text.isEmpty())
        QTimer::singleShot(1, this, &Document::showSessionTab);
}

// Shared commands ------------------------------------------------------------------

void Document::passOn(ApplicationWindow::Command command)
{
    // The handlers below only forward their command; without an application window they do
    // nothing.
    if (ApplicationWindow *application = app())
        application->command(command);
}

void Document::on_about_triggered()
{
    passOn(ApplicationWindow::Command::About);
}
void Document::on_preferences_triggered()
{
    passOn(ApplicationWindow::Command::Preferences);
}
void Document::on_update_triggered()
{
    passOn(ApplicationWindow::Command::Update);
}
void Document::on_newDatabase_triggered()
{
    passOn(ApplicationWindow::Command::NewDatabase);
}
void Document::on_openDatabase_triggered()
{
    passOn(ApplicationWindow::Command::OpenDatabase);
}
void Document::on_help_triggered()
{
    passOn(ApplicationWindow::Command::Help);
}
void Document::on_supportOnline_triggered()
{
    passOn(ApplicationWindow::Command::SupportOnline);
}
void Document::on_moreFromMerivo_triggered()
{
    passOn(ApplicationWindow::Command::MoreFromMerivo);
}
void Document::on_email_triggered()
{
    passOn(ApplicationWindow::Command::Email);
}
void Document::on_repairextension_triggered()
{
    passOn(ApplicationWindow::Command::RepairExtension);
}

void Document::on_quit_triggered()
{
    // This window's database is closed first, and a refusal there also stops the program from
    // quitting.
    if (controller.closeDatabase())
        passOn(ApplicationWindow::Command::Quit);
}

void Document::on_closeDatabase_triggered()
{
    // Goes through closeEvent, where the controller may still refuse.
    close();
}

void Document::deleteObject()
{
    // Frees nothing; it only notes the games window as pending.
    pendingWebView = separateGamesWindow;
}

void Document::cleanupSeparateWebkitWindow()
{
    resetSplitters(nullptr);
}

void Document::closeThisWindow() {}

void Document::showSessionTab()
{
    on_session_triggered();
}

KySound *Document::sound()
{
    // Null without an application window, so callers must check the result.
    return app() ? app()->getSound() : nullptr;
}
void Document::onWebkitContent()
{
    // The toolbar model exists only once afterConstructor has made it.
    if (toolbarActions)
        toolbarActions->onWebkitContent();
}
bool Document::cloudWindowShowing() const
{
    // Tells whether the window holds a cloud window at all; its visibility is not asked.
    return nubetaWindow != nullptr;
}
