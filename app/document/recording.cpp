// The course of a recording in a document window and its controller: the
// start request, the device's start and end, calibration, the session-length
// timer, device errors, the stop, and storing the finished session with the
// description of the devices it was recorded with.

#include "accumgraphcontainer.h"
#include "applicationwindow.h"
#include "bigcoherencebars.h"
#include "breathpacer.h"
#include "cwidget.h"
#include "debugwin.h"
#include "document.h"
#include "documentcontroller.h"
#include "documentui.h"
#include "hrgraphcontainer.h"
#include "inspector.h"
#include "inspectormodel.h"
#include "journal.h"
#include "journaltable.h"
#include "kyassessment.h"
#include "kyccore.h"
#include "kylog.h"
#include "kymenuaction.h"
#include "kymsgbox.h"
#include "nativewidget.h"
#include "nubo.h"
#include "preferencesmodel.h"
#include "prefstrings.h"
#include "primarytable.h"
#include "progress.h"
#include "pulsegraphcontainer.h"
#include "sensormanager.h"
#include "sessionrecovery.h"
#include "spectrumsummary.h"
#include "spectrumwidget.h"
#include "splitters.h"
#include "statusandcontrol.h"
#include "tcpxml.h"
#include "toolbaractions.h"
#include "usersettings.h"
#include "webkitapp.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace {

// These names are the keys of the panes' graph pool and must match the ones resetSplitters adds,
// or setEnable would address a graph the pool does not have.
const QString kSpectrumAverage = QStringLiteral("Spectrum Average");
const QString kPowerSpectrum = QStringLiteral("Power Spectrum");
const QString kReseatHint = QStringLiteral("\n(Try reseat (unplug/replug) your sensor?)");

constexpr int kDefaultSessionMinutes = 60;

// With an application instance its own preferences are returned even if they are null; the user
// settings serve only when there is no instance. Callers therefore test the result.
PreferencesModel *settingsStore()
{
    if (ApplicationWindow *app = ApplicationWindow::instance())
        return app->preferences();
    return UserSettings::store();
}

} // namespace

// Controller ----------------------------------------------------------------

void DocumentController::startRecording()
{
    // A start while any run holds the sensor must not clear the record of the
    // recording in progress.
    if (m_sensorManager->getSemaphoreDatabaseLock()) {
        SensorManager::lockedMessage();
        return;
    }
    if (Document *window = document())
        window->zidezuzForRecording();
    // A timer left from the previous run would end the new recording at the old run's time. The
    // pointer is cleared because startSessionTimer deletes it again.
    delete m_sessionTimer;
    m_sessionTimer = nullptr;
    if (m_primaryTable)
        m_primaryTable->reset();
    if (Document *window = document())
        window->startSession();
}

void DocumentController::noDataFromDevice()
{
    // The graph's no-data watch may outlive a start that failed: only a run
    // of this window is stopped.
    if (m_sensorManager->getSemaphoreDatabaseLock() != this)
        return;
    // The reason is set before the stop because StopDeviceComplete chooses its closing message by
    // it, and would otherwise not report the missing pulse.
    if (Viewmode *mode = m_window ? m_window->getViewmode() : nullptr)
        mode->setHardwareError(Viewmode::NoPulseData);
    stopRecordingOrReplaying();
}

void DocumentController::onRecordTimerExpire()
{
    stopRecordingOrReplaying();
    if (m_window)
        m_window->info(tr("Session Complete. (See Preferences for Session Length setting)"), true);
}

// Called from onIbiReady, so the session length counts from the first usable beats and not from
// the press of the button; calibration time is not taken off it.
void DocumentController::startSessionTimer()
{
    delete m_sessionTimer;
    m_sessionTimer = new QTimer(this);
    int minutes = 0;
    if (PreferencesModel *settings = settingsStore())
        minutes = settings->get(PrefStrings::SESSION_DURATION).toInt();
    // A missing store, an unset or non-numeric value, zero and a negative number all end up here,
    // as toInt gives 0 for what it cannot read. The timer then runs for 60 times m_minuteMs.
    if (minutes <= 0)
        minutes = kDefaultSessionMinutes;
    connect(m_sessionTimer, &QTimer::timeout, this, &DocumentController::onRecordTimerExpire);
    m_sessionTimer->start(minutes * m_minuteMs);
}

// Remote commands: 2 starts, 3 stops, 4 brings the window to the front. Start and stop are checked
// against the recording state, so a repeated command does nothing, and without a window all three
// are ignored.
void DocumentController::onTcpXmlMsg(int id, QString)
{
    Viewmode *mode = m_window ? m_window->getViewmode() : nullptr;
    switch (id) {
    case 2:
        if (mode && !mode->isRecording()) {
            if (Document *window = document(); window && window->statusAndControl)
                window->statusAndControl->recordButton();
            startRecording();
        }
        break;
    case 3:
        if (mode && mode->isRecording()) {
            if (Document *window = document(); window && window->statusAndControl)
                window->statusAndControl->stopButton();
            stopRecordingOrReplaying();
        }
        break;
    case 4:
        if (m_window) {
            QWidget *widget = m_window->windowWidget();
            widget->raise();
            widget->activateWindow();
        }
        break;
    default:
        break;
    }
}

// The flag is held twice and both copies must agree: on_stop_triggered reads the view mode's to
// decide whether the breath pacer is shown, while the controller's is set even without a window.
void DocumentController::setSeparateWebKitState(bool on)
{
    if (Viewmode *mode = m_window ? m_window->getViewmode() : nullptr)
        mode->separateAppletWindow = on;
    m_webKitState.separateWindow = on;
}

// Completes the current record, has the table store it, ties the journal entry to it and enters it
// in the inspector. Returns the new id, or a null id if nothing was stored or validStatus is not
// 1; StopDeviceComplete puts that result in view.
SessionId DocumentController::saveSession()
{
    if (!m_primaryTable)
        return SessionId();
    Session &record = m_primaryTable->currentSession();
    const time_t start = record.ibiStartTime;
    const time_t end = record.ibiEndTime;
    // User, average coherence and achievement are filled in before toDatabase is called, as the
    // record is handed over for storing there.
    record.userId = m_userModel.userIdx2userId(m_userModel.currentIdx());
    record.avgCoherence = float(PrimaryTable::Gamification::CQ(record.entrainmentParameter));
    record.achievement = PrimaryTable::Gamification::CAint(record.entrainmentParameter);

    const SessionId id = m_primaryTable->toDatabase(true, true, false);
    // Recovery is for a valid session whose writing failed. One rejected for its length has
    // another validStatus and is not kept.
    if (id.isNull() && !record.writeError.isEmpty() && record.validStatus == 1)
        keepForRecovery(record);

    if (m_journal)
        m_journal->close();
    JournalTable journals(&m_database);
    // The entry of a run that is not kept stays as an entry of no session:
    // left in progress, the next save of any user would take it.
    const bool saved = !id.isNull() && record.validStatus == 1;
    journals.updateSessionIdFromInProgress(saved ? id : SessionId());

    if (!saved)
        return SessionId();

    if (m_inspectorModel) {
        // Has to follow the journal update above: contentBySessionId finds the entry under the new
        // id only once it has been moved there. The duration is end minus start, so 1000 to 1300
        // gives 300.
        m_inspectorModel->setInspectorForOneSession(
            id, quint64(start), InspectorModel::duration(double(end - start)), m_challengeLevel,
            journals.contentBySessionId(id), quint64(record.lastModified), record.avgCoherence,
            record.achievement, record.userId, record.pctMedium, record.pctHigh,
            record.avgHRWithoutArtifacts, record.deviceDescription);
    }
    Ky::debug() << "*** syncSessionJData.sessions.total ***"
                << (m_cloud ? m_cloud->syncSessionsTotal() : 0);
    forceSync();
    return id;
}

// Puts a session that could not be written aside through SessionRecovery. An empty result means
// that failed too, and the user is told why at once.
void DocumentController::keepForRecovery(const Session &record)
{
    QWidget *parent = m_window ? m_window->windowWidget() : nullptr;
    QString error;
    const QString kept = SessionRecovery::keep(record, &error);
    if (kept.isEmpty()) {
        KyMsgBox::critical(
            parent, QString(),
            tr("The session could not be kept for saving later either: %1").arg(error));
        return;
    }
    // Offered once the stop has finished, never inside it.
    QPointer<QWidget> owner(parent);
    // The zero timer fires when control is back in the event loop. By then the window may be gone,
    // which the QPointer turns into a null owner; if the controller is gone, the call is dropped.
    QTimer::singleShot(0, this, [kept, owner] { SessionRecovery::offer(kept, owner); });
}

// With a manager, the sensor's details are written into the application's shared description and a
// copy is returned, so the call changes what other readers of that description see. With null it
// describes only the computer and the software.
DeviceDescription DocumentController::getDeviceDescription(SensorManager *manager)
{
    if (manager) {
        ApplicationWindow *app = ApplicationWindow::instance();
        DeviceDescription fallback;
        DeviceDescription *shared = app ? app->getDeviceDescription() : nullptr;
        if (!shared) {
            // The null argument takes the other branch, so this recursion ends after one step. The
            // details then go into a local and reach the caller only through the returned copy.
            fallback = getDeviceDescription(nullptr);
            shared = &fallback;
        }
        shared->coreModuleVersion = QString::number(manager->core().rev());
        shared->sensorVersion = QString::number(manager->ccoreSensorVersion());
        // Anything that is not the handheld counts as the USB stick. resetSplitters and
        // onCalibrated read this type to decide whether a pulse wave can be shown.
        shared->sensorType = manager->getSensorType() == Merivo::kSensorHandheld
                                 ? DeviceDescription::kSensorKyrona2AsSensor
                                 : DeviceDescription::kSensorUsbStick;
        return *shared;
    }
    DeviceDescription description = DeviceDescription::thisComputer();
    if (ApplicationWindow *app = ApplicationWindow::instance())
        description.softwareVer =
            DeviceDescription::softwareVerFromProgramVersion(app->getKyronaVersion());
    Ky::info() << description.toString(true);
    return description;
}

// Files the description in the inspector under the null id and in the current record, from which
// saveSession later passes it on with the stored session.
void DocumentController::setDeviceDescription()
{
    const DeviceDescription description = getDeviceDescription(m_sensorManager);
    if (m_inspectorModel)
        m_inspectorModel->setDeviceDescription(SessionId(), description);
    if (m_primaryTable)
        m_primaryTable->currentSession().deviceDescription = description;
}

// Window --------------------------------------------------------------------

QString Document::sensorErrorText(int code)
{
    return KyCCore::errorText(code);
}

// Checks permission, sensor and user, takes the sensor, clears the window and asks the device to
// start. The recording is complete only when StartSessionComplete brings the device's answer. The
// refusals come before the lock is taken, so they leave the sensor free.
void Document::startSession()
{
    if (!controller.mayRecord()) {
        if (statusAndControl)
            statusAndControl->setButtonStates(viewmode);
        setMenuStates(viewmode);
        return;
    }
    if (sensorManager->getSemaphoreDatabaseLock()) {
        SensorManager::lockedMessage();
        return;
    }
    if (controller.userModel().currentIdx() == -1) {
        info(tr("Please selected a user"), false);
        return;
    }
    // From here the sensor belongs to this controller. StopDeviceComplete accepts an end only from
    // the holder and then gives the lock back, so every later failure has to pass through it.
    sensorManager->setSemaphoreDatabaseLock(&controller);
    // A stop flag left set would make on_stop_triggered return at once, and the new run could not
    // be ended.
    m_stopUnderway = false;
    m_deviceStartedHere = false;
    if (viewmode.isRecording()) {
        if (statusAndControl)
            statusAndControl->setButtonStates(viewmode);
        return;
    }

    // Done before recording is turned on, because it also clears the hardware error: an old one
    // would make StopDeviceComplete report the previous run's failure for this one.
    resetAllGraphs();
    if (splitters) {
        splitters->setEnable(kSpectrumAverage, false, kPowerSpectrum);
        splitters->setEnable(kPowerSpectrum, true, kSpectrumAverage);
    }
    viewmode.turnOnRecording();
    // Made anew at every start but removed only at the end of a recording, hence unique: a second
    // connection would call onViewModeChanged twice.
    if (hrGraph)
        connect(hrGraph, &HRGraphContainer::started, this, &Document::onViewModeChanged,
                Qt::UniqueConnection);
    QTimer::singleShot(1000, this, &Document::resetHtmlPageIfNecessary);

    if (sensorManager->isRunning()) {
        // The device still runs a session that no start of this window made:
        // nothing is started, and a stop ends that run and frees the sensor.
        viewmode.stoppingState = Viewmode::NotStopping;
        return;
    }
    // Set before the call, so that a result or a stop arriving while start() is still running
    // already finds it.
    m_deviceStartedHere = true;
    sensorManager->start(Merivo::ChallengeLevels(controller.challengeLevel()), m_windowId);
    if (statusAndControl)
        statusAndControl->processRecordSessionButton();
    setMenuStates(viewmode);
}

// An id of -1 means no run: all live-data receivers are dropped, which also resets the pulse
// watchdog. Any other id is kept for onSensorError, and the views that exist now are registered.
void Document::onSensorStatusChange(int id)
{
    m_runId = id;
    if (id == -1) {
        if (statusAndControl && !viewmode.isRecording())
            statusAndControl->setButtonStates(viewmode);
        controller.unsetAllObservers();
        return;
    }
    if (statusAndControl) {
        controller.setObserver(DocumentController::ScoreObserver, statusAndControl, __LINE__);
        controller.setObserver(DocumentController::BeatObserver, statusAndControl, __LINE__);
    }
    if (ratios)
        controller.setObserver(DocumentController::ScoreObserver, ratios, __LINE__);
    if (debugWin) {
        controller.setObserver(DocumentController::LiveBeatObserver, debugWin.data(), __LINE__);
        controller.setObserver(DocumentController::ScoreObserver, debugWin.data(), __LINE__);
    }
    if (MandalaControl *companion = mandala(); companion && companion->liveDataReceiver()) {
        controller.setObserver(DocumentController::BeatObserver, companion->liveDataReceiver(),
                               __LINE__);
        controller.setObserver(DocumentController::ScoreObserver, companion->liveDataReceiver(),
                               __LINE__);
    }
    if (currentWebView) {
        controller.setObserver(DocumentController::BeatObserver, currentWebView, __LINE__);
        controller.setObserver(DocumentController::ScoreObserver, currentWebView, __LINE__);
        controller.setObserver(DocumentController::PulseObserver, currentWebView, __LINE__);
    }
}

// Takes the device's answer to start(). Success registers the recorders and graphs and opens the
// pulse stream; failure ends the run through the ordinary stop, so that the sensor is released the
// same way.
void Document::StartSessionComplete(int result)
{
    viewmode.stoppingState = Viewmode::NotStopping;
    m_lastDeviceResult = result;
    // Comes before resetSplitters(nullptr), which reads the sensor type from the shared
    // description that this call has just updated; the other way round, the panes would be chosen
    // for the previous device.
    controller.setDeviceDescription();
    resetSplitters(nullptr);
    if (hrGraph)
        hrGraph->startedSession();
    if (toolbarActions) {
        controller.setChallenge(toolbarActions->challengeLevel());
        toolbarActions->setUserIdx(controller.userModel().currentIdx());
        toolbarActions->updateSession(SessionId::kSessionRecordingInProgressId());
    }
    if (PrimaryTable *table = controller.primaryTable())
        table->currentSession().challengeLevel = controller.challengeLevel();

    // Taken and cleared before the branches, so a stop asked for during a failed start does not
    // carry over into the next one. The failure path stops anyway.
    const bool stopDeferred = m_stopDeferred;
    m_stopDeferred = false;
    if (result != Merivo::kSuccess) {
        controller.setFailedStarts(controller.failedStarts() + 1);
        // The first failure in a row makes the count 1 and gives the plain message; the second
        // makes it 2 and adds the reseat hint. A successful start sets it back to 0.
        const QString hint = controller.failedStarts() > 1 ? kReseatHint : QString();
        m_startFailure =
            tr("Could not find Kyrona device. Check if plugged in, or reinsert.") + hint;
        // Set before the stop, since StopDeviceComplete may run inside it and needs the error to
        // show m_startFailure. It is set again afterwards so that the failure is the state that
        // remains.
        viewmode.setHardwareError(Viewmode::DeviceStartFailed);
        on_stop_triggered();
        viewmode.setRecording(Viewmode::NotRecording);
        viewmode.setHardwareError(Viewmode::DeviceStartFailed);
        if (statusAndControl)
            statusAndControl->setButtonStates(viewmode);
        info(m_startFailure, true);
        return;
    }

    controller.setFailedStarts(0);
    if (splitters) {
        splitters->setEnable(kSpectrumAverage, false, kPowerSpectrum);
        splitters->setEnable(kPowerSpectrum, true, kSpectrumAverage);
    }
    if (m_sessionInView == SessionId::kCurrentSessionId())
        setViewMode(viewmode.widget(), viewmode.recording(), viewmode.sessionId());
    if (statusAndControl)
        statusAndControl->setValuesForSession(SessionId());
    // Also marks the run as a recording for its end: StopDeviceComplete takes a stored session in
    // view with the device at rest as a replay, and would then skip the saving.
    setSessionInView(SessionId::kSessionRecordingInProgressId());

    PrimaryTable *record = controller.primaryTable();
    Tcpxml *tcp = controller.tcpxml();
    using O = DocumentController;
    // The window itself is among the pulse receivers: the first batch reaches onPpg and ends the
    // calibration.
    controller.setObservers(__LINE__, O::PulseObserver, pulseGraph, record, tcp, this);
    controller.setObservers(__LINE__, O::BeatObserver, hrGraph, record, tcp);
    controller.setObservers(__LINE__, O::ScoreObserver, accumGraph, hrGraph, spectrum, record, tcp);
    controller.setObservers(__LINE__, O::LiveBeatObserver, record, tcp);

    // Started only after the registrations, so that the first batch finds its receivers.
    sensorManager->startPPG();
    if (Tcpxml *server = controller.tcpxml()) {
        server->LVL = controller.challengeLevel();
        server->SSTAT = 2;
        server->broadcastCmd(2);
    }
    emit statusChange(QStringLiteral("session_started"));
    if (currentWebView)
        currentWebView->startSession(controller.challengeLevel());
    if (statusAndControl)
        statusAndControl->setButtonStates(viewmode);
    // Last, so that the stop held back while the device was opening meets a fully set up run.
    if (stopDeferred)
        on_stop_triggered();
}

void Document::onPpg(const QByteArray &, bool first)
{
    if (first)
        onCalibrated();
}

// Reports the end of calibration except in a replay, starts the session length and calls
// onCalibrated, which does nothing if the first pulse batch has already been there.
void Document::onIbiReady(Viewmode mode)
{
    if (!mode.isReplaying())
        emit statusChange(QStringLiteral("calibration_complete"));
    if (currentWebView && statusAndControl)
        currentWebView->onMuteChange(statusAndControl->isMuted());
    // StopDeviceComplete starts the idle timer again after a recording.
    if (!controller.wholeSessionDrawing())
        sensorManager->stopIdleTimer();
    controller.startSessionTimer();
    onCalibrated();
}

// Reached from both onPpg and onIbiReady, whichever comes first; the calibrated flag lets only the
// first call change panes and start the pacer.
void Document::onCalibrated()
{
    if (viewmode.isCalibrated())
        return;
    viewmode.setCalibrated(true);
    if (CWidget *third = splitters ? splitters->pane(2) : nullptr)
        third->setMsg(QString());
    ApplicationWindow *application = ApplicationWindow::instance();
    const DeviceDescription *device = application ? application->getDeviceDescription() : nullptr;
    // With no known device the type is -1, which passes the test below, so the pulse pane is
    // shown.
    const int sensor = device ? device->sensorType : -1;
    // The handheld used as sensor gives no pulse wave to show.
    if (splitters && sensor != 3 && sensor != DeviceDescription::kSensorKyrona2AsSensor)
        splitters->populate(QStringLiteral("HRV"), QStringLiteral("Pulse"),
                            QStringLiteral("Coherence Ratio"));
    // The mandala paces the session itself while it is in sight.
    const bool mandalaShown = zidezuz && zidezuz->isVisible();
    if (!mandalaShown) {
        if (breathPacer)
            breathPacer->start();
    } else if (viewmode.isRecording()) {
        if (MandalaControl *shown = mandala())
            shown->setChallenge(controller.challengeLevel());
    }
}

void Document::onZoneStarted()
{
    if (splitters)
        splitters->select(1, QStringLiteral("Accumulated Coherence"));
}

void Document::onSensorError(int code)
{
    // The run id comes from onSensorStatusChange. An error of another window's run is left for
    // that window to report.
    if (m_runId != m_windowId)
        return;
    activateWindow();
    emit statusChange(QStringLiteral("kyrona_needs_attention"));
    info(sensorErrorText(code), true);
    // Only a sensor that is not detected ends the run; other errors are shown and the recording
    // goes on.
    if (code == Merivo::kSensorNotDetected)
        on_stop_triggered();
}

void Document::on_stop_triggered()
{
    // The stop button, the stop command and the controller's stop signal may
    // meet in one run: the device is closed once.
    if (m_stopUnderway)
        return;
    // Set before the device is touched, because the stop may come back here through another path
    // before this call returns.
    m_stopUnderway = true;
    viewmode.setRecording(Viewmode::NotRecording);
    viewmode.stoppingState = Viewmode::StopRequested;
    if (breathPacer) {
        breathPacer->stop();
        // The pacer stays in sight after the stop unless the applets have a window of their own;
        // its menu entry follows the same choice.
        const bool show = !viewmode.separateAppletWindow;
        breathPacer->setShow(show);
        setMenuEnabled(MenuBreathPacer, show);
    }
    if (sensorManager->isRunning() && m_deviceStartedHere) {
        if (sensorManager->busy()) {
            // The device is still opening and would refuse the stop; the
            // start's result asks for it again.
            m_stopUnderway = false;
            m_stopDeferred = true;
        } else {
            sensorManager->stopPPG();
            sensorManager->doStopDevice(SensorManager::StopAndWait);
        }
    } else {
        if (sensorManager->isRunning()) {
            // A run this window did not start reports its end to no one here.
            sensorManager->stopPPG();
            sensorManager->doStopDevice(SensorManager::StopNoWait);
        }
        // No report is awaited in this branch, so the end is carried out directly, with the result
        // of the last start or stop as its code. A failed start with the device at rest comes
        // through here and releases the sensor.
        StopDeviceComplete(m_lastDeviceResult);
    }
    if (statusAndControl)
        statusAndControl->setButtonStates(viewmode);
    setMenuStates(viewmode);
}

// Ends a recording or a replay: frees the sensor, saves a recording and puts it in view, then
// returns the panes, page, mandala and buttons to rest.
void Document::StopDeviceComplete(int code)
{
    // Only the run of the window that holds the sensor ends here, once.
    if (sensorManager->getSemaphoreDatabaseLock() != &controller) {
        Ky::debug() << "void Document::StopDeviceComplete(int)"
                    << "no run of this window" << code;
        return;
    }
    m_lastDeviceResult = code;
    // Released early, so a second report of the same end fails the check above and cannot save the
    // session twice.
    sensorManager->setSemaphoreDatabaseLock(nullptr);
    const SessionId inView = m_sessionInView;

    // Deferred to the event loop, so the assessment's own stop runs after this one has finished.
    if (viewmode.widget() == Viewmode::AssessmentView && assessmentData.assessment)
        QTimer::singleShot(0, assessmentData.assessment,
                           &KyAssess::KyAssessment::on_stop_triggered);
    if (hrGraph)
        hrGraph->clearMessage();
    if (journal && journal->isVisible())
        journal->apply();

    const bool replayEnded =
        inView.kind() == SessionId::StoredSession && !sensorManager->isRunning();
    if (replayEnded) {
        controller.deleteReplayThreads();
    } else {
        if (hrGraph)
            disconnect(hrGraph, &HRGraphContainer::started, this, &Document::onViewModeChanged);
        sensorManager->clearErrors();
        PreferencesModel *settings = settingsStore();
        // Artifact errors stay active only if the setting is 2; any other value, or no settings
        // store, has them ignored. This follows clearErrors.
        if (!settings || settings->get(PrefStrings::ACTIVATE_ON_ARTIFACT).toInt() != 2)
            sensorManager->ignoreError(Merivo::kArtifact);
        if (Tcpxml *server = controller.tcpxml()) {
            server->SSTAT = 3;
            server->broadcastCmd(3);
            server->SSTAT = 1;
        }
        sensorManager->startIdleTimer();
        if (spectrum)
            spectrum->onScore(0, 0, 0, 0, nullptr, 0);
        if (hrGraph)
            hrGraph->clearMessage();
        emit statusChange(QStringLiteral("session_stopped"));

        // Comes before the messages, which depend on the returned id and on the validStatus of the
        // record. The hardware errors are tested first, so that a run without pulse is not
        // described as too short.
        const SessionId saved = controller.saveSession();
        PrimaryTable *table = controller.primaryTable();
        if (viewmode.getHardwareError() == Viewmode::NoPulseData)
            info(tr("No pulse detected, stopped. Please try again."), true);
        else if (viewmode.getHardwareError() == Viewmode::DeviceStartFailed)
            // The end of a failed start may come after its message.
            info(m_startFailure, true);
        else if (saved.isNull() && code == Merivo::kSuccess && table &&
                 !table->currentSession().pulse.isEmpty() &&
                 table->currentSession().validStatus == -1)
            // A failed save has said why; only a session found too short is.
            info(tr("Session not saved (too short)."), false);

        // A null id, for a session that was not kept, leaves no session in view.
        viewmode.setSessionId(saved);
        setSessionInView(saved);
        if (Inspector *inspector = controller.inspector())
            inspector->onSessionChanged(saved);
        if (toolbarActions)
            toolbarActions->updateSession(saved);
        if (spectrumSummary)
            spectrumSummary->update(saved, {});
    }

    // A recording and a replay end alike from here: the mandala shows the
    // session in view, the panes offer its average spectrum again, and the
    // page hears of the stop.
    if (zidezuz)
        zidezuz->sessionSelected(m_sessionInView);
    if (splitters) {
        // The reverse of what startSession sets: the power spectrum is offered during a run, the
        // average afterwards.
        splitters->setEnable(kSpectrumAverage, true, kPowerSpectrum);
        splitters->setEnable(kPowerSpectrum, false, kSpectrumAverage);
        const QString lower = splitters->current(1);
        if (!lower.isEmpty())
            splitters->select(1, lower);
    }
    controller.stopSoundtrack();
    if (currentWebView) {
        // The end of a recording has told the page already.
        if (replayEnded)
            emit statusChange(QStringLiteral("session_stopped"));
        currentWebView->stopSession();
    }
    if (zidezuz)
        zidezuz->stopSession();
    // Also clears the watchdog's last beat, so the next recording is not measured against this
    // one's.
    controller.unsetAllObservers();
    viewmode.stoppingState = Viewmode::NotStopping;
    // Cleared only now: until here a further stop request from any of the calls above returns at
    // once.
    m_stopUnderway = false;
    m_deviceStartedHere = false;
    if (statusAndControl) {
        statusAndControl->sessionSelected(m_sessionInView);
        statusAndControl->setButtonStates(viewmode);
    }
    setMenuStates(viewmode);
}

// Empties the views and run state left by the previous session. Called by startSession before the
// device starts, so nothing of the new run can be lost by it.
void Document::resetAllGraphs()
{
    controller.statistics().game = Statistics::NoGame;
    if (ui)
        ui->viewMenu.actions.annotations->setText(tr("Hide Annotations"));
    setSessionInView(SessionId());
    if (Inspector *inspector = controller.inspector())
        inspector->onSessionChanged(SessionId());
    if (pulseGraph) {
        pulseGraph->pulse->reset();
        pulseGraph->pulse->pointCounter = 1;
        // The wave is held back until this is set again; together with replayMode below, it
        // separates a live run from a stored one.
        pulseGraph->ibiReady = false;
        // A stored session drawn before plotted its wave at once; a new
        // run's waits for its first beat.
        pulseGraph->pulse->replayMode = false;
    }
    if (hrGraph)
        hrGraph->graph.reset();
    if (accumGraph)
        accumGraph->accum()->reset();
    if (ratios)
        ratios->reset();
    if (statusAndControl)
        statusAndControl->reset();
    if (spectrumSummary)
        spectrumSummary->reset();
    if (spectrum)
        spectrum->onScore(0, 0, 0, 0, nullptr, 0);
    controller.setCompressedHRV(false);
    if (m_progress)
        m_progress->onUserChanged(
            controller.userModel().userIdx2userId(controller.userModel().currentIdx()));
    viewmode.setHardwareError(Viewmode::NoHardwareError);
    if (zidezuz)
        zidezuz->reset();
}

// Runs a second after the start. An embedded page that is showing is left alone, and so is the
// separate games window, even if it is the current view.
void Document::resetHtmlPageIfNecessary()
{
    if (controller.webKitState().embeddedShowing)
        return;
    if (currentWebView && currentWebView != separateGamesWindow)
        currentWebView->gotoHTML(QString());
}

void Document::started(int recording)
{
    // The number is cast unchecked, so callers must pass a value of Viewmode::Recording.
    viewmode.setRecording(Viewmode::Recording(recording));
    onViewModeChanged();
}

void Document::clearStopping()
{
    viewmode.stoppingState = Viewmode::NotStopping;
}

// The controller compares the sensor's holder with itself first, so a report that comes when this
// window has no run changes nothing.
void Document::noDataFromDevice()
{
    controller.noDataFromDevice();
}
