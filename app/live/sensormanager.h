#pragma once

#include "kyccore.h"
#include "kypoint.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class DocumentController;
class SensorWindow;
class Tcpxml;

// The one way of every window to the sensor. It runs device sessions through
// its device core, carries their live data (and that of a replay) as four
// signals, guards the one sensor with a lock held by one document controller
// at a time, and serves the handheld transfer. Created on first use, never
// destroyed; lives on the GUI thread.
class SensorManager : public QObject
{
    Q_OBJECT
public:
    enum StopDeviceAsync : int
    {
        StopAndWait = 0, // busy until the SDK reports the end
        StopNoWait = 1,
    };
    enum IbiType : int
    {
        ResampledIbi = 0,
        RealIbi = 1,
    };

    // 30 pulse samples as (time in ms, value) pairs, the payload of ppgEvent.
    struct PulseBatch
    {
        static constexpr int kPairs = 30;
        static constexpr int kBytes = kPairs * 2 * 4;

        PulseBatch();
        // Stores one sample; returns 0 when it completed a batch (now in
        // `array`), else the number of samples waiting.
        int add(unsigned time, int value);
        void reset() { count = 0; }
        static KyPoint<int> getPointFromArray(int i, const QByteArray &batch);

        QByteArray array;
        qint32 pairs[kPairs * 2] = {};
        int count = 0;
    };

    // Releases the resampled beats one per interval, whatever bursts the
    // device delivers them in; a dry queue is polled with a growing back-off.
    struct EmulateSampledEvents
    {
        static constexpr long kFirstBackOffMs = 50;
        static constexpr long kBackOffStepMs = 25;

        void reset(bool start);

        QList<KyPoint<Merivo::ibi_t>> queue;
        QTimer timer;     // the periodic release
        QTimer pollTimer; // the single-shot poll of a dry queue
        KyPoint<Merivo::ibi_t> last;
        long backOff = kFirstBackOffMs;
        double interval = 500.0;
    };

    // The handheld's transfer steps. The device core takes them by default;
    // a handheld that answers as no real one can (a close that keeps
    // failing) stands in through setTransferSteps.
    class TransferSteps
    {
    public:
        virtual ~TransferSteps() = default;
        virtual int syncStart(Merivo::CCore::SyncStat::State step) = 0;
        virtual Merivo::CCore::SyncStat syncContinue() = 0;
        virtual std::vector<int> syncDevId() = 0;
        virtual int setDevId(char *id) = 0;
        virtual int close(int options) = 0;
    };

    static SensorManager *getInstance();

    // Device runs.
    void start(Merivo::ChallengeLevels level, int id);
    void doStopDevice(StopDeviceAsync mode);
    bool isRunning() const { return m_runStatus.load() != -1; }
    int runStatus() const { return m_runStatus.load(); }
    bool busy() const { return m_busy.load(); }
    int getSensorType() const { return m_sensorType.load(); }
    int ccoreSensorVersion() { return m_core.sensorVersion(); }
    KyCCore &core() { return m_core; }

    // The sensor lock. takeSensorLock checks and takes it in one step and is
    // what every starter uses; setSemaphoreDatabaseLock(nullptr) frees it.
    // Both belong to the GUI thread.
    bool takeSensorLock(DocumentController *holder);
    void setSemaphoreDatabaseLock(DocumentController *holder);
    DocumentController *getSemaphoreDatabaseLock() const { return m_lockHolder; }
    static void lockedMessage();

    // The window activated last; receives the information lines and TCP
    // commands.
    void setActiveWindow(SensorWindow *window) { m_activeWindow = window; }
    SensorWindow *activeWindow() const { return m_activeWindow; }
    // How the window of a lock holder is found; the document window installs
    // it. Without one, the active window serves when it belongs to the holder.
    void setWindowResolver(std::function<SensorWindow *(DocumentController *)> resolver);

    // The idle timer drives the TCP idle line: `idle`, for as long as
    // `target` lives; a null target disconnects it.
    void connectTimers(QObject *target, std::function<void()> idle = {});
    void startIdleTimer();
    void stopIdleTimer();
    bool idleTimerActive() const { return m_idleTimer->isActive(); }

    void ignoreError(Merivo::ErrorType code) { m_ignoredErrors.insert(code); }
    void clearErrors() { m_ignoredErrors.clear(); }
    const QSet<int> &ignoredErrors() const { return m_ignoredErrors; }

    // Pulse delivery of a run.
    void startPPG();
    void stopPPG();
    static double getSampleInterval() { return 3.91; }
    // A block of the SDK, ended by a 0 value, at time `t` in ms.
    void preparePPG(int *block, int t);

    // Entry points of the live path and of the replay threads (any thread).
    void signalIbiData(int interval, int artifact, int timeMs, IbiType type);
    void signalEcData(int level, int accumulated, float coherence, float heartRate,
                      const int *power, int powerCount, int timeMs);
    void signalPpg(const QByteArray &batch);
    void signalDone(int code);

    // Called by the device core on the SDK's threads.
    void coreStarted(int code, int sensorType);
    void coreDone(int code);

    EmulateSampledEvents &pacing() { return m_pacing; }

    // Handheld services.
    void syncKy2(bool deleteAfter);
    // Gives up the transfer under way at once: no further poll, the handheld
    // keeps its sessions and its clock. The device core's close, which waits
    // on a handheld that has stopped answering, runs beside the GUI thread;
    // every later use of the device core waits for it first.
    void stopSync();
    // True while the close of a transfer given up is still under way.
    bool closingAbandonedTransfer() const { return m_abandonedClosing.load(); }
    void awaitAbandonedClose();
    Merivo::CCore::SyncStat *getSyncKy2Data() { return &m_syncData; }
    int syncClose();
    // The transfer status as the handheld's steps answer it now.
    Merivo::CCore::SyncStat syncContinue();
    // Keeps the handheld's sessions at the close of a transfer that was
    // started with the delete flag.
    void keepStoredSessions() { m_deleteAfter = false; }
    bool deletesAtClose() const { return m_deleteAfter; }
    int ky2DevID(QString *idText);
    static bool isNewDevice(const QString &idText);
    void wipeKy2();
    void ky2SetDevId();
    QString deviceIdText() const { return m_deviceIdText; }
    // Spacing of the wipe's close attempts (4 s).
    void setWipeRetryInterval(std::chrono::milliseconds interval)
    {
        m_wipeRetryInterval = interval;
    }
    // Null restores the device core's own steps.
    void setTransferSteps(TransferSteps *steps);
    // A new handheld id: 16 bytes, each within 0x01 to 0xEF.
    static QByteArray makeDeviceId();

    static constexpr int kWipeRetries = 10;

signals:
    // Live data. The spectrum belongs to the emission: `power` holds
    // `powerCount` values (65 live, 32 replayed, 0 with a null pointer) that
    // stay valid until the receiver's slot returns.
    void scoreChanged(int level, int accumulated, float coherence, float heartRate, int *power,
                      int timeMs, int powerCount = 0);
    void ibiEvent(int interval, int artifact, int timeMs);
    void realIbiEvent(int interval, int, int timeMs);
    void ppgEvent(QByteArray batch, bool first);
    void queueUpIbiEvent(int interval, int artifact, int timeMs);
    // A score on its way to the GUI thread, its spectrum copied.
    void scoreQueued(int level, int accumulated, float coherence, float heartRate,
                     QVector<int> power, int timeMs);

    // The run, routed to the lock holder's window.
    void runStatusChanged(int id);
    void error(int code);
    void startSessionDone(int code);
    void stopDeviceDone(int code);
    void done(int code);

    // Handheld.
    void ky2SyncPct(int percent);
    void ky2SyncDone(int result);
    void wipeStatus(int phase, int result, int percent);
    void newDevIdResult(int result, QString idText);

public slots:
    void slotDone(int code);
    void slotClearInfoMsg();
    void slotTcpXmlMsg(int id, QString source);
    void slotKy2Continue();
    void slotWipeKy2part2();
    void slotKy2NewDevIdPart2(int result);

private slots:
    void slotQueuedIbiEvent(int interval, int artifact, int timeMs);
    void slotSampleTimerTimeout();
    void slotScoreQueued(int level, int accumulated, float coherence, float heartRate,
                         QVector<int> power, int timeMs);

private:
    SensorManager();
    ~SensorManager() override;

    bool onGuiThread() const;
    SensorWindow *windowOf(DocumentController *holder) const;
    void connectWindow(SensorWindow *window, bool on);
    // The end of a run as the SDK's close thread or a replay reports it.
    void endRun(int code);
    QString idTextOf(const std::vector<int> &bytes) const;
    void beginTransfer(int job);

    KyCCore m_core;
    EmulateSampledEvents m_pacing;
    PulseBatch m_pulseBatch;
    std::atomic<int> m_ppgCount{0};
    std::atomic<bool> m_enablePPG{false};
    std::atomic<bool> m_restartBatch{false};
    int m_previousBlockMs = 0;
    std::atomic<bool> m_batchEmitted{false};

    std::atomic<int> m_runStatus{-1};
    std::atomic<bool> m_busy{false};
    std::atomic<int> m_sensorType{Merivo::kSensorUnknown};
    DocumentController *m_lockHolder = nullptr;
    SensorWindow *m_lockWindow = nullptr;
    SensorWindow *m_activeWindow = nullptr;
    std::function<SensorWindow *(DocumentController *)> m_resolver;
    QTimer *m_idleTimer;
    QMetaObject::Connection m_idleConnection;
    // The run's connections to the window holding the sensor.
    QList<QMetaObject::Connection> m_windowConnections;
    Tcpxml *m_tcp = nullptr;
    QSet<int> m_ignoredErrors;

    // Handheld transfer, one job at a time.
    enum Job : int
    {
        WipeJob = 0,
        SyncJob = 1,
        ReadIdJob = 2,
        NewIdJob = 3,
    };
    int m_job = SyncJob;
    bool m_syncStopped = false;
    int m_step = 0;
    int m_result = Merivo::kSuccess;
    Merivo::CCore::SyncStat m_syncData;
    int m_lastPercent = 0;
    int m_retries = 0;
    bool m_deleteAfter = false;
    QString m_deviceIdText;
    std::chrono::milliseconds m_wipeRetryInterval{4000};
    QMetaObject::Connection m_newIdConnection;
    std::unique_ptr<TransferSteps> m_coreSteps;
    TransferSteps *m_steps = nullptr;
    // The close of a transfer given up; it uses the device core and the
    // steps, which it never outlives: both change or go only after a wait.
    std::thread m_abandonedClose;
    std::atomic<bool> m_abandonedClosing{false};
};
