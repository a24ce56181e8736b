#pragma once

#include "sensormanager.h"

#include <QByteArray>
#include <QDataStream>
#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <memory>

class DocumentController;
class SensorHolder;

// What the three replay threads share: a ring buffer of records that the
// producer writes through the data stream before the thread starts, two
// semaphores counting free and written records, and a stop that wakes every
// wait of the thread at once.
class PlaybackThread : public QThread
{
    Q_OBJECT
public:
    ~PlaybackThread() override;

    QSemaphore *readyToWrite() const { return m_readyToWrite.get(); }
    QSemaphore *readyToRead() const { return m_readyToRead.get(); }
    QDataStream *dataStream() const { return m_stream.get(); }
    // The records written so far, read where the thread has not begun.
    const QByteArray &buffer() const { return m_ring; }

    // Stops a running thread and returns once it has ended.
    virtual void done();

signals:
    // The producer's records are all replayed.
    void waitingForData(QThread *thread);

protected:
    PlaybackThread() = default;

    void resetBuffers(int bytes, int freeSlots);
    // Takes the next record into `read`; false when the thread was stopped.
    template <typename Read>
    bool nextRecord(Read read);
    // Waits up to `ms`; false when stopped meanwhile.
    bool pause(qint64 ms);
    bool stopped() const { return m_stop.load(); }
    void stopAndJoin();

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_pause{false};
    QMutex m_mutex;
    QWaitCondition m_wake;
    QByteArray m_ring;
    std::unique_ptr<QDataStream> m_stream;
    std::unique_ptr<QSemaphore> m_readyToWrite;
    std::unique_ptr<QSemaphore> m_readyToRead;
    qint64 m_readPos = 0;
    bool m_pacing = false;
    QElapsedTimer m_elapsed;
};

// Replays a session's pulse wave in batches of 30 samples.
class PpgPlaybackThread : public PlaybackThread
{
    Q_OBJECT
public:
    PpgPlaybackThread() = default;
    ~PpgPlaybackThread() override;

    // Records of 8 bytes: int32 time in ms, int32 value.
    void reset(void *, int pacing, int bytes);

protected:
    void run() override;

private:
    SensorManager::PulseBatch m_batch;
};

// Replays a session's resampled beats through the pacing queue. It needs the
// sensor for its controller and ends the replay run when stopped.
class IbiPlaybackThread : public PlaybackThread
{
    Q_OBJECT
public:
    explicit IbiPlaybackThread(SensorHolder *controller);
    ~IbiPlaybackThread() override;

    // Records of 24 bytes: double interval in ms, int32 mark, int32 unused,
    // double time in seconds.
    void reset(std::chrono::duration<double, std::milli> pacing, int n);
    void done() override;

    bool holdsSensor() const { return m_holdsSensor.load(); }

protected:
    void run() override;

private:
    // Asks the GUI thread for the sensor lock; false when refused or stopped.
    bool claimSensor();

    DocumentController *m_controller;
    std::atomic<bool> m_holdsSensor{false};
    int m_claim = 0; // 0 pending, 1 granted, -1 refused; guarded by m_mutex
};

// Replays a session's score records at their recorded times.
class EcPlaybackThread : public PlaybackThread
{
    Q_OBJECT
public:
    static constexpr int kPowerValues = 32;

    EcPlaybackThread(std::chrono::duration<double, std::milli> pacing, int n);
    ~EcPlaybackThread() override;

    // Records of 168 bytes on the stream: four floats (written as doubles),
    // 32 int32 power values, double time in seconds.
    void reset(std::chrono::duration<double, std::milli> pacing, int n);

protected:
    void run() override;

private:
    int m_power[kPowerValues] = {};
    double m_lastTime = 0;
};
