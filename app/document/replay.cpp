// Showing a stored session in the document window: played again in recorded
// time through the three replay threads, or drawn at once; and the record
// producers of the controller that fill the threads' buffers.

#include "accumgraphcontainer.h"
#include "bigcoherencebars.h"
#include "document.h"
#include "documentcontroller.h"
#include "documentui.h"
#include "formatting.h"
#include "hrgraphcontainer.h"
#include "inspectormodel.h"
#include "kylog.h"
#include "kymenuaction.h"
#include "nativewidget.h"
#include "primarytable.h"
#include "pulsegraphcontainer.h"
#include "replayrecords.h"
#include "sensormanager.h"
#include "sessiondata.h"
#include "spectrumsummary.h"
#include "spectrumwidget.h"
#include "splitters.h"
#include "statusandcontrol.h"
#include "tag.h"
#include "tcpxml.h"
#include "viewgraphtool.h"
#include "webkitapp.h"

#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QString kSpectrumAverage = QStringLiteral("Spectrum Average");
const QString kPowerSpectrum = QStringLiteral("Power Spectrum");

// A replay without a usable beat spacing is drawn as if one beat came every
// two minutes.
constexpr double kFallbackBeatIntervalMs = 120000;

// Added to every pulse record time of a replay: the pulse graph takes a
// first time of 0 for "no sample yet".
constexpr qint32 kPulseTimeBase = 1000;

// Software type code of descriptions whose beat marks mean nothing to a
// replay.
constexpr int kMarklessSoftware = 5;

using Milliseconds = std::chrono::duration<double, std::milli>;
using Seconds = std::chrono::duration<double>;

// Runs `then` once the sensor manager's paced queue has handed out every
// beat it holds: the replay thread reports its end as soon as it has passed
// on its last beat, which still waits there.
void afterPacedBeats(DocumentController *controller, const std::function<void()> &then)
{
    SensorManager::EmulateSampledEvents &pacing = controller->sensorManager()->pacing();
    // With nothing waiting, `then` runs inside this very call, so a caller must be ready for it to
    // happen before afterPacedBeats returns.
    if (pacing.queue.isEmpty()) {
        then();
        return;
    }
    // Looks again after one beat spacing, and at least 1 ms, until the queue is empty: an interval
    // of 850.5 gives a wait of 850 ms. With the controller as context object, Qt drops the pending
    // call if the controller is destroyed first.
    QTimer::singleShot(int(std::max(1.0, pacing.interval)), controller,
                       [controller, then] { afterPacedBeats(controller, then); });
}

// Makes the records written ready for the thread, which has not begun:
// one release for all of them rather than a wake-up call per record.
void releaseRecords(PlaybackThread *thread, int written)
{
    if (written > 0)
        thread->readyToRead()->release(written);
}

// Filling a graph can leave it scrolled away from its beginning; this puts the first moment of the
// session back in view.
void toStart(QAbstractScrollArea *view)
{
    QScrollBar *bar = view->horizontalScrollBar();
    bar->setValue(bar->minimum());
}

} // namespace

// Producers ------------------------------------------------------------------

PpgPlaybackThread *DocumentController::fillPulseReplay(const Session &session)
{
    // A session without pulse samples gets no thread at all, so the caller has to test the result
    // before starting it.
    const int count = session.pulse.size();
    if (count == 0)
        return nullptr;
    auto *thread = new PpgPlaybackThread;
    m_pulseReplay = thread;
    // The samples are spread evenly over the recorded span: 6000 samples in 60 seconds are 10 ms
    // apart.
    const double interval =
        ReplayRecords::pulseInterval(double(session.pulseEndTime - session.pulseStartTime), count);
    thread->reset(nullptr, int(interval), count * ReplayRecords::kPulseBytes);
    connect(thread, &PlaybackThread::waitingForData, this, &DocumentController::onPulseReplayDone);
    int written = 0;
    for (int j = 0; j < count; ++j) {
        // Must not block: the thread is started only after this function returns, so nothing could
        // free a slot while the loop runs. If the buffer is full, the records written so far are
        // still released and played.
        if (!thread->readyToWrite()->tryAcquire(1)) {
            Ky::debug().noquote() << QStringLiteral("Unexpected PPG buffer full at %1").arg(j);
            break;
        }
        // The time is worked out from the index and the unrounded interval, so truncation does not
        // add up over the session. At 7.5 ms, sample 3 falls at 22.5, is cut to 22 and is written
        // as 1022.
        ReplayRecords::writePulse(*thread->dataStream(), qint32(j * interval) + kPulseTimeBase,
                                  session.pulse.at(j));
        ++written;
    }
    releaseRecords(thread, written);
    return thread;
}

// Builds one record for each accumulated score point, joining it with the score, the ratio and the
// spectrum of the same moment. The thread is returned filled but not started.
EcPlaybackThread *DocumentController::fillScoreReplay(const SessionData &data)
{
    const QList<KyPoint<int>> &points = data.accumScore.points;
    const int n = points.size();
    auto *thread = new EcPlaybackThread(Milliseconds(1), n);
    m_scoreReplay = thread;
    connect(thread, &PlaybackThread::waitingForData, this, &DocumentController::onEcReplayDone);
    int written = 0;
    for (int c = 0; c < n; ++c) {
        if (!thread->readyToWrite()->tryAcquire(1)) {
            Ky::error() << "Unexpected Ec buffer full at" << c << n << " Line" << 858;
            break;
        }
        const KyPoint<int> &point = points.at(c);
        // The score and ratio lists are read with the index of the accumulated list, so both must
        // be at least as long as it. The spectrum is looked up by time instead, and may be null
        // when none was stored close enough before the point.
        ReplayRecords::writeScore(
            *thread->dataStream(), data.score.points.at(c).value, point.value,
            data.ratios.at(c).value,
            ReplayRecords::matchingSpectrum(data.spectra, point.time, data.accumScore.interval),
            point.time);
        ++written;
    }
    releaseRecords(thread, written);
    return thread;
}

IbiPlaybackThread *DocumentController::fillBeatReplay(const SessionData &data)
{
    const QList<KyPoint<Merivo::ibi_t>> &beats = data.hrv.beats;
    const int n = beats.size();
    // The constructor makes itself known through setIbiPlaybackThread.
    auto *thread = new IbiPlaybackThread(this);
    thread->reset(Milliseconds(data.hrv.beatInterval), n);
    // A second listener on this signal, next to onIbiReplayDone, which setIbiPlaybackThread
    // connects. It checks only that the thread is still the current one, not the view mode, so the
    // beat observers are also taken off when the window has already left replaying.
    connect(thread, &PlaybackThread::waitingForData, this, [this](QThread *ended) {
        afterPacedBeats(this, [this, ended] {
            // Not for a replay that has been replaced meanwhile.
            if (ended != m_ibiReplay.data())
                return;
            unsetObservers(BeatObserver);
            unsetObservers(LiveBeatObserver);
        });
    });
    // For this software type each beat is written with a mark of 0, whatever mark was stored with
    // it.
    const bool zeroMarks = data.device.softwareType == kMarklessSoftware;
    Document *window = document();
    int written = 0;
    for (int j = 0; j < n; ++j) {
        if (!thread->readyToWrite()->tryAcquire(1)) {
            Ky::debug().noquote()
                << QStringLiteral("Warning: Unexpected IBI buffer full at %1").arg(j);
            break;
        }
        // Only records that really went into the stream are counted. Releasing a slot without a
        // record behind it would let the thread read data that is not there.
        if (window && window->hrGraph) {
            ReplayRecords::writeBeat(*thread->dataStream(), beats.at(j), zeroMarks);
            ++written;
        }
    }
    releaseRecords(thread, written);
    return thread;
}

// Starts the pulse and score threads; the beat thread follows separately through ibiReplay.
// Observers for pulse and scores should be set before this call, since records can begin to flow
// at once. A null session leaves out the pulse and still plays the scores.
void DocumentController::setupPlaybackThread(Session *session, SessionData &data)
{
    if (PpgPlaybackThread *thread = session ? fillPulseReplay(*session) : nullptr)
        thread->start();
    finishECPlaybackSetup(data);
}

// The values are copied into the thread's stream before it starts, so the session data may go out
// of scope while the replay is still running.
void DocumentController::finishECPlaybackSetup(const SessionData &data)
{
    fillScoreReplay(data)->start();
}

void DocumentController::ibiReplay(SessionData &data)
{
    IbiPlaybackThread *thread = fillBeatReplay(data);
    Document *window = document();
    // The heart rate graph joins the beat observers between filling and starting, so that it is
    // listening before the first beat can arrive.
    if (window && window->hrGraph)
        setObserver(BeatObserver, window->hrGraph, __LINE__);
    thread->start();
}

// Called from the thread's own constructor, so m_ibiReplay already points to the new thread while
// fillBeatReplay is still filling it. The end handlers compare against this pointer to recognise a
// thread that has been replaced.
void DocumentController::setIbiPlaybackThread(IbiPlaybackThread *thread)
{
    m_ibiReplay = thread;
    connect(thread, &PlaybackThread::waitingForData, this, &DocumentController::onIbiReplayDone);
}

// End of a replay --------------------------------------------------------------

void DocumentController::onIbiReplayDone(QThread *thread)
{
    afterPacedBeats(this, [this, thread] {
        Viewmode *mode = m_window ? m_window->getViewmode() : nullptr;
        // Not for a replay that was stopped or replaced meanwhile.
        if (thread != m_ibiReplay.data() || !mode || !mode->isReplaying())
            return;
        stopRecordingOrReplaying();
        // The score observers are kept until this point, since the end of the score thread does
        // not remove them.
        unsetObservers(ScoreObserver);
        emit replayDone();
        if (Document *window = document())
            window->onReplayDone();
    });
}

// Detaches the pulse observers only; beats and scores may go on playing.
void DocumentController::onPulseReplayDone(QThread *)
{
    unsetObservers(PulseObserver);
}

// Nothing to do here: the score observers are removed by onIbiReplayDone, together with the rest
// of the ending.
void DocumentController::onEcReplayDone(QThread *) {}

void DocumentController::deleteReplayThreads()
{
    if (m_ibiReplay) {
        // The thread is told to finish before its deletion is scheduled. deleteLater leaves the
        // object in place until control is back in the event loop.
        m_ibiReplay->done();
        m_ibiReplay->deleteLater();
    }
    deletePpgPlaybackThread();
    deleteEcPlaybackThread();
}

void DocumentController::deletePpgPlaybackThread()
{
    if (!m_pulseReplay)
        return;
    m_pulseReplay->done();
    m_pulseReplay->deleteLater();
    // Clearing the pointer makes a repeated call return at the top instead of ending the same
    // thread twice.
    m_pulseReplay = nullptr;
}

void DocumentController::deleteEcPlaybackThread()
{
    if (!m_scoreReplay)
        return;
    m_scoreReplay->done();
    m_scoreReplay->deleteLater();
    m_scoreReplay = nullptr;
}

// Window ---------------------------------------------------------------------

void Document::on_replay_triggered()
{
    replaySession(ReplayAnimated);
}

// Swaps the running power spectrum for the session average, the same arrangement that a session
// drawn at once gets from the start.
void Document::onReplayDone()
{
    if (!splitters)
        return;
    splitters->setEnable(kPowerSpectrum, false, kSpectrumAverage);
    splitters->setEnable(kSpectrumAverage, true, kPowerSpectrum);
}

void Document::replaySessionAtEnd()
{
    if (pulseGraph)
        pulseGraph->pulse->replayMode = false;
    // The threads go first, so that a replay still under way does not add its records to the
    // graphs that are about to be drawn whole.
    controller.deleteReplayThreads();
    replaySession(ReplayDrawAll);
}

// Both ways of showing a session share the loading and the clearing of the graphs. They part at
// the end: the animated one attaches observers and starts threads, the other feeds all values to
// the graphs in one go.
void Document::replaySession(ReplayMethod method)
{
    const bool animated = method == ReplayAnimated;
    if (animated) {
        // Tested before anything is changed, so a refused replay leaves the menus, the graphs and
        // the view mode as they were.
        if (sensorManager->getSemaphoreDatabaseLock()) {
            SensorManager::lockedMessage();
            return;
        }
        if (statusAndControl)
            statusAndControl->onPlayButtonClicked();
        viewmode.turnOnReplaying();
    } else {
        viewmode.setRecording(Viewmode::NotRecording);
    }
    setMenuStates(viewmode);

    controller.setWholeSessionDrawing(method == ReplayDrawAll);
    // Cleared on every way out of here.
    struct DrawingFlag
    {
        DocumentController &controller;
        ~DrawingFlag() { controller.setWholeSessionDrawing(false); }
    } drawingFlag{controller};

    if (splitters) {
        if (animated) {
            // While playing, the spectrum of the moment takes the place of the average;
            // onReplayDone turns this round again.
            splitters->setEnable(kSpectrumAverage, false, kPowerSpectrum);
            splitters->setEnable(kPowerSpectrum, true, kSpectrumAverage);
        } else {
            splitters->populate(QStringLiteral("HRV"), QStringLiteral("Accumulated Coherence"),
                                QStringLiteral("Coherence Ratio"));
            splitters->setEnable(kPowerSpectrum, false, kSpectrumAverage);
            splitters->setEnable(kSpectrumAverage, true, kPowerSpectrum);
        }
    }
    if (pulseGraph) {
        pulseGraph->pulse->reset();
        pulseGraph->ibiReady = false;
    }
    if (ratios)
        ratios->reset();

    SessionData data;
    const SessionId id = viewmode.sessionId();
    controller.setupSessionData(id, data, false);
    // Without stored spectra there is nothing for the power spectrum to show, so it is disabled
    // even though an animated replay has just enabled it.
    if (data.spectra.isEmpty() && splitters)
        splitters->setEnable(kPowerSpectrum, false, kSpectrumAverage);
    if (MandalaControl *companion = mandala()) {
        companion->reset();
        companion->setChallenge(data.challengeLevel);
    }
    Session &session = controller.primaryTable()->currentSession();
    // An empty record also keeps a null id: no session in view is no row.
    if (session.sessionId != id || id.kind() != SessionId::StoredSession) {
        // Nothing will play: the window must not be left replaying.
        if (animated) {
            viewmode.setRecording(Viewmode::NotRecording);
            if (statusAndControl)
                statusAndControl->setButtonStates(viewmode);
            setMenuStates(viewmode);
        }
        return;
    }

    // The spacing sets the pace of the beat thread and the length of the drawn time axis, so
    // neither 0 nor NaN may get through. With the fallback, three beats take up 360 seconds.
    if (data.hrv.beatInterval == 0 || std::isnan(data.hrv.beatInterval))
        data.hrv.beatInterval = kFallbackBeatIntervalMs;
    resetSplitters(&data);

    if (animated) {
        if (ratios)
            ratios->reset();
        if (statusAndControl)
            statusAndControl->reset();
        Tcpxml *tcp = controller.tcpxml();
        using O = DocumentController;
        // These observers are set before setupPlaybackThread starts the pulse and score threads.
        // The heart rate graph is absent from the beat list because ibiReplay adds it.
        controller.setObservers(__LINE__, O::ScoreObserver, ratios, tcp, statusAndControl,
                                accumGraph, spectrum);
        controller.setObservers(__LINE__, O::BeatObserver, tcp, statusAndControl);
        controller.setObservers(__LINE__, O::LiveBeatObserver, tcp);
        controller.setObservers(__LINE__, O::PulseObserver, tcp, pulseGraph);
        controller.setupPlaybackThread(&session, data);
        if (Tcpxml *server = controller.tcpxml()) {
            server->LVL = controller.challengeLevel();
            server->SSTAT = 2;
            server->broadcastCmd(2);
        }
        if (currentWebView) {
            controller.webKitState().embeddedShowing = true;
            emit statusChange(QStringLiteral("session_started"));
            emit statusChange(QStringLiteral("calibration_complete"));
            controller.setObserver(O::BeatObserver, currentWebView, __LINE__);
            controller.setObserver(O::ScoreObserver, currentWebView, __LINE__);
            controller.setObserver(O::PulseObserver, currentWebView, __LINE__);
        }
        if (MandalaControl *companion = mandala()) {
            if (NativeWidget *receiver = companion->liveDataReceiver()) {
                controller.setObserver(O::BeatObserver, receiver, __LINE__);
                controller.setObserver(O::ScoreObserver, receiver, __LINE__);
            }
            companion->setChallenge(data.challengeLevel);
        }
        onCalibrated();
    }

    if (InspectorModel *summaries = controller.inspectorModel())
        summaries->setDeviceDescription(id, session.deviceDescription);

    if (hrGraph)
        hrGraph->graph.reset();
    if (pulseGraph)
        pulseGraph->pulse->replayMode = true;
    if (viewGraphTool)
        viewGraphTool->reset();
    // Zeroed so that the spectrum of the session shown before does not remain until new values
    // come in.
    if (spectrum)
        std::fill(std::begin(spectrum->powerValues), std::end(spectrum->powerValues), 0);
    if (accumGraph)
        accumGraph->accum()->reset();

    // Comes after the graphs have been reset: beats delivered or drawn earlier would be wiped out
    // again.
    if (animated)
        controller.ibiReplay(data);
    else
        drawWholeSession(data);

    if (spectrumSummary)
        spectrumSummary->update(QList<KyPoint<Merivo::ibi_t>>(data.hrv.beats));

    // Drawing is finished, so the flag is taken back before the companion window is dealt with.
    // The guard's destructor later sets the same value once more.
    controller.setWholeSessionDrawing(false);
    if (!mandala()) {
        doZidezuz(ZidezuzHidden);
        // Asked for again, because the pointer was null before doZidezuz ran and that call can
        // have changed it.
        if (MandalaControl *companion = mandala())
            companion->hideWindow();
    }
}

// Passes the stored values to the same handlers that take single beats, scores and pulse batches,
// but in plain loops without threads or observers. Graphs that do not exist are skipped one by
// one.
void Document::drawWholeSession(SessionData &data)
{
    const double beatInterval = data.hrv.beatInterval;
    // This is the interval afterPacedBeats waits by, shared through the sensor manager.
    sensorManager->pacing().interval = beatInterval;

    const QList<KyPoint<Merivo::ibi_t>> &beats = data.hrv.beats;
    const double scoreInterval = data.accumScore.interval;
    // The axis is sized for the whole session before any beat is added. The factor 0.001 turns
    // milliseconds into seconds: 300 beats at 800 ms give 240 seconds.
    if (hrGraph)
        hrGraph->graph.rescaleTime(Seconds(beats.size() * 0.001 * beatInterval),
                                   Milliseconds(beatInterval));
    if (accumGraph)
        accumGraph->accum()->rescaleTime(
            Seconds(0.001 * scoreInterval * data.accumScore.points.size()),
            Milliseconds(scoreInterval));

    controller.setCompressedHRV(true);
    // Runs from the event loop, thus only after this function has returned and the graphs hold
    // their data.
    QTimer::singleShot(1, this, &Document::on_compressHRVTimeScale_triggered);

    if (hrGraph) {
        HRV &graph = hrGraph->graph;
        // Batch mode covers just the loop, and doBatch follows once after it is switched off, in
        // place of handling the beats singly. Keep this order.
        graph.batchMode = true;
        // Stored times are in seconds and the handler takes whole milliseconds, so a beat at 12.5
        // arrives as 12500.
        for (const KyPoint<Merivo::ibi_t> &beat : beats)
            hrGraph->onIbi(int(beat.value.ibi), beat.value.artifact, int(beat.time * 1000));
        graph.batchMode = false;
        graph.doBatch();

        // Only the ratio is passed on, with zeros for the other values. The ratio list is read
        // with the index of the score list and must not be shorter.
        for (int j = 0; j < data.score.points.size(); ++j)
            hrGraph->onScore(0, 0, float(data.ratios.at(j).value), 0, nullptr,
                             int(data.score.points.at(j).time * 1000));

        // One Tag serves as the form for all stored tags. Title, note and time are overwritten on
        // every turn, so nothing carries over from one marker to the next.
        Tag markers(this, viewmode.sessionId(), Seconds(0), controller.primaryTable());
        for (const SessionTag &tag : qAsConst(data.hrv.tags)) {
            markers.ui.tagLineEdit->setText(tag.title);
            markers.ui.notesTextEdit->setPlainText(tag.note);
            markers.record.time = tag.time;
            markers.tagItem()->addTo(&graph);
        }
    }
    if (ui)
        ui->viewMenu.actions.annotations->setEnabled(!data.hrv.tags.isEmpty());

    if (pulseGraph) {
        Pulse *pulse = pulseGraph->pulse;
        pulse->reset();
        pulseGraph->ibiReady = false;
        pulse->replayMode = true;
        const Session &session = controller.primaryTable()->currentSession();
        const double interval = ReplayRecords::pulseInterval(
            double(session.pulseEndTime - session.pulseStartTime), session.pulse.size());
        const ReplayRecords::PulseBounds bounds = ReplayRecords::feedPulse(
            session.pulse, interval,
            [this](const QByteArray &batch, bool first) { pulseGraph->onPpg(batch, first); });
        // The vertical range can only be set after feeding, as the highest and lowest samples are
        // found on the way through.
        pulse->rangeTop = roundTo(bounds.highest, 100);
        pulse->rangeBottom = roundTo(bounds.lowest, 100);
        toStart(pulse);
    }
    if (hrGraph)
        toStart(&hrGraph->graph);

    if (accumGraph) {
        // The accumulated score is the only value this graph is given here; the other arguments
        // are zero or null.
        for (const KyPoint<int> &point : qAsConst(data.accumScore.points))
            accumGraph->onScore(0, point.value, 0, 0, nullptr, int(point.time * 1000));
        toStart(accumGraph->accum());
    }

    if (ratios) {
        ratios->reset();
        // The shares come ready from the stored score rather than being counted again from the
        // points.
        ratios->lowShare = data.score.pctLow;
        ratios->mediumShare = data.score.pctMedium;
        ratios->highShare = data.score.pctHigh;
        ratios->update();
    }
}
