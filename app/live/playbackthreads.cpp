/*
 * Replays recorded pulse, beat and score records through the sensor manager's signals, so
 * receivers get them by the same route as live data. A thread needs a reset first, which builds
 * its ring and semaphores; the producer then writes records and releases one read permit for each.
 * Once started, run takes a record at a time, waits until its recorded time if pacing is on, and
 * signals it. A stop sets a flag, wakes the waits and joins the thread. The beat replay must also
 * win the sensor lock before it reads anything.
 */
#include "playbackthreads.h"

#include "sensorholder.h"
#include "kylog.h"

#include <algorithm>

// Shared ------------------------------------------------------------------------

PlaybackThread::~PlaybackThread()
{
    stopAndJoin();
}

void PlaybackThread::resetBuffers(int bytes, int freeSlots)
{
    // The old stream works on m_ring through its own buffer device, so it goes before the array is
    // replaced.
    m_stream.reset();
    m_ring = QByteArray(std::max(0, bytes), '\0');
    m_stream = std::make_unique<QDataStream>(&m_ring, QIODevice::ReadWrite);
    m_readyToWrite = std::make_unique<QSemaphore>(std::max(0, freeSlots));
    m_readyToRead = std::make_unique<QSemaphore>(0);
    m_readPos = 0;
}

template <typename Read>
bool PlaybackThread::nextRecord(Read read)
{
    if (m_pause.load()) {
        QMutexLocker lock(&m_mutex);
        while (m_pause.load() && !m_stop.load())
            m_wake.wait(&m_mutex);
    }
    if (m_pacing && m_readyToRead->available() == 0)
        emit waitingForData(this);
    // Blocks until a record is written. A stop releases one extra permit to end this wait, so the
    // flag is tested before the permit is taken to mean a record.
    m_readyToRead->acquire();
    if (m_stop.load())
        return false;

    QIODevice *device = m_stream->device();
    // Reading and writing share the device's one position. The write position is saved and put
    // back, so the read leaves the producer's place in the ring unchanged.
    const qint64 writePos = device->pos();
    if (m_readPos >= m_ring.size())
        m_readPos = 0;
    device->seek(m_readPos);
    read(*m_stream);
    m_readPos = device->pos();
    device->seek(writePos);
    m_readyToWrite->release();
    return true;
}

bool PlaybackThread::pause(qint64 ms)
{
    QMutexLocker lock(&m_mutex);
    if (m_stop.load())
        return false;
    // This is a single wait, so a wake can end it early with true; callers that need the full time
    // loop and measure again.
    m_wake.wait(&m_mutex, ulong(std::max<qint64>(0, ms)));
    return !m_stop.load();
}

void PlaybackThread::stopAndJoin()
{
    if (!isRunning())
        return;
    {
        QMutexLocker lock(&m_mutex);
        // Set under the mutex: a thread that has just tested the flag but not yet begun to wait
        // would otherwise miss the wake.
        m_stop.store(true);
        m_wake.wakeAll();
    }
    if (m_readyToRead)
        m_readyToRead->release();
    wait();
}

void PlaybackThread::done()
{
    stopAndJoin();
}

// Pulse wave --------------------------------------------------------------------

PpgPlaybackThread::~PpgPlaybackThread()
{
    // The join must happen here, while m_batch still exists; in the base destructor run could be
    // using a destroyed member.
    stopAndJoin();
}

void PpgPlaybackThread::reset(void *, int pacing, int bytes)
{
    resetBuffers(bytes, bytes / 8);
    m_pacing = pacing != 0;
    // Cleared here rather than when run begins, so a stop that comes before
    // the thread has begun is not lost.
    m_stop.store(false);
    m_batch.reset();
}

void PpgPlaybackThread::run()
{
    m_elapsed.start();
    SensorManager *manager = SensorManager::getInstance();
    bool first = true;
    qint32 t0 = 0;
    while (!m_stop.load()) {
        qint32 time = 0;
        qint32 value = 0;
        if (!nextRecord([&](QDataStream &in) { in >> time >> value; }))
            return;
        if (first) {
            t0 = time;
            first = false;
        }
        // A record that is already late goes out at once.
        const auto due = quint32(time - t0 - qint32(m_elapsed.elapsed()));
        // As an unsigned number, a negative remainder turns huge: a record due at 500 ms but read
        // at 520 ms gives 4294967276, above 99999, and skips the wait.
        if (m_pacing && due <= 99999 && !pause(due))
            return;
        if (m_batch.add(unsigned(time), value) == 0)
            manager->signalPpg(m_batch.array);
    }
}

// Beats -------------------------------------------------------------------------

IbiPlaybackThread::IbiPlaybackThread(SensorHolder *controller)
    : m_controller(controller ? controller->sensorKey() : nullptr)
{
    if (controller)
        controller->setIbiPlaybackThread(this);
}

IbiPlaybackThread::~IbiPlaybackThread()
{
    done();
}

void IbiPlaybackThread::reset(std::chrono::duration<double, std::milli> pacing, int n)
{
    resetBuffers(n * 24, n);
    m_pacing = pacing.count() != 0;
    m_pause.store(false);
    m_stop.store(false);
}

bool IbiPlaybackThread::claimSensor()
{
    {
        QMutexLocker lock(&m_mutex);
        m_claim = 0;
    }
    // The lock is checked and taken in one step on the GUI thread, where a
    // recording takes it too. This object lives there; if it is deleted
    // first, the request goes with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QMutexLocker lock(&m_mutex);
            // The stop flag is tested under the mutex that done holds while setting it, so a
            // request handled after the stop cannot take the lock.
            const bool granted =
                !m_stop.load() && SensorManager::getInstance()->takeSensorLock(m_controller);
            m_holdsSensor.store(granted);
            m_claim = granted ? 1 : -1;
            m_wake.wakeAll();
        },
        Qt::QueuedConnection);
    QMutexLocker lock(&m_mutex);
    while (m_claim == 0 && !m_stop.load())
        m_wake.wait(&m_mutex);
    return m_claim == 1 && !m_stop.load();
}

void IbiPlaybackThread::run()
{
    m_elapsed.start();
    if (!claimSensor())
        return;
    SensorManager *manager = SensorManager::getInstance();
    bool first = true;
    double t0 = 0;
    while (!m_stop.load()) {
        double interval = 0;
        qint32 mark = 0;
        qint32 unused = 0;
        double time = 0;
        if (!nextRecord([&](QDataStream &in) { in >> interval >> mark >> unused >> time; }))
            return;
        if (first) {
            t0 = time;
            first = false;
        }
        // Waits in slices of at most 100 ms and measures again: with 0.25 s left it takes about
        // three.
        while (m_pacing && (time - t0) - m_elapsed.elapsed() * 0.001 > 0) {
            if (!pause(100))
                return;
        }
        manager->signalIbiData(int(interval), mark, int(time * 1000.0),
                               SensorManager::ResampledIbi);
    }
}

void IbiPlaybackThread::done()
{
    if (!isRunning())
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_stop.store(true);
        m_wake.wakeAll();
    }
    // Only a replay that took the sensor has a run to end.
    if (m_holdsSensor.exchange(false))
        SensorManager::getInstance()->signalDone(0);
    if (m_readyToRead)
        m_readyToRead->release();
    wait();
}

// Scores ------------------------------------------------------------------------

EcPlaybackThread::EcPlaybackThread(std::chrono::duration<double, std::milli> pacing, int n)
{
    reset(pacing, n);
}

EcPlaybackThread::~EcPlaybackThread()
{
    stopAndJoin();
}

void EcPlaybackThread::reset(std::chrono::duration<double, std::milli> pacing, int n)
{
    resetBuffers(n * 152, n);
    m_pacing = pacing.count() != 0;
    m_pause.store(false);
    m_stop.store(false);
    m_lastTime = 0;
}

void EcPlaybackThread::run()
{
    m_elapsed.start();
    SensorManager *manager = SensorManager::getInstance();
    while (!m_stop.load()) {
        float level = 0;
        float accumulated = 0;
        float coherence = 0;
        float heartRate = 0;
        double time = 0;
        if (!nextRecord([&](QDataStream &in) {
                in >> level >> accumulated >> coherence >> heartRate;
                for (int &value : m_power)
                    in >> value;
                in >> time;
            }))
            return;
        while (m_pacing && (time * 1000.0 - m_elapsed.elapsed()) * 0.001 > 0) {
            // The added 1 ms covers the truncated fraction: for 1.2005 s at 1200 ms elapsed it
            // waits 1 ms instead of spinning on 0.
            if (!pause(std::min<qint64>(100, qint64(time * 1000.0) - m_elapsed.elapsed() + 1)))
                return;
        }
        m_lastTime = time;
        manager->signalEcData(int(level), int(accumulated), coherence, heartRate, m_power,
                              kPowerValues, int(time * 1000.0));
    }
}
