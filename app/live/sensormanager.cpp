/*
 * Runs device sessions and brings live and replayed data to the windows through one set of
 * signals. A starter takes the sensor lock, which connects its window to the run signals, and then
 * calls start; the device core answers through coreStarted and coreDone on the SDK's threads.
 * Resampled beats and scores are passed on to this object's own thread, where beats wait in a
 * pacing queue, while pulse batches are emitted from the calling thread. The end of a run goes
 * through endRun and the queued slotDone, which stops the pacing. Flags used across threads are
 * atomic; the lock, the timers and the queue belong to the GUI thread.
 */
#include "sensormanager.h"

#include "sensorholder.h"
#include "kylog.h"
#include "kymsgbox.h"
#include "sensorwindow.h"
#include "tcpxml.h"
#include "viewmode.h"

#include <QCoreApplication>
#include <QThread>

#include <cstring>

// PulseBatch ------------------------------------------------------------------

SensorManager::PulseBatch::PulseBatch()
    : array(kBytes, '\0')
{}

// Samples collect in pairs, and array changes only when a batch is full. The 30th sample fills
// slots 58 and 59, copies 240 bytes and returns 0; the earlier ones return 1 to 29.
int SensorManager::PulseBatch::add(unsigned time, int value)
{
    if (count > kPairs - 1)
        return count;
    pairs[2 * count] = qint32(time);
    pairs[2 * count + 1] = value;
    if (++count < kPairs)
        return count;
    // data() detaches from receivers still holding the previous batch.
    std::memcpy(array.data(), pairs, kBytes);
    count = 0;
    return 0;
}

KyPoint<int> SensorManager::PulseBatch::getPointFromArray(int i, const QByteArray &batch)
{
    KyPoint<int> point;
    // A bad index or a short batch yields a default point. Otherwise pair i starts at byte 8 * i,
    // so pair 2 is read from byte 16, and a stored 1500 ms becomes 1.5 s.
    if (i < 0 || i >= kPairs || batch.size() < kBytes)
        return point;
    qint32 pair[2];
    std::memcpy(pair, batch.constData() + 8 * i, sizeof pair);
    point.value = pair[1];
    point.time = pair[0] * 0.001;
    return point;
}

// Pacing queue ----------------------------------------------------------------

void SensorManager::EmulateSampledEvents::reset(bool start)
{
    queue.clear();
    last = KyPoint<Merivo::ibi_t>();
    // The negative interval means that no beat has been released since the reset; the timer slot
    // starts its back-off polling only after a positive one.
    last.value = Merivo::ibi_t(-1.0, Merivo::ibi_t::kResampled, Merivo::ibi_t::kOutOfRange);
    last.time = -1.0;
    backOff = kFirstBackOffMs;
    pollTimer.stop();
    if (start)
        timer.start(int(interval));
    else
        timer.stop();
}

// Life ------------------------------------------------------------------------

SensorManager *SensorManager::getInstance()
{
    // The object belongs to the thread that makes the first call, and onGuiThread compares against
    // that thread, so the first call has to come from the GUI thread.
    static SensorManager *instance = new SensorManager;
    return instance;
}

SensorManager::SensorManager()
    : m_core(this)
    , m_idleTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("SensorManager"));
    // Queued delivery of scoreQueued has to copy its arguments, which Qt can do only for
    // registered types.
    qRegisterMetaType<QVector<int>>("QVector<int>");
    m_pacing.pollTimer.setSingleShot(true);
    // A coarse timer may fire 5 % early or late: too loose for the pace.
    m_pacing.timer.setTimerType(Qt::PreciseTimer);
    m_pacing.pollTimer.setTimerType(Qt::PreciseTimer);
    m_idleTimer->setTimerType(Qt::PreciseTimer);
    m_idleTimer->setInterval(1000);
    setTransferSteps(nullptr);
    // The close of a transfer given up ends before the program does.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this,
                &SensorManager::awaitAbandonedClose);

    m_tcp = Tcpxml::getInstance(nullptr, false, 20480);
    connect(m_tcp, &Tcpxml::cmdReceived, this, &SensorManager::slotTcpXmlMsg);
    // A replay emits this from its own thread; the automatic connection then queues the call, so
    // the pacing queue is touched on this object's thread and needs no lock.
    connect(this, &SensorManager::queueUpIbiEvent, this, &SensorManager::slotQueuedIbiEvent);
    // Always queued, so the spectrum copy is delivered in the order of the
    // other live signals, which reach their receivers queued as well.
    connect(this, &SensorManager::scoreQueued, this, &SensorManager::slotScoreQueued,
            Qt::QueuedConnection);
    connect(&m_pacing.timer, &QTimer::timeout, this, &SensorManager::slotSampleTimerTimeout);
    connect(&m_pacing.pollTimer, &QTimer::timeout, this, &SensorManager::slotSampleTimerTimeout);
}

SensorManager::~SensorManager()
{
    awaitAbandonedClose();
}

bool SensorManager::onGuiThread() const
{
    return QThread::currentThread() == thread();
}

// Device runs -----------------------------------------------------------------

void SensorManager::start(Merivo::ChallengeLevels level, int id)
{
    awaitAbandonedClose();
    m_batchEmitted.store(false);
    if (isRunning()) {
        Ky::debug() << objectName() << "Asking to start, but already running. Ignoring";
        return;
    }
    if (m_busy.load()) {
        Ky::error() << "Can't Start Device Now, ignoring";
        return;
    }
    // Set before open, because coreStarted clears it from an SDK thread. Set afterwards, it could
    // overwrite a report already made and leave the manager busy. The id passed in must not be -1,
    // which stands for no run.
    m_busy.store(true);
    m_pacing.reset(true);
    m_runStatus.store(id);
    emit runStatusChanged(id);
    m_core.setLastError(Merivo::kSuccess);
    m_core.open(level, Merivo::kApplyArtifactPolicy);
    m_core.calculator().openForCalcOnly(level, Merivo::kApplyArtifactPolicy);
}

void SensorManager::coreStarted(int code, int sensorType)
{
    m_sensorType.store(sensorType);
    // A failed start is reported twice, first as an error and then as the result of the session
    // start.
    if (code != Merivo::kSuccess)
        emit error(code);
    m_busy.store(false);
    emit startSessionDone(code);
}

void SensorManager::doStopDevice(StopDeviceAsync mode)
{
    // Busy covers a start that has not reported yet as well as an earlier waiting stop, so a stop
    // during either is dropped, not postponed.
    if (m_busy.load()) {
        Ky::error() << "Locked, Can't Stop Device Now, ignoring";
        return;
    }
    // There is no power assertion to release on this platform.
    if (mode == StopAndWait)
        m_busy.store(true);
    // Busy is already set for a waiting stop at this point, so that endRun, called from another
    // thread, clears it after it was set and not before.
    m_core.stop();
    if (m_sensorType.load() == Merivo::kSensorHandheld && m_activeWindow) {
        m_activeWindow->info(tr("Please wait to remove sensor..."), false);
        const Viewmode *view = m_activeWindow->getViewmode();
        if (view && view->getHardwareError() == Viewmode::NoPulseData)
            m_activeWindow->info(tr("No pulse detected, stopping..."), true);
    }
}

void SensorManager::coreDone(int code)
{
    endRun(code);
}

// Can run on an SDK thread or on that of a replay's stopper, so it leaves the pacing timers alone;
// slotDone stops them on the GUI thread.
void SensorManager::endRun(int code)
{
    m_busy.store(false);
    m_runStatus.store(-1);
    emit runStatusChanged(-1);
    m_core.resetLiveState(true);
    m_core.close(0);
    // Repeated because beats can still arrive while the core closes and write live fields after
    // the first reset.
    m_core.resetLiveState(true);
    emit done(code);
}

void SensorManager::signalDone(int code)
{
    endRun(code);
}

void SensorManager::slotDone(int code)
{
    m_busy.store(false);
    if (m_activeWindow)
        QTimer::singleShot(10000, this, &SensorManager::slotClearInfoMsg);
    if (m_sensorType.load() == Merivo::kSensorHandheld && code != Merivo::kSensorNotDetected &&
        m_activeWindow)
        m_activeWindow->info(tr("Okay to remove sensor now."), false);
    emit stopDeviceDone(code);
    m_core.resetLiveState(true);
    // Beats still waiting in the queue are dropped here, so none is released after the run has
    // ended.
    m_pacing.reset(false);
}

void SensorManager::slotClearInfoMsg()
{
    if (!m_activeWindow)
        return;
    // Both information lines are cleared, on the window active when the timer fires, which need
    // not be the one active when the run ended.
    m_activeWindow->info(QString(), false);
    m_activeWindow->info(QString(), true);
}

// The sensor lock -------------------------------------------------------------

void SensorManager::setWindowResolver(std::function<SensorWindow *(DocumentController *)> resolver)
{
    m_resolver = std::move(resolver);
}

SensorWindow *SensorManager::windowOf(DocumentController *holder) const
{
    // An installed resolver has the last word: if it returns null, the active window is not tried.
    if (m_resolver)
        return m_resolver(holder);
    if (m_activeWindow && m_activeWindow->getDocumentController() == holder)
        return m_activeWindow;
    return nullptr;
}

void SensorManager::connectWindow(SensorWindow *window, bool on)
{
    // The window's object is the context of the connections below, so they end when it is
    // destroyed and the captured pointer is not used after that. Without a window only slotDone is
    // connected.
    QObject *target = window ? window->windowObject() : nullptr;
    if (on) {
        if (target) {
            m_windowConnections
                << connect(this, &SensorManager::runStatusChanged, target,
                           [window](int id) { window->onSensorStatusChange(id); })
                << connect(this, &SensorManager::error, target,
                           [window](int code) { window->onSensorError(code); })
                << connect(this, &SensorManager::startSessionDone, target,
                           [window](int result) { window->StartSessionComplete(result); })
                << connect(this, &SensorManager::stopDeviceDone, target,
                           [window](int code) { window->StopDeviceComplete(code); });
        }
        // Queued also when a replay ends on this thread: the window's stop
        // handling frees the replay threads, which must first have returned
        // from their done().
        connect(this, &SensorManager::done, this, &SensorManager::slotDone,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    } else {
        // Only the stored connections are cut, so other receivers of the same signals keep theirs.
        for (const QMetaObject::Connection &connection : qAsConst(m_windowConnections))
            disconnect(connection);
        m_windowConnections.clear();
        disconnect(this, &SensorManager::done, this, &SensorManager::slotDone);
    }
}

bool SensorManager::takeSensorLock(DocumentController *holder)
{
    if (!holder || !onGuiThread()) {
        Ky::error() << "bool SensorManager::takeSensorLock(DocumentController *)"
                    << "refused: no holder, or not on the GUI thread";
        return false;
    }
    // A held lock is refused even to its own holder, so a second take without a release in between
    // returns false.
    if (m_lockHolder)
        return false;
    setSemaphoreDatabaseLock(holder);
    return m_lockHolder == holder;
}

void SensorManager::setSemaphoreDatabaseLock(DocumentController *holder)
{
    // The lock decides who owns the sensor: it changes on the GUI thread
    // only, so a check and the take that follows cannot be overtaken.
    if (!onGuiThread()) {
        Ky::error() << "void SensorManager::setSemaphoreDatabaseLock(DocumentController *)"
                    << "called off the GUI thread, ignored";
        return;
    }
    if (holder) {
        if (m_lockHolder) {
            Ky::warn() << "void SensorManager::setSemaphoreDatabaseLock(DocumentController *)"
                       << "Set Semaphore lock when it's already set";
            return;
        }
        // The window is looked up once and kept, so the release works with the one that was
        // connected even if the resolver would answer differently by then.
        m_lockWindow = windowOf(holder);
        connectWindow(m_lockWindow, true);
        m_lockHolder = holder;
        return;
    }
    if (!m_lockHolder)
        return;
    connectWindow(m_lockWindow, false);
    m_lockWindow = nullptr;
    m_lockHolder = nullptr;
}

void SensorManager::lockedMessage()
{
    KyMsgBox::warning(nullptr, tr("Locked"), tr("Another Database Session Already Running"),
                      QMessageBox::Ok);
}

// TCP commands and the idle timer --------------------------------------------

void SensorManager::slotTcpXmlMsg(int id, QString source)
{
    // Commands go to the window activated last, whether or not it holds the sensor; with no window
    // or no controller they are dropped.
    SensorHolder *controller = m_activeWindow ? m_activeWindow->getSensorHolder() : nullptr;
    if (!controller)
        return;
    controller->onTcpXmlMsg(id, source);
}

void SensorManager::connectTimers(QObject *target, std::function<void()> idle)
{
    // The previous idle function goes first, so at most one is connected through here and a
    // repeated call does not add a second.
    disconnect(m_idleConnection);
    if (target && idle)
        m_idleConnection = connect(m_idleTimer, &QTimer::timeout, target, std::move(idle));
}

void SensorManager::startIdleTimer()
{
    m_idleTimer->start(1000);
}

void SensorManager::stopIdleTimer()
{
    m_idleTimer->stop();
}

// Live data -------------------------------------------------------------------

void SensorManager::signalIbiData(int interval, int artifact, int timeMs, IbiType type)
{
    if (type == RealIbi)
        emit realIbiEvent(interval, artifact, timeMs);
    else
        emit queueUpIbiEvent(interval, artifact, timeMs);
}

void SensorManager::signalEcData(int level, int accumulated, float coherence, float heartRate,
                                 const int *power, int powerCount, int timeMs)
{
    // The emitter's array is overwritten by its next score, and a replay's
    // goes with its thread: the receivers get a copy of their own.
    QVector<int> copy;
    if (power && powerCount > 0)
        copy = QVector<int>(power, power + powerCount);
    emit scoreQueued(level, accumulated, coherence, heartRate, copy, timeMs);
}

void SensorManager::slotScoreQueued(int level, int accumulated, float coherence, float heartRate,
                                    QVector<int> power, int timeMs)
{
    // The pointer leads into this slot's own copy, so a receiver must read the values during the
    // emission and not keep the pointer.
    emit scoreChanged(level, accumulated, coherence, heartRate,
                      power.isEmpty() ? nullptr : power.data(), timeMs, power.size());
}

void SensorManager::signalPpg(const QByteArray &batch)
{
    // The exchange marks exactly one batch as first after start has cleared the flag, even if two
    // threads deliver at once.
    const bool first = !m_batchEmitted.exchange(true);
    emit ppgEvent(batch, first);
}

void SensorManager::startPPG()
{
    m_ppgCount.store(0);
    m_restartBatch.store(true);
    // Enabled last, so a thread that sees delivery on also sees the zeroed count and the restart
    // request.
    m_enablePPG.store(true);
}

void SensorManager::stopPPG()
{
    m_enablePPG.store(false);
}

namespace {
constexpr int kStandardPulseBlock = 30;
} // namespace

void SensorManager::preparePPG(int *block, int t)
{
    if (!m_enablePPG.load() || !block)
        return;
    // The batch is emptied here and not in startPPG, so that it is changed by the thread that
    // fills it.
    if (m_restartBatch.exchange(false))
        m_pulseBatch.reset();
    // The first block has no predecessor to measure from, so its own time serves as both ends: the
    // step is 0 and its samples all carry t.
    if (m_ppgCount.fetch_add(1) == 0)
        m_previousBlockMs = t;

    // The spacing comes from the values before the first 0 after the first
    // value; the block itself is always the device core's block length, and
    // a 0 inside it is an ordinary sample.
    int n = 1;
    while (n < 250 && block[n] != 0)
        ++n;
    const int size = m_core.ppgSize(0);
    // A core without a pulse collector cannot tell; its blocks have the
    // SDK's standard length then.
    const int take = size > 0 ? size : kStandardPulseBlock;
    // Samples are spread from the previous block's time: with 1000 ms before, 1120 ms now and n =
    // 30, the step is 4 ms and sample 10 gets 1040 ms. Since n starts at 1, the division is never
    // by zero.
    const double step = double(t - m_previousBlockMs) / n;
    for (int k = 0; k < take; ++k) {
        const auto time = unsigned(int(k * step + m_previousBlockMs));
        if (m_pulseBatch.add(time, block[k]) == 0)
            signalPpg(m_pulseBatch.array);
    }
    m_previousBlockMs = t;
}

void SensorManager::slotQueuedIbiEvent(int interval, int artifact, int timeMs)
{
    // A beat to an empty queue restarts the rhythm from itself, also during
    // a dry spell: a long back-off poll must not hold it back.
    if (m_pacing.queue.isEmpty())
        m_pacing.reset(true);
    // A mark that is already set is kept; only an unmarked beat is put to the range rule.
    int mark = artifact;
    if (mark == 0)
        mark = Merivo::ibi_t::failsRangeRule(interval) ? Merivo::ibi_t::kOutOfRange
                                                       : Merivo::ibi_t::kNoArtifact;
    KyPoint<Merivo::ibi_t> point;
    point.value = Merivo::ibi_t(double(interval), Merivo::ibi_t::kResampled, mark);
    point.time = timeMs * 0.001;
    m_pacing.queue.append(point);
}

void SensorManager::slotSampleTimerTimeout()
{
    EmulateSampledEvents &p = m_pacing;
    if (p.queue.isEmpty()) {
        // Once a beat has been released, a dry queue swaps the periodic timer for single polls
        // after 50, 75, 100 ms and so on. Before the first beat the periodic timer just keeps
        // running.
        if (p.last.value.ibi > 0) {
            if (p.timer.isActive())
                p.timer.stop();
            p.pollTimer.start(int(p.backOff));
            p.backOff += EmulateSampledEvents::kBackOffStepMs;
        }
        return;
    }
    p.last = p.queue.takeFirst();
    // A beat without a positive interval uses up its turn but is not sent. As it is now the last
    // one, an empty queue at the next tick starts no polling.
    if (p.last.value.ibi <= 0)
        return;
    if (!p.timer.isActive()) {
        p.backOff = EmulateSampledEvents::kFirstBackOffMs;
        p.timer.start(int(p.interval));
    }
    emit ibiEvent(int(p.last.value.ibi), p.last.value.artifact, int(p.last.time * 1000.0));
}
