#pragma once

#include "collector/datacollector.h"
#include "core/ccontrobarray.h"
#include "core/ccoreapi.h"
#include "os/osal.h"

#include <atomic>
#include <deque>

namespace CCoreSpace {

class CDataCollector;
class CDrvV913;
class CSumm;
class HandheldDriver;
class USBFunc;

// One device session of the function interface: it owns both device drivers,
// the table of open USB devices, the timers and data state of the live data
// path and the caller's callbacks.
class CCorePrivate : public CollectorSession
{
public:
    struct TimerContext
    {
        CCorePrivate *session;
        int id;
    };
    static constexpr int ppgTimerId = 20001;
    static constexpr int sysTimerId = 20002;

    explicit CCorePrivate(int flags);
    ~CCorePrivate() override;
    CCorePrivate(const CCorePrivate &) = delete;
    CCorePrivate &operator=(const CCorePrivate &) = delete;

    static OSal &GetOSal();

    void Initialize(int flags);
    void ExInitialize();

    // Function interface bodies; the exported functions check the handle.
    int startDevice();
    int startSession(int level);
    int stopDevice();
    int xio(int type, char *text);
    int getDeviceInfo(char *first, char *second);
    int setPpgSize(int size);

    // Asynchronous open and close.
    bool startOpenThread(int level, const CCoreCallbacks &callbacks);
    void close();

    // Live data path.
    int ReadData();
    void timerAction(int id);
    int reportNewScore(int level, int, int, float);
    void ReadDataFromDriver();
    void Filter(CContrObArray<float> *values, float *window);
    int StoreIBI(int ibi);
    void DrvInitSyncQueues();
    void DrvSyncQueuePop();
    int currentIbi() const { return m_currentIbi.load(); }
    int artifactState() const { return m_artifactState.load(); }
    int artifactCount();
    // A beat-interval value as stored (and smoothed) by StoreIBI.
    float storedIbi(int index);
    // Entries the history queues hold.
    int historyLength();

    // What the drivers and the collector read and write.
    OSDevice &deviceRecord() { return m_device; }
    USBFunc &usb() { return *m_usb; }
    CDrvV913 *sensorDriver() const { return m_sensor; }
    HandheldDriver *handheldDriver() const { return m_handheld; }
    CDataCollector *collector() const { return m_collector; }
    void setCollector(CDataCollector *collector) { m_collector = collector; }
    int mode() const { return m_mode.load(); }
    int deviceType() const { return m_deviceType.load(); }
    int flags() const { return m_flags; }
    int challengeLevel() const { return m_level; }
    bool isDeviceStarted() const { return m_deviceStarted.load(); }
    bool isSessionStarted() const { return m_sessionStarted.load(); }
    bool isClosing() const { return m_closing.load(); }
    bool hasThreadRecord();
    int lastError();
    int retryCount() const { return m_retryCount.load(); }
    int beatsAlways() const { return m_beatsAlways; }
    void *context() const { return m_context; }

    int lastPolledIbi() const { return m_lastPolledIbi.load(); }

    // What the data collector reads and writes, on the reading thread.
    uint32_t collectorStartTick() const override { return m_startTick.load(); }
    void setCollectorStartTick(uint32_t tick) override { m_startTick = tick; }
    int storedValueCount() const override { return m_storedCount.load(); }
    bool isPolledMode() const override { return m_mode.load() == CCoreModePolled; }
    void setPolledLastIbi(int ibi) override { m_lastPolledIbi = ibi; }
    int sessionTime() const override { return m_sessionTime.load(); }
    void setSessionTime(int ms) override { m_sessionTime = ms; }
    void newPpgBlock(int *samples) override { dispatchPpg(samples); }
    void newIbi(int ibi, int sessionTimeMs) override { dispatchIbi(ibi, sessionTimeMs); }

    // The callback dispatchers (read the pointer under the lock, call after).
    int dispatchIbi(int ibi, int time);
    int dispatchPpg(int *samples);
    int dispatchScore(int level, int accumulated, int time, float coherence);
    int dispatchError(int code);
    int *powerSpectrum();

private:
    struct Callbacks
    {
        CCoreScoreCallback score = nullptr;
        CCorePPGCallback ppg = nullptr;
        CCoreIBICallback ibi = nullptr;
        CCoreIBICallback resampled = nullptr;
        CCoreErrorCallback error = nullptr;
    };

    void resetLiveData();
    // StoreIBI's work under the data lock, in two steps around the artifact
    // callback: storeValue is true when the value is an artifact, and
    // completeValue then flags and counts it.
    bool storeValue(int ibi);
    void completeValue(bool artifact);
    void deleteTimers();
    void applyFlags(int flags);
    void retry();
    int startSessionAttempt(int level);
    void storeLastError(int code);
    void reportError(int code);
    Callbacks callbacks();
    void setCallbacks(const Callbacks &callbacks);
    void deleteSensorDriver();
    void deleteHandheldDriver();
    void runOpenThread();
    void runCloseThread();
    static void openThreadEntry(void *session);
    static void closeThreadEntry(void *session);

    // Devices.
    OSDevice m_device;
    USBFunc *m_usb;
    CDrvV913 *m_sensor = nullptr;
    HandheldDriver *m_handheld = nullptr;
    CDataCollector *m_collector = nullptr;

    // Configuration.
    int m_flags = 0;
    std::atomic<int> m_deviceType{0};
    int m_autoChoice = -1;
    bool m_noTimer = false;
    std::atomic<int> m_mode{CCoreModePolled};
    int m_level = 1;
    int m_beatsAlways = 0;
    bool m_recordedFlag = false;

    // State.
    std::atomic<bool> m_deviceStarted{false};
    std::atomic<bool> m_sessionStarted{false};
    std::atomic<bool> m_closing{false};
    int m_driverlessCounter = 0;

    // Threads, guarded by the session lock.
    OSal::Thread *m_thread = nullptr;
    CCoreAsyncCallback m_async = nullptr;
    void *m_context = nullptr;

    // Callbacks and the last error, guarded by the session lock.
    Callbacks m_callbacks;
    int m_lastError = 1;
    OSal::LockableObject m_lock;

    // Timers.
    TIMER_QUEUE_COLLECTION *m_timerQueue = nullptr;
    TIMER_QUEUE_COLLECTION *m_ppgTimer = nullptr;
    TIMER_QUEUE_COLLECTION *m_sysTimer = nullptr;
    TimerContext m_ppgContext;
    TimerContext m_sysContext;
    unsigned int m_tickValues[2] = {0, 0};

    // Live data state. Both timer threads, the session's start and stop and
    // the handheld's score dispatcher reach it; the data lock guards what is
    // not atomic. It nests, so that a timer's work can hold it across the
    // steps that each take it on their own; no callback runs under it.
    OSal::Mutex *m_dataLock;
    std::atomic<unsigned int> m_startTick{0};
    std::atomic<int> m_sessionTime{0};
    std::atomic<int> m_currentIbi{-1};
    int m_lastValidIbi = 1000;
    std::atomic<int> m_lastPolledIbi{0};
    std::atomic<int> m_storedCount{0};
    float m_heartRates[5] = {0, 0, 0, 0, 0};
    int m_heartRateIndex = 0;
    bool m_heartRatesFull = false;
    float m_averageHeartRate = 72.0f;
    std::atomic<int> m_artifactState{-1};
    int m_goodCount = 0;
    int m_artifactCount = 0;
    std::atomic<int> m_retryCount{0};
    int m_handheldLevel = 0;
    float m_handheldAccumulated = 0;
    float m_handheldCoherence = 0;
    int m_spectrum[64] = {};
    int m_polledCount = 0;
    int m_timerTime = 0;
    CContrObArray<float> m_ppg{"faPPG"};
    CContrObArray<int> m_ibiArray{"faIBIArr"};
    CContrObArray<float> m_ibi{"faIBI"};
    CContrObArray<float> m_heartRate{"faHRT"};
    CContrObArray<float> m_trg{"faTRG"};
    CContrObArray<float> m_spectrumIbi{"faSpectrumIBI"};
    CContrObArray<unsigned char> m_artifactFlags{"artifactFlags"};
    CContrObArray<float> m_median{"median"};
    float m_medianWindow[3] = {0, 0, 0};
    CSumm *m_summ;
    std::deque<int> m_timeQueue;
    std::deque<int> m_ibiQueue;
    std::deque<int> m_artifactQueue;
    std::deque<float> m_heartRateQueue;
    int m_lastTime = 0;
    int m_lastIbi = 0;
    int m_lastArtifact = 0;
    float m_lastHeartRate = 0;
};

// Joins the close threads of sessions that have ended.
void reapFinishedSessionThreads();

} // namespace CCoreSpace
