/*
 * Runs one biofeedback session on a sensor, a handheld or no device at all: opens it with retries
 * on its own thread, collects beats, and closes it on another thread. Sensor samples and beats are
 * read on a fast timer; a slower one passes a beat to StoreIBI and extends the history queues. The
 * dispatch methods hand results to the receiver's callbacks. m_lock guards the callbacks, last
 * error and thread record, while the nesting m_dataLock guards the live arrays and queues. After
 * startOpenThread a session must end through close, which joins the opener and lets the close
 * thread destroy the object.
 */
#include "core/ccoreprivate.h"

#include "collector/csumm.h"
#include "collector/datacollector.h"
#include "drivers/cdrvv913.h"
#include "drivers/handhelddriver.h"
#include "usb/usbfunc.h"

#include <algorithm>
#include <cstdio>

namespace CCoreSpace {

namespace {

constexpr int sdkBuild = 2125;
constexpr int retryPauseMs = 250;
constexpr int automaticTries = 10;
constexpr int namedTries = 5;
constexpr int sessionAttempts = 5;
constexpr int deviceInfoTries = 5;
// About nine sample polls fall into one system tick: 500 / 55 is a little over 9.
constexpr int ppgPeriodMs = 55;
constexpr int sysPeriodMs = 500;

// A fresh semaphore nobody posts: a plain delay.
void pause(unsigned int ms)
{
    OSal::Semaphore *delay = OSal::Semaphore::Create();
    delay->Pend(ms);
    delete delay;
}

// A close thread destroys its own session and so cannot be joined by it; it
// hands its record here and marks it finished as its last act. Finished
// records are joined by the next open or close and at program end, so
// repeated sessions leave no thread behind.
class ThreadReaper
{
public:
    // Node of a singly linked list. The flag is atomic because the close thread sets it without
    // the list lock while reap may be reading it.
    struct Entry
    {
        OSal::Thread *record;
        std::atomic<bool> finished{false};
        Entry *next;
    };

    // Built on first use, which the language makes safe when several threads arrive together. A
    // program that closes no session through a thread and reaps nothing never creates it.
    static ThreadReaper &instance()
    {
        static ThreadReaper reaper;
        return reaper;
    }

    ~ThreadReaper() { reap(true); }

    // Called by the close thread itself while it still holds its session's lock, so the locking
    // order is session first, reaper second. reap takes no session lock, which keeps that order
    // free of cycles.
    Entry *adopt(OSal::Thread *record)
    {
        auto *entry = new Entry{record, {false}, nullptr};
        OSLocker guard(m_lock.mutex());
        entry->next = m_entries;
        m_entries = entry;
        return entry;
    }

    // With `all` set, as at program end, unfinished threads are taken too and the join waits for
    // them.
    void reap(bool all = false)
    {
        Entry *done = nullptr;
        {
            OSLocker guard(m_lock.mutex());
            // `link` points at the pointer that leads to the current entry, so the head and inner
            // entries are unlinked alike. After an unlink it stays put, because it already leads
            // to the next entry.
            for (Entry **link = &m_entries; *link;) {
                Entry *entry = *link;
                if (all || entry->finished.load()) {
                    *link = entry->next;
                    entry->next = done;
                    done = entry;
                } else {
                    link = &entry->next;
                }
            }
        }
        // The joins run outside the list lock, so a close thread can still enter adopt while
        // another one is waited for.
        while (done) {
            Entry *next = done->next;
            // The join must precede the delete: a thread still running writes `finished` into this
            // entry as its last step.
            OSal::OSJoinAndCloseThread(done->record);
            delete done;
            done = next;
        }
    }

private:
    ThreadReaper()
    {
        if (!m_lock.init())
            throw "Error initializing LockableObject";
    }

    OSal::LockableObject m_lock;
    Entry *m_entries = nullptr;
};

} // namespace

void reapFinishedSessionThreads()
{
    ThreadReaper::instance().reap();
}

// m_dataLock has to be a nesting mutex: timerAction holds it while calling ReadDataFromDriver,
// Filter and DrvSyncQueuePop, which take it again on the same thread.
CCorePrivate::CCorePrivate(int flags)
    : m_usb(new USBFunc)
    , m_ppgContext{this, ppgTimerId}
    , m_sysContext{this, sysTimerId}
    , m_dataLock(nullptr)
    , m_summ(new CSumm(32, CSumm::MinimumThirty))
{
    try {
        m_dataLock = OSal::Mutex::CreateNesting();
    } catch (const char *) {
        m_dataLock = nullptr;
    }
    // A constructor that throws gets no destructor call, so what was allocated so far is freed
    // here. Deleting a null m_dataLock does nothing.
    if (!m_lock.init() || !m_dataLock) {
        delete m_dataLock;
        delete m_summ;
        delete m_usb;
        throw "Error initializing LockableObject";
    }
    Initialize(flags);
}

CCorePrivate::~CCorePrivate()
{
    // The timers go first, inside ExInitialize, because their action uses the sensor driver,
    // m_summ and the data lock deleted below.
    ExInitialize();
    deleteSensorDriver();
    deleteHandheldDriver();
    delete m_summ;
    delete m_usb;
    delete m_dataLock;
}

OSal &CCorePrivate::GetOSal()
{
    return OSal::Instance();
}

// Initialisation ------------------------------------------------------------

void CCorePrivate::resetLiveData()
{
    // A start that failed half-way may have left timers running; they go
    // before the state they work on is reset.
    deleteTimers();
    storeLastError(1);
    OSLocker data(m_dataLock);
    m_startTick = 0;
    m_sessionTime = 0;
    m_storedCount = 0;
    m_polledCount = 0;
    m_timerTime = 0;
    m_currentIbi = -1;
    // Stands in for a reading below 1 that arrives before any valid one.
    m_lastValidIbi = 1000;
    m_averageHeartRate = 72.0f;
    for (float &rate : m_heartRates)
        rate = 0;
    m_heartRateIndex = 0;
    m_heartRatesFull = false;
    m_artifactState = -1;
    m_goodCount = 0;
    m_artifactCount = 0;
    m_handheldLevel = 0;
    m_handheldAccumulated = 0;
    m_handheldCoherence = 0;
    m_ppg.resize(64);
    m_median.resize(64);
    m_spectrumIbi.resize(64);
    m_ibiArray.clear();
    m_ibi.clear();
    m_heartRate.clear();
    m_trg.clear();
    m_artifactFlags.clear();
    m_artifactFlags.reserve(2400);
}

// Turns the flag word into device type, mode and options. The options m_beatsAlways,
// m_recordedFlag and m_noTimer are only switched on here, so they survive a later call whose flags
// lack them, as retry makes.
void CCorePrivate::applyFlags(int flags)
{
    m_flags = flags;
    if (flags & CCoreFlagBeatsAlways)
        m_beatsAlways = 1;
    if (flags & CCoreFlagRecorded)
        m_recordedFlag = true;
    int type = flags & 0xFF;
    // The automatic choice begins with the handheld; m_autoChoice at 0 later tells runOpenThread
    // to alternate between the device types.
    if (type == CCoreDeviceAutomatic) {
        m_autoChoice = 0;
        type = CCoreDeviceHandheld;
    }
    // An explicit mode wins, callback before polled when both bits are set. Without either, the
    // handheld gets callback mode and the other types polled mode.
    if (flags & CCoreFlagCallbackMode)
        m_mode = CCoreModeCallback;
    else if (flags & CCoreFlagPolledMode)
        m_mode = CCoreModePolled;
    else
        m_mode = type == CCoreDeviceHandheld ? CCoreModeCallback : CCoreModePolled;
    if (type == CCoreDeviceDriverlessNoTimer) {
        type = CCoreDeviceDriverless;
        m_noTimer = true;
    }
    m_deviceType = type;
    if (type != CCoreDeviceSensor && type != CCoreDeviceHandheld && type != CCoreDeviceDriverless)
        std::printf("Error CCore initializing\n");
}

void CCorePrivate::Initialize(int flags)
{
    resetLiveData();
    if (!m_handheld)
        m_handheld = createHandheldDriver(this);
    if (!m_sensor)
        m_sensor = new CDrvV913(this);
    applyFlags(flags);
    if (m_deviceType == CCoreDeviceHandheld && m_handheld)
        m_handheld->CCinit(m_deviceType);
}

// The two timer handles are just cleared once their queue is deleted. Callers do this before
// taking the data lock, since a tick in progress needs that lock itself.
void CCorePrivate::deleteTimers()
{
    OSal::DeleteTimerQueue(m_timerQueue);
    m_timerQueue = nullptr;
    m_ppgTimer = nullptr;
    m_sysTimer = nullptr;
    m_tickValues[0] = m_tickValues[1] = 0;
}

void CCorePrivate::ExInitialize()
{
    deleteTimers();
    {
        OSLocker data(m_dataLock);
        m_ppg.clear();
        m_ibiArray.clear();
        m_ibi.clear();
        m_heartRate.clear();
        m_trg.clear();
        m_spectrumIbi.clear();
        m_median.clear();
        m_artifactFlags.clear();
        m_handheldLevel = 0;
        m_handheldAccumulated = 0;
        m_handheldCoherence = 0;
        m_sessionTime = 0;
        m_storedCount = 0;
        m_polledCount = 0;
    }
    // The handheld driver is gone after this, so stopDevice disables and stops it first, and
    // Initialize creates a new one for the next try.
    deleteHandheldDriver();
    storeLastError(1);
}

void CCorePrivate::deleteSensorDriver()
{
    delete m_sensor;
    m_sensor = nullptr;
}

void CCorePrivate::deleteHandheldDriver()
{
    delete m_handheld;
    m_handheld = nullptr;
}

// Lock-guarded state -------------------------------------------------------

bool CCorePrivate::hasThreadRecord()
{
    OSLocker guard(m_lock.mutex());
    return m_thread != nullptr;
}

int CCorePrivate::lastError()
{
    OSLocker guard(m_lock.mutex());
    return m_lastError;
}

void CCorePrivate::storeLastError(int code)
{
    OSLocker guard(m_lock.mutex());
    m_lastError = code;
}

CCorePrivate::Callbacks CCorePrivate::callbacks()
{
    // Returns a copy, so a caller can invoke a handler after the lock is released; a handler that
    // calls back into the session then doesn't meet a held lock.
    OSLocker guard(m_lock.mutex());
    return m_callbacks;
}

void CCorePrivate::setCallbacks(const Callbacks &callbacks)
{
    OSLocker guard(m_lock.mutex());
    m_callbacks = callbacks;
}

// The code is stored in any case, but the receiver hears of it only once a session has started.
// Failures while opening therefore stay silent until the async result.
void CCorePrivate::reportError(int code)
{
    storeLastError(code);
    if (!m_sessionStarted.load())
        return;
    const CCoreErrorCallback error = callbacks().error;
    if (error)
        error(this, code);
}

// Device start and stop ----------------------------------------------------

int CCorePrivate::startDevice()
{
    // Results here and in startSessionAttempt: 1 is success, 101 an unknown type or absent driver,
    // 102 a device that did not start, 103 no timer queue, 104 no timer, 105 a failed resume and
    // 106 a failed pause.
    switch (m_deviceType.load()) {
    case CCoreDeviceDriverless:
        m_driverlessCounter = 0;
        m_deviceStarted = true;
        return 1;
    case CCoreDeviceHandheld: {
        if (!m_handheld || !m_handheld->EnableDriver(nullptr))
            return 102;
        if (m_handheld->StartDevice() != 1)
            return 102;
        const Callbacks set = callbacks();
        // The handheld driver gets the receiver's functions once, at device start. setCallbacks
        // does not pass later changes on to it.
        m_handheld->SetCallbacksModern(set.score, set.ppg, set.ibi, set.error, set.resampled);
        m_deviceStarted = true;
        return 1;
    }
    case CCoreDeviceSensor: {
        DrvInitSyncQueues();
        // Stopping a handheld also deletes the sensor driver, so it may have to be created again
        // here.
        if (!m_sensor)
            Initialize(m_flags);
        const int result = m_sensor->EnableDriver(nullptr) ? 1 : 102;
        if (result != 1) {
            reportError(result);
            return result;
        }
        m_deviceStarted = true;
        return 1;
    }
    default:
        return 101;
    }
}

// One try at starting data flow on a device that startDevice has already opened. The history
// queues are emptied first in each supported case, so no earlier session's values are mixed in.
int CCorePrivate::startSessionAttempt(int level)
{
    const int type = m_deviceType.load();
    if (type == CCoreDeviceDriverless) {
        DrvInitSyncQueues();
        m_driverlessCounter = 0;
        deleteTimers();
        m_timerQueue = OSal::CreateTimerQueue();
        if (!m_timerQueue)
            return 103;
        // Without the timer the session still counts as started; no system tick then stores beats.
        if (!m_noTimer &&
            !OSal::CreateTimerQueueTimer(&m_sysTimer, m_timerQueue, &CCoreTimerAction,
                                         &m_sysContext, 0, sysPeriodMs, 0, "SYS_TICK"))
            return 104;
        m_sessionStarted = true;
        return 1;
    }
    if (type != CCoreDeviceSensor && type != CCoreDeviceHandheld)
        return 101;
    DrvInitSyncQueues();
    m_level = level;
    CDrv *driver =
        type == CCoreDeviceSensor ? static_cast<CDrv *>(m_sensor) : static_cast<CDrv *>(m_handheld);
    if (!driver)
        return 101;
    if (!driver->PauseDriver())
        return 106;
    if (!driver->ResumeDriver())
        return 105;
    if (type == CCoreDeviceSensor) {
        const int result = ReadData();
        if (result != 1)
            return result;
    } else {
        const int result = m_handheld->StartSession(level);
        if (result != 1) {
            // A failed start leaves the resumed driver paused again, except during a close, where
            // stopDevice takes over.
            if (!m_closing.load())
                m_handheld->PauseDriver();
            return result;
        }
    }
    m_sessionStarted = true;
    return 1;
}

int CCorePrivate::startSession(int level)
{
    // While a thread record exists, runOpenThread does the repeating, so one attempt is made here;
    // otherwise 5 by 10 attempts could multiply. A direct call makes up to five, with four retries
    // and thus 4 x 250 ms = 1 s of pauses.
    const int attempts = hasThreadRecord() ? 1 : sessionAttempts;
    int result = 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0)
            retry();
        result = startSessionAttempt(level);
        if (result == 1)
            return 1;
        reportError(result);
    }
    return result;
}

// Does nothing unless startDevice succeeded, so repeated calls after a failed try are harmless.
int CCorePrivate::stopDevice()
{
    if (!m_deviceStarted.load())
        return 0;
    switch (m_deviceType.load()) {
    case CCoreDeviceDriverless:
        ExInitialize();
        break;
    case CCoreDeviceHandheld:
        if (m_handheld) {
            m_handheld->DisableDriver();
            m_handheld->StopDevice();
        }
        ExInitialize();
        deleteSensorDriver();
        break;
    case CCoreDeviceSensor:
        // The live data is cleared only when the sensor has both paused and been disabled; the two
        // started flags below are cleared either way.
        if (m_sensor && m_sensor->PauseDriver() && m_sensor->DisableDriver())
            ExInitialize();
        break;
    default:
        break;
    }
    m_deviceStarted = false;
    m_sessionStarted = false;
    return 0;
}

// Resets the session for another try while keeping what the caller chose. The callbacks are empty
// during the reset and the pause, so the dispatchers reach no handler in that time.
void CCorePrivate::retry()
{
    ++m_retryCount;
    const int mode = m_mode.load();
    const bool recorded = m_recordedFlag;
    const int level = m_level;
    const Callbacks kept = callbacks();
    setCallbacks(Callbacks());
    // The concrete current type is passed, not the automatic one: applyFlags would turn that back
    // into the handheld and undo a switch made by runOpenThread.
    Initialize(m_deviceType.load() | (m_flags & CCoreFlagModeBits));
    pause(retryPauseMs);
    m_level = level;
    setCallbacks(kept);
    // applyFlags has just recomputed the mode from the flag bits, which may differ from the mode
    // in force before.
    m_mode = mode;
    m_recordedFlag = recorded;
}

// Open and close threads ---------------------------------------------------

bool CCorePrivate::startOpenThread(int level, const CCoreCallbacks &set)
{
    Callbacks kept;
    kept.score = set.score;
    kept.ppg = set.ppg;
    kept.ibi = set.ibi;
    kept.resampled = set.resampled;
    kept.error = set.error;
    setCallbacks(kept);
    // The level and callbacks must be in place before the thread exists, since it reads them at
    // once.
    m_level = level;
    // Held across the creation: the new thread asks hasThreadRecord under this lock, so it cannot
    // look before m_thread is set.
    OSLocker guard(m_lock.mutex());
    m_async = set.async;
    m_context = set.context;
    m_thread = OSal::OSCreateThread(&CCorePrivate::openThreadEntry, this, "CCoreOpenAsync");
    return m_thread != nullptr;
}

void CCorePrivate::openThreadEntry(void *session)
{
    static_cast<CCorePrivate *>(session)->runOpenThread();
}

void CCorePrivate::runOpenThread()
{
    // When close comes before the thread gets going, the open reports no result; the receiver
    // hears only of the close.
    if (m_closing.load())
        return;
    const int tries = m_autoChoice == 0 ? automaticTries : namedTries;
    int result = 102;
    for (int attempt = 0; attempt < tries && !m_closing.load(); ++attempt) {
        result = startDevice();
        if (result == 1)
            result = startSession(m_level);
        if (result == 1)
            break;
        stopDevice();
        // Tries alternate handheld, sensor, handheld and so on, with the mode that fits each. This
        // must precede retry, which initialises for the type it finds. Ten failures cost 10 x 250
        // ms = 2.5 s in pauses.
        if (m_autoChoice == 0) {
            const bool handheld = m_deviceType.load() == CCoreDeviceHandheld;
            m_deviceType = handheld ? CCoreDeviceSensor : CCoreDeviceHandheld;
            m_mode = handheld ? CCoreModePolled : CCoreModeCallback;
        }
        if (!m_closing.load())
            retry();
    }
    if (result != 1)
        stopDevice();
    CCoreAsyncCallback async;
    {
        OSLocker guard(m_lock.mutex());
        async = m_async;
    }
    if (async) {
        // The outcome lives on this thread's stack, so the pointer is valid only during the call.
        // The lock is already released, as the handler may call into the session.
        CCoreAsync outcome{this, m_deviceType.load(), result, m_context};
        async(&outcome);
    }
}

void CCorePrivate::close()
{
    // Set before the join, so that the open thread gives up after its current try instead of using
    // up the rest.
    m_closing = true;
    OSal::Thread *previous;
    {
        OSLocker guard(m_lock.mutex());
        previous = m_thread;
    }
    // With no open thread there is nothing to wait for: the session is destroyed on the caller's
    // thread and no async result is sent. In both cases the caller must not use the session after
    // close.
    if (!previous) {
        delete this;
        return;
    }
    // The open thread takes the session lock while it runs, so it is joined
    // without holding that lock. Its record stays until it has ended: while
    // the record is there, a start on that thread makes a single attempt.
    OSal::OSJoinAndCloseThread(previous);
    // The close thread takes this lock before reading m_thread, so it waits until its own record
    // has been stored.
    OSLocker guard(m_lock.mutex());
    m_thread = OSal::OSCreateThread(&CCorePrivate::closeThreadEntry, this, "CCoreClose");
}

void CCorePrivate::closeThreadEntry(void *session)
{
    static_cast<CCorePrivate *>(session)->runCloseThread();
}

void CCorePrivate::runCloseThread()
{
    // The entry belongs to the reaper, not to the session, so it can still be written after the
    // session is deleted.
    ThreadReaper::Entry *own;
    {
        OSLocker guard(m_lock.mutex());
        own = ThreadReaper::instance().adopt(m_thread);
        m_thread = nullptr;
    }
    stopDevice();
    const int type = m_deviceType.load();
    CCoreAsyncCallback async;
    void *context;
    {
        OSLocker guard(m_lock.mutex());
        // Copied to locals because the members vanish with the delete below.
        async = m_async;
        context = m_context;
    }
    delete this;
    if (async) {
        // The session pointer is null because the object no longer exists; the receiver recognises
        // the session by its context.
        CCoreAsync outcome{nullptr, type, 1, context};
        async(&outcome);
    }
    own->finished = true;
}

// Commands -----------------------------------------------------------------

int CCorePrivate::xio(int type, char *text)
{
    // These three queries are answered from the session's own state, so they work before a device
    // has started. Other types go to the driver and give 108 until then.
    switch (type) {
    case 12:
        return sdkBuild;
    case 13:
        return hasThreadRecord() ? 1 : 0;
    case 14:
        return m_mode.load();
    default:
        break;
    }
    if (!m_deviceStarted.load())
        return 108;
    switch (m_deviceType.load()) {
    case CCoreDeviceSensor:
    case CCoreDeviceDriverless:
        return m_sensor ? m_sensor->Xio(type, text) : 108;
    case CCoreDeviceHandheld:
        return m_handheld ? m_handheld->Xio(type, text) : 108;
    default:
        return 101;
    }
}

// Repeats only for a handheld, replacing the driver and restarting the device before each new try.
// Each repeat pauses here and again in retry, so four repeats take at least 4 x 500 ms = 2 s.
int CCorePrivate::getDeviceInfo(char *first, char *second)
{
    int result = 108;
    for (int attempt = 0; attempt < deviceInfoTries; ++attempt) {
        if (attempt > 0) {
            if (m_deviceType.load() != CCoreDeviceHandheld || result == 1)
                break;
            pause(retryPauseMs);
            deleteHandheldDriver();
            m_handheld = createHandheldDriver(this);
            retry();
            if (m_deviceType.load() == CCoreDeviceHandheld)
                startDevice();
        }
        if (!m_deviceStarted.load() || m_deviceType.load() != CCoreDeviceHandheld || !m_handheld)
            result = 108;
        else
            result = m_handheld->getDeviceInfo(first, second);
    }
    return result;
}

int CCorePrivate::setPpgSize(int size)
{
    if (!m_collector)
        return 0;
    return m_collector->setBlockSize(size);
}

// History queues -----------------------------------------------------------

void CCorePrivate::DrvInitSyncQueues()
{
    OSLocker data(m_dataLock);
    m_timeQueue.clear();
    m_ibiQueue.clear();
    m_artifactQueue.clear();
    m_heartRateQueue.clear();
    m_timerTime = 0;
    m_lastTime = 0;
    m_lastIbi = 0;
    m_lastArtifact = 0;
    m_lastHeartRate = 0;
}

// Moves the oldest history entry into the m_last fields. A queue that is empty gives 0 for its
// field, and an empty artifact queue also resets the artifact state.
void CCorePrivate::DrvSyncQueuePop()
{
    OSLocker data(m_dataLock);
    auto take = [](auto &queue, auto &last) {
        if (queue.empty()) {
            last = 0;
            return false;
        }
        last = queue.front();
        queue.pop_front();
        return true;
    };
    take(m_timeQueue, m_lastTime);
    take(m_ibiQueue, m_lastIbi);
    if (!take(m_artifactQueue, m_lastArtifact))
        m_artifactState = 0;
    take(m_heartRateQueue, m_lastHeartRate);
}

} // namespace CCoreSpace

namespace CCoreSpace {

// Live data path -----------------------------------------------------------

int CCorePrivate::ReadData()
{
    // A session started again replaces its timers instead of adding more.
    deleteTimers();
    m_timerQueue = OSal::CreateTimerQueue();
    if (!m_timerQueue)
        return 103;
    if (!OSal::CreateTimerQueueTimer(&m_ppgTimer, m_timerQueue, &CCoreTimerAction, &m_ppgContext, 0,
                                     ppgPeriodMs, 0, "PPG_TICK"))
        return 104;
    if (!OSal::CreateTimerQueueTimer(&m_sysTimer, m_timerQueue, &CCoreTimerAction, &m_sysContext, 0,
                                     sysPeriodMs, 0, "SYS_TICK"))
        return 104;
    return 1;
}

void CCorePrivate::timerAction(int id)
{
    if (id == ppgTimerId) {
        OSLocker data(m_dataLock);
        ReadDataFromDriver();
        // Runs under the same lock as the read, so nobody holding the data lock sees samples that
        // are read but not yet filtered.
        Filter(&m_ppg, m_medianWindow);
        if (m_sensor)
            m_currentIbi = m_sensor->GetIBI();
        return;
    }
    if (id != sysTimerId)
        return;
    // The value is taken and the beat list emptied in one step: a value the
    // poll appends meanwhile waits for the next tick instead of being lost
    // or read half-written.
    int value = 0;
    int stored = -1;
    {
        OSLocker data(m_dataLock);
        const unsigned int tick = OSal::GetTickCount();
        m_tickValues[0] = m_tickValues[1] = tick;
        if (m_deviceType.load() == CCoreDeviceDriverless && m_lastPolledIbi.load() != 0) {
            stored = m_lastPolledIbi.load();
        } else if (!m_ibiArray.empty()) {
            // Only the first beat gathered since the last tick is used; the clear below drops the
            // others.
            value = m_ibiArray[0];
            stored = value;
        }
        m_ibiArray.clear();
        m_ibiArray.reserve(10);
    }
    // Called without the data lock because StoreIBI may invoke the receiver's error handler.
    if (stored != -1)
        StoreIBI(stored);
    OSLocker data(m_dataLock);
    // History starts once eight values are stored, and its clock counts from there: the first
    // entry is at 500 ms.
    if (m_storedCount.load() < 8)
        return;
    m_timerTime += sysPeriodMs;
    m_timeQueue.push_back(m_timerTime);
    m_ibiQueue.push_back(value);
    m_artifactQueue.push_back(m_artifactState.load());
    m_heartRateQueue.push_back(60000.0f / float(value));
    // The oldest entry goes as soon as there are 1025, so 1024 remain, which at 500 ms each is 512
    // s of history.
    if (m_timeQueue.size() == 1025)
        DrvSyncQueuePop();
}

void CCorePrivate::ReadDataFromDriver()
{
    if (!m_sensor)
        return;
    if (!m_sensor->isDeviceOpen() || !m_sensor->isRunning()) {
        m_artifactState = -2;
        return;
    }
    OSLocker data(m_dataLock);
    const int available = m_sensor->GetDataAvailable();
    // Limited to the buffer's size, because Filter uses this count to index both m_ppg and
    // m_median.
    m_polledCount = available < m_ppg.size() ? available : m_ppg.size();
    for (int j = 0; j < m_polledCount; ++j)
        m_ppg[j] = -1.0f;
    const int beats = m_sensor->channel(1)->snapshotCount();
    for (int j = 0; j < beats; ++j) {
        int v = m_sensor->GetIBIValue(j);
        // A reading below 1 is replaced by the last valid one: 820, 0, 810 becomes 820, 820, 810.
        if (v < 1)
            v = m_lastValidIbi;
        else
            m_lastValidIbi = v;
        // A beat reaches the list only when Tick reports a result, so there can be fewer entries
        // than readings.
        if (m_summ->Tick(float(v)))
            m_ibiArray.append(int(m_summ->lastResult()));
    }
}

void CCorePrivate::Filter(CContrObArray<float> *values, float *window)
{
    OSLocker data(m_dataLock);
    for (int j = 0; j < m_polledCount; ++j) {
        // The window is kept by the caller between calls, so the median runs on across poll
        // boundaries. The output lags one sample behind the input.
        window[0] = window[1];
        window[1] = window[2];
        window[2] = values->empty() ? 0.0f : (j < values->size() ? (*values)[j] : (*values)[0]);
        const float a = window[0];
        const float b = window[1];
        const float c = window[2];
        // Median of three without sorting: for 5, 9, 6 the pair gives min 5 and max 9, min(9, 6)
        // is 6, and max(5, 6) is 6, so the spike of 9 disappears.
        const float median = std::max(std::min(a, b), std::min(std::max(a, b), c));
        m_median[j] = median;
    }
    for (int j = 0; j < m_polledCount; ++j)
        (*values)[j] = m_median[j];
}

int CCorePrivate::StoreIBI(int ibi)
{
    if (ibi == -1)
        return 0;
    bool artifact = false;
    {
        OSLocker data(m_dataLock);
        artifact = storeValue(ibi);
    }
    // The receiver learns of an artifact as soon as it is counted, before
    // the value is complete; outside the data lock, as the callback may call
    // back into the session.
    if (artifact) {
        const CCoreErrorCallback error = callbacks().error;
        if (error)
            error(this, 107);
    }
    OSLocker data(m_dataLock);
    completeValue(artifact);
    return 1;
}

// First half of storing a value, run under the data lock. For an artifact the flag is left to
// completeValue, so m_ibi is one longer than m_artifactFlags while the receiver is told.
bool CCorePrivate::storeValue(int ibi)
{
    m_currentIbi = ibi;
    m_ibi.append(float(ibi));
    // Integer division, so 850 ms gives 70 beats per minute. Values under 8, including 0, count as
    // rate 0, which also avoids dividing by zero.
    const int rate = ibi >= 8 ? 60000 / ibi : 0;
    m_heartRates[m_heartRateIndex] = float(rate);
    if (++m_heartRateIndex == 5) {
        m_heartRateIndex = 0;
        m_heartRatesFull = true;
    }
    // Until five rates have come in, the average is simply the newest rate; afterwards it is the
    // mean of the last five.
    if (m_heartRatesFull) {
        float sum = 0;
        for (float r : m_heartRates)
            sum += r;
        m_averageHeartRate = sum / 5.0f;
    } else {
        m_averageHeartRate = float(rate);
    }
    m_heartRate.append(m_averageHeartRate);
    // -1 means not judged, 0 an accepted value and 1 an artifact; ReadDataFromDriver uses -2 when
    // the sensor is not open or not running.
    m_artifactState = -1;
    bool artifact = false;
    // The first 40 values are accepted without a range check. After that 315 to 1714 ms passes,
    // roughly 190 down to 35 beats per minute.
    if (m_storedCount.load() < 40) {
        m_artifactFlags.append(0);
    } else if (ibi >= 315 && ibi <= 1714) {
        m_artifactState = 0;
        m_goodCount = 0;
        const int current = m_ibi.size() - 1;
        // This value has no flag yet, so the search starts at the previous one and walks back over
        // the run of artifacts to the last accepted value.
        int good = m_artifactFlags.size() - 1;
        while (good >= 0 && m_artifactFlags[good] != 0)
            --good;
        if (good >= 0 && good < m_artifactFlags.size() - 1) {
            const float from = m_ibi[good];
            const float step = (float(ibi) - from) / float(current - good);
            // The artifacts in between are replaced by a straight line. With 800 accepted, two
            // artifacts and then 860, the step is 60 / 3 = 20 and they become 820 and 840. Their
            // flags stay 1.
            for (int k = good + 1; k < current; ++k)
                m_ibi[k] = from + step * float(k - good);
        }
        m_artifactFlags.append(0);
    } else {
        m_artifactState = 1;
        ++m_artifactCount;
        artifact = true;
    }
    return artifact;
}

// Second half of storing: the count rises last, after the flag and m_trg entry are in place, so
// the thresholds of 8 and 40 count complete values.
void CCorePrivate::completeValue(bool artifact)
{
    if (artifact) {
        m_artifactFlags.append(1);
        ++m_goodCount;
    }
    m_trg.append(m_handheldAccumulated);
    ++m_storedCount;
}

int CCorePrivate::artifactCount()
{
    OSLocker data(m_dataLock);
    return m_artifactCount;
}

float CCorePrivate::storedIbi(int index)
{
    OSLocker data(m_dataLock);
    return m_ibi[index];
}

int CCorePrivate::historyLength()
{
    OSLocker data(m_dataLock);
    return int(m_timeQueue.size());
}

int CCorePrivate::reportNewScore(int level, int, int, float)
{
    if (!m_sensor)
        return 0;
    // Level 1 gives 170, level 2 gives 85 and other levels 0; the other two colour parts stay
    // fixed.
    const unsigned char red = level == 1 ? 170 : level == 2 ? 85 : 0;
    return m_sensor->SetStatusLight(red, 200, 0) ? 1 : 0;
}

// Dispatchers --------------------------------------------------------------

int CCorePrivate::dispatchIbi(int ibi, int time)
{
    // In callback mode beats are held back unless the beats-always option is set.
    if (!m_beatsAlways && m_mode.load() != CCoreModePolled)
        return 0;
    const CCoreIBICallback beat = callbacks().ibi;
    if (!beat)
        return 0;
    return beat(this, ibi, time, unsigned(CCoreIsArtifact(ibi)));
}

int CCorePrivate::dispatchPpg(int *samples)
{
    const CCorePPGCallback ppg = callbacks().ppg;
    if (!ppg || m_storedCount.load() < 8)
        return 0;
    return ppg(this, samples, int(OSal::GetTickCount() - m_startTick.load()));
}

int CCorePrivate::dispatchScore(int level, int accumulated, int time, float coherence)
{
    {
        OSLocker data(m_dataLock);
        int expected = 0;
        // A first score with nothing stored lifts the count from 0 to 129, past the limits of 8
        // for samples and 40 for the spectrum, so both open at once. A count already above 0 is
        // left alone.
        m_storedCount.compare_exchange_strong(expected, 129);
        m_handheldLevel = level;
        m_handheldAccumulated = float(accumulated);
        m_handheldCoherence = coherence;
    }
    // The score is kept in any mode, but only callback mode hands it on. The data lock is released
    // by now, so the handler may call back into the session.
    if (m_mode.load() != CCoreModeCallback)
        return 0;
    const CCoreScoreCallback score = callbacks().score;
    if (!score)
        return 0;
    return score(this, level, accumulated, coherence, time, powerSpectrum());
}

int CCorePrivate::dispatchError(int code)
{
    if (!m_sessionStarted.load())
        return 0;
    // The code is stored and the handler fetched under one lock, so they belong together. Unlike
    // reportError, a code arriving before the session has started is not stored.
    CCoreErrorCallback error;
    {
        OSLocker guard(m_lock.mutex());
        m_lastError = code;
        error = m_callbacks.error;
    }
    return error ? error(this, code) : 0;
}

int *CCorePrivate::powerSpectrum()
{
    if (!m_sessionStarted.load() || m_storedCount.load() < 40 || m_mode.load() != CCoreModeCallback)
        return nullptr;
    // The handheld's spectrum is asked for before the data lock is taken:
    // its driver calls the score dispatcher, which takes that lock, from
    // its own threads.
    const bool handheld = m_deviceType.load() == CCoreDeviceHandheld && m_handheld;
    const int *spectrum = handheld ? m_handheld->GetPwrSpec() : nullptr;
    OSLocker data(m_dataLock);
    bool any = false;
    if (handheld) {
        for (int k = 0; k < 64; ++k) {
            m_spectrum[k] = spectrum ? spectrum[k] : 0;
            any = any || m_spectrum[k] != 0;
        }
    } else {
        for (int k = 0; k < 64; ++k) {
            m_spectrum[k] = int(m_spectrumIbi[k]);
            any = any || m_spectrum[k] != 0;
        }
    }
    // An all-zero spectrum is reported as null. Otherwise the result points into the session's own
    // buffer, which the next call overwrites and which goes with the session, so a receiver that
    // keeps it must copy the 64 values.
    return any ? m_spectrum : nullptr;
}

} // namespace CCoreSpace
