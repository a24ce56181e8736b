/*
 * Drives the handheld through HID reports: it starts and stops it, sends text commands, reads and
 * sets its id and clock, erases flash and collects a dump of stored sessions. Incoming reports
 * split two ways: flash data goes to the current dump, serial text to a parser that is handed this
 * object and whose setters here fill the live values, the queues and the ACK and NAK flags. A
 * thread that sends a command polls those flags for its answer, while the getters hand live values
 * to callers. Where both locks are held, the device record's lock is taken before the driver's
 * own.
 */
#include "drivers/kyrv2interface.h"

#include "core/ccoreapi.h"
#include "core/ccoreprivate.h"
#include "os/numeric.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace CCoreSpace {

using namespace Kyrv2;

namespace {
// Limit on answer polls per send attempt, shared by all drivers in the process. With the reading
// thread running, a poll is a 100 ms pause, so 10 polls make about one second, and a command sent
// with ten tries gives up after about ten seconds.
std::atomic<int> g_answerWaits{10};

void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The live queues are taken in step with the session times, which only queue
// while a session runs; before that the handheld's records would pile up
// without end, so each queue keeps only its newest entries.
constexpr size_t kLiveQueueBound = 1025;

template <typename Queue, typename Value>
void pushBounded(Queue &queue, Value value)
{
    // Dropping the oldest entry before the push keeps a queue filled only through here at 1025
    // entries or fewer.
    if (queue.size() >= kLiveQueueBound)
        queue.pop_front();
    queue.push_back(value);
}
} // namespace

void kyrv2Interface::setAnswerWaits(int waits)
{
    // With zero polls a command would check for its answer straight after the write and never
    // wait, so at least one is kept.
    g_answerWaits = std::max(1, waits);
}

kyrv2Interface::kyrv2Interface(CCorePrivate *session)
    : HandheldDriver(session, kReportLength, "kyrv2Interface")
{}

kyrv2Interface::~kyrv2Interface()
{
    // The reading thread goes first because it uses both the dump and the handle; the dump
    // follows, and the handle is closed last.
    DisableDriver();
    dropDump();
    CloseSensor();
}

void kyrv2Interface::dropDump()
{
    // A dump's threads use the device handle, so a dump ends before the
    // handle is closed.
    STORED_SESSION_BLOB *dump;
    {
        // The dump is detached under the lock and deleted after it is released. handleFlashData
        // uses m_dump under the same lock, so it has either finished with the dump by then or
        // finds null.
        OSLocker lock(mutex());
        dump = m_dump;
        if (m_dumpHandle)
            m_registry.destroyPointer(m_dumpHandle);
        m_dump = nullptr;
        m_dumpHandle = nullptr;
    }
    delete dump;
}

int kyrv2Interface::CCinit(int deviceType)
{
    m_deviceTypeValue = deviceType;
    return 1;
}

bool kyrv2Interface::getFeature(uint8_t *report, int length)
{
    return USBFunc::Helper_GetFeature(deviceHandle(), report, length);
}

bool kyrv2Interface::setFeature(uint8_t *report, int length)
{
    return USBFunc::Helper_SetFeature(deviceHandle(), report, length);
}

// ---- device -------------------------------------------------------------------------------

bool kyrv2Interface::OpenSensor()
{
    // Only the device record's lock: a session start holds it while its
    // commands wait on this driver's lock, so the two are always taken in
    // that order.
    OSLocker deviceLock(m_device->mutex());
    if (!hasValidHandle()) {
        USBFunc::DeviceHandle handle = usb().Helper_OpenHidDevice(
            0, kProductId, kVendorId, 0xFFFFFFFF, 0, "kyrv2Interface", nullptr);
        // A failed open stores the address of the shared invalid handle, so the record is never
        // given a null pointer here.
        setDeviceHandle(handle ? handle : &USBFunc::_invalidDeviceHandle);
    }
    const bool valid = hasValidHandle();
    m_sensorOpened = valid ? 1 : 0;
    m_deviceOpen = valid ? 1 : 0;
    return valid;
}

bool kyrv2Interface::CloseSensor()
{
    if (m_sensorOpened.load()) {
        OSLocker deviceLock(m_device->mutex());
        closeDeviceHandle();
        m_sensorOpened = 0;
        m_deviceOpen = 0;
    }
    return true;
}

bool kyrv2Interface::DisableDriver()
{
    // The reading thread takes this driver's lock in the record parsers,
    // so it is joined without holding that lock.
    if (m_readingThreadRunning.exchange(0) && m_thread) {
        OSal::OSJoinAndCloseThread(m_thread);
        m_thread = nullptr;
    }
    return true;
}

int kyrv2Interface::StartDevice()
{
    InitSyncQueues();
    m_runningFlag = 1;
    m_running = 1;
    return 1;
}

// Returns 1 only when both SR and CL are acknowledged, otherwise 102. On success the serial
// routing stays in place for the session; on failure the routing read at the start is put back.
// Call it after StartDevice, whose InitSyncQueues resets the level to 0.
int kyrv2Interface::StartSession(int level)
{
    m_level = level;
    int result = 102;
    OSal::Mutex *deviceLock = m_device->mutex();
    deviceLock->Lock(OSal::kInfinite);
    // Waits up to 8 x 250 ms, two seconds, for a handle to appear. The lock is released during
    // each pause because OpenSensor needs it to store the handle.
    for (int wait = 0; wait < 8 && !hasValidHandle(); ++wait) {
        deviceLock->Unlock();
        pause(250);
        deviceLock->Lock(OSal::kInfinite);
    }
    uint8_t kept[kRoutingReportLength] = {kRoutingReport, 0};
    if (hasValidHandle() && getFeature(kept, sizeof kept)) {
        uint8_t routing[kRoutingReportLength] = {kRoutingReport,
                                                 withRoutingMode(kept[1], kRouteSerial)};
        // Routing is switched once around the whole exchange. sendSunplusCommand changes and
        // restores it per command only when it finds another mode in force.
        if (setFeature(routing, sizeof routing)) {
            sendSunplusCommand("J-\r", 10);
            if (!sendSunplusCommand("SR\r", 10)) {
                setFeature(kept, sizeof kept);
            } else if (sendSunplusCommand("CL " + std::to_string(level) + "\r", 10)) {
                result = 1;
            } else {
                sendSunplusCommand("PD\r", 10);
                setFeature(kept, sizeof kept);
            }
        }
    }
    deviceLock->Unlock();
    // A failed start also clears the running flags that StartDevice set, so Xio answers 108 to a
    // version query from then on.
    m_runningFlag = result == 1 ? 1 : 0;
    m_running = m_runningFlag.load();
    return result;
}

int kyrv2Interface::StopDevice()
{
    dropDump();
    {
        OSLocker deviceLock(m_device->mutex());
        if (hasValidHandle()) {
            // J+ and the routing change follow only an acknowledged PD. Without that answer the
            // remaining steps are skipped and the handle is closed directly, which saves waiting
            // through more unanswered tries.
            if (sendSunplusCommand("PD\r", 10)) {
                sendSunplusCommand("J+\r", 10);
                uint8_t routing[kRoutingReportLength] = {kRoutingReport, 0};
                if (getFeature(routing, sizeof routing)) {
                    routing[1] = withRoutingMode(routing[1], kRouteOff);
                    setFeature(routing, sizeof routing);
                }
            }
            closeDeviceHandle();
            m_sensorOpened = hasValidHandle() ? 1 : 0;
            m_deviceOpen = m_sensorOpened.load();
        }
    }
    m_runningFlag = 0;
    m_running = 0;
    return 1;
}

// Only the resampled callback is kept here. Beats and scores reach the application through the
// CCoreDo functions, called with the session from SetRealIBI and SetCurEp.
void kyrv2Interface::SetCallbacksModern(CCoreScoreCallback, CCorePPGCallback, CCoreIBICallback,
                                        CCoreErrorCallback, CCoreIBICallback resampled)
{
    OSLocker lock(mutex());
    m_resampled = resampled;
}

int kyrv2Interface::Xio(int type, char *)
{
    if (type == 1)
        return sdkBuild;
    if (type == 2)
        return m_runningFlag ? deviceVersion : 108;
    return 108;
}

// ---- reports and commands ---------------------------------------------------------------

void kyrv2Interface::extractDataFromReport(unsigned int)
{
    const uint8_t *report = reportData();
    if (report[0] == kFlashReport) {
        // In a flash report the address starts at byte 3, the data count is byte 7 and the data
        // starts at byte 8.
        const int count = report[7];
        // A count beyond what the report holds would copy bytes it never sent.
        if (count > kMaxFlashData)
            return;
        handleFlashData(getU32(report + 3), count, const_cast<uint8_t *>(report + 8));
    } else if (report[0] == kSerialReport) {
        // The sequence is stored low byte first: bytes 0x34, 0x12 give 0x1234. Byte 3 is the text
        // length and the text starts at byte 4. Unlike an oversized flash report, which is dropped
        // whole, an oversized text length is cut to kMaxSerialText.
        m_sequence = uint16_t(report[1] | report[2] << 8);
        const int n = std::min<int>(report[3], kMaxSerialText);
        if (n > 0) {
            std::string text(reinterpret_cast<const char *>(report + 4), size_t(n));
            handleSerialData(text);
        }
    }
}

void kyrv2Interface::handleSerialData(std::string &text)
{
    // The lock is held for the whole parse, which is why most setters do not lock for themselves.
    // SetACKReceived and SetNAKReceived lock again, so the mutex has to allow its owner to
    // re-enter. The accumulator is a member and so outlives a single report.
    OSLocker lock(mutex());
    Kyrv2::handleSerialData(m_accumulator, text.data(), text.size(), this);
}

bool kyrv2Interface::answered()
{
    return m_ack || m_nak;
}

void kyrv2Interface::readAnswerWhileStopped()
{
    // A stop disables the driver before the handheld's stop command is sent;
    // its answer then has no reading thread to arrive on.
    if (!isReadingThreadRunning() && hasValidHandle()) {
        unsigned int length = 0;
        if (ReadReport(&length)) {
            extractDataFromReport(length);
            return;
        }
    }
    // Reached when a reading thread is there to deliver the answer, or when the direct read
    // failed. The pause keeps the polling caller from spinning.
    pause(100);
}

// Sends the command up to the given number of times until an ACK arrives. A NAK ends the current
// wait early and leads to the next attempt, while a failed write ends the loop at once. If the
// routing was not serial it is switched for the command and restored afterwards. The caller must
// not hold the driver's lock, since the parser needs it to deliver the answer.
bool kyrv2Interface::sendSunplusCommand(const std::string &text, int tries)
{
    if (!hasValidHandle())
        return false;
    uint8_t report[kCommandReportLength];
    if (!buildCommandReport(text, report))
        return false;
    uint8_t kept[kRoutingReportLength] = {kRoutingReport, 0};
    bool changed = false;
    if (getFeature(kept, sizeof kept) && (kept[1] & 0x7F) != kRouteSerial) {
        uint8_t routing[kRoutingReportLength] = {kRoutingReport,
                                                 withRoutingMode(kept[1], kRouteSerial)};
        changed = setFeature(routing, sizeof routing);
    }
    OSal::Mutex *lock = mutex();
    for (int attempt = 0; attempt < tries; ++attempt) {
        buildCommandReport(text, report);
        // The flags are cleared before the write. Clearing them afterwards could wipe out a quick
        // answer, and not clearing them would let the previous command's answer count for this
        // one.
        lock->Lock(OSal::kInfinite);
        m_nak = false;
        m_ack = false;
        lock->Unlock();
        int transferred = 0;
        if (!USBFunc::WriteSync(deviceHandle(), report, kCommandReportLength, &transferred))
            break;
        lock->Lock(OSal::kInfinite);
        for (int wait = 0; !answered() && wait < g_answerWaits.load(); ++wait) {
            // The reading thread needs this lock to set the flags, so it is released for each
            // poll; holding it would make every wait run to its limit.
            lock->Unlock();
            readAnswerWhileStopped();
            lock->Lock(OSal::kInfinite);
        }
        const bool ack = m_ack;
        lock->Unlock();
        if (ack)
            break;
    }
    if (changed)
        setFeature(kept, sizeof kept);
    OSLocker guard(lock);
    // After a failed write both flags are still clear, so the result is false. It is also false
    // when an ACK and a NAK have both come in.
    return m_ack && !m_nak;
}

std::string kyrv2Interface::sendPlusCmd(const std::string &text)
{
    return sendSunplusCommand(text, 10) ? "<CO ACK>" : "<CO NAK>";
}

// ---- device id, clock and flash ----------------------------------------------------------

int kyrv2Interface::getDeviceInfo(char *id, char *time)
{
    // The buffer is written as a long, so it must be large enough and suitably aligned for one,
    // although its type says char.
    return getDeviceInfo(id, reinterpret_cast<long *>(time));
}

// Either pointer may be null to skip that value, but not both. The id buffer receives kIdLength
// raw bytes without a terminator. If the clock cannot be read the result is 102, with the id
// already filled in.
int kyrv2Interface::getDeviceInfo(char *id, long *time)
{
    if (!hasValidHandle() || (!id && !time))
        return 108;
    if (id) {
        uint8_t report[kIdReportLength];
        std::memset(report, 0xFF, sizeof report);
        report[0] = kIdReport;
        if (!getFeature(report, sizeof report))
            return 108;
        std::memcpy(id, report + 1, kIdLength);
    }
    if (time) {
        uint8_t report[kClockReportLength] = {};
        report[0] = kClockReport;
        if (!getFeature(report, sizeof report))
            return 102;
        *time = long(decodeClock(report));
    }
    return 1;
}

// Replaces the id, the clock or both; a null pointer leaves that value alone. A new id means
// routing to flash, lifting the protection, erasing the id sector and writing it again, in that
// order. Failures on the id path give 108 or 111, and a failed clock write gives 102.
int kyrv2Interface::setDeviceInfo(char *id, long *time)
{
    if (!hasValidHandle())
        return 108;
    int result = 1;
    if (id) {
        uint8_t idReport[kIdReportLength];
        std::memset(idReport, 0xFF, sizeof idReport);
        idReport[0] = kIdReport;
        // The id read here is not used. It serves as a probe: if the device does not answer, the
        // call ends before any setting is changed.
        if (!getFeature(idReport, sizeof idReport))
            return 108;
        uint8_t routing[kRoutingReportLength] = {kRoutingReport, 0};
        if (!getFeature(routing, sizeof routing))
            return 111;
        uint8_t flashRouting[kRoutingReportLength] = {kRoutingReport, kRouteFlash};
        if (!setFeature(flashRouting, sizeof flashRouting))
            return 111;
        uint8_t layoutReport[kLayoutReportLength] = {kLayoutReport};
        if (!getFeature(layoutReport, sizeof layoutReport))
            return 111;
        const FlashLayout layout = FlashLayout::fromReport(layoutReport);
        if (!layout.isSane()) {
            // Nothing was erased or written yet: only the routing changed.
            setFeature(routing, sizeof routing);
            return 111;
        }
        uint8_t protection[kProtectionReportLength] = {kProtectionReport, 0};
        if (!getFeature(protection, sizeof protection))
            return 111;
        uint8_t writable[kProtectionReportLength] = {kProtectionReport, 0};
        if (!setFeature(writable, sizeof writable))
            return 111;
        // The erase takes the whole sector and not just the id bytes, so a full sector image is
        // written back below.
        const uint32_t sector = layout.idSectorAddress();
        uint8_t erase[kEraseReportLength];
        buildEraseReport(sector, kEraseSector, erase);
        if (!setFeature(erase, sizeof erase))
            return 111;
        std::printf("new uuid\n");
        for (int i = 0; i < kIdLength; ++i)
            std::printf("%02x", static_cast<unsigned char>(id[i]));
        std::printf("\n");
        // The id sits at the front of the sector and the rest is written as zeros.
        std::vector<uint8_t> content(kSectorSize, 0);
        std::memcpy(content.data(), id, kIdLength);
        for (std::vector<uint8_t> &write :
             buildFlashWrites(sector, content.data(), content.size())) {
            if (!setFeature(write.data(), int(write.size()))) {
                result = 111;
                break;
            }
        }
        // Also reached after a failed write, so the layout, protection and routing go back to the
        // values read above in either case.
        setFeature(layoutReport, sizeof layoutReport);
        setFeature(protection, sizeof protection);
        setFeature(routing, sizeof routing);
    }
    // The clock is left untouched when the id could not be stored.
    if (result == 1 && time) {
        uint8_t clock[kClockReportLength];
        encodeClock(int64_t(*time), clock);
        result = setFeature(clock, sizeof clock) ? 1 : 102;
    }
    return result;
}

// Region 0 erases one area with a single command, region 2 is refused with -1, and any other value
// erases the session area block by block. Device failures give 102, a missing handle 108.
int kyrv2Interface::formatFlash(int region)
{
    if (region == 2)
        return -1;
    if (!hasValidHandle()) {
        std::printf("invalid handle %s %s %d\n", __FILE__, "formatFlash", __LINE__);
        return 108;
    }
    uint8_t layoutReport[kLayoutReportLength] = {kLayoutReport};
    if (!getFeature(layoutReport, sizeof layoutReport))
        return 102;
    // The erase addresses below are derived from this layout, so an implausible one ends the call
    // before routing or protection is changed.
    const FlashLayout layout = FlashLayout::fromReport(layoutReport);
    if (!layout.isSane())
        return 102;
    uint8_t routing[kRoutingReportLength] = {kRoutingReport, 0};
    if (!getFeature(routing, sizeof routing)) {
        std::printf("Serial routing failed\n");
        return 102;
    }
    uint8_t flashRouting[kRoutingReportLength] = {kRoutingReport, kRouteFlash};
    if (!setFeature(flashRouting, sizeof flashRouting))
        return 102;
    uint8_t protection[kProtectionReportLength] = {kProtectionReport, 0};
    if (!getFeature(protection, sizeof protection))
        return 102;
    uint8_t writable[kProtectionReportLength] = {kProtectionReport, 0};
    if (!setFeature(writable, sizeof writable)) {
        std::printf("can't write protect device\n");
        return 102;
    }
    int result = 1;
    uint8_t erase[kEraseReportLength];
    if (region == 0) {
        // The address is the sector end halved and cut to its low 12 bits: 0x3000 would become
        // 0x1800 and then 0x800.
        buildEraseReport((layout.idSectorEnd >> 1) & 0xFFF, kEraseArea, erase);
        result = setFeature(erase, sizeof erase) ? 1 : 102;
    } else {
        // A three-block area is erased at 0, 1 and 2 times kBlockSize. The 64-bit counter cannot
        // wrap to zero when the area ends close to the 32-bit limit.
        for (uint64_t address = 0; address < layout.areaSize; address += kBlockSize) {
            buildEraseReport(uint32_t(address), kEraseBlock, erase);
            if (!setFeature(erase, sizeof erase)) {
                result = 102;
                break;
            }
        }
    }
    // Protection and routing are put back even when an erase failed part way.
    setFeature(protection, sizeof protection);
    setFeature(routing, sizeof routing);
    return result;
}

// The answer is the four-letter text NULL for any argument, so a caller cannot detect it by
// testing for an empty string.
std::string kyrv2Interface::readRawFlash(int)
{
    return "NULL";
}

int kyrv2Interface::writeRawFlash(int, const char *)
{
    CCoreDoErrorCallback(m_session, 108);
    return 108;
}

// ---- stored sessions -----------------------------------------------------------------------

void *kyrv2Interface::getStoredSessions()
{
    {
        // m_dumpStarting reserves the single dump slot while the lock is released for the slow
        // start. A second call in that time gets null instead of starting a competing dump.
        OSLocker lock(mutex());
        if (m_dump || m_dumpStarting || !hasValidHandle())
            return nullptr;
        m_dumpStarting = true;
    }
    // Starting takes the device record's lock, which is never taken while
    // this driver's lock is held.
    uint8_t idReport[kIdReportLength] = {};
    // The result of the read is ignored, and the zeroed buffer makes sure the dump is never built
    // from uninitialized bytes.
    idReport[0] = kIdReport;
    getFeature(idReport, sizeof idReport);
    auto *dump = new STORED_SESSION_BLOB(m_device, idReport + 1);
    bool started = false;
    // Up to five starts with 250 ms between them, so at most one second is spent in pauses.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0)
            pause(250);
        started = dump->start();
    }
    {
        OSLocker lock(mutex());
        m_dumpStarting = false;
        if (started)
            m_dump = dump;
    }
    if (!started) {
        delete dump;
        return nullptr;
    }
    // Sent only once m_dump is set, because handleFlashData discards whatever arrives while it is
    // null.
    sendSunplusCommand("SB\r", 10);
    OSLocker lock(mutex());
    m_dumpHandle = m_registry.registerPointer(dump);
    return m_dumpHandle;
}

// Gives 108 for a null argument or a handle that is not the current dump's, and 111 for one the
// registry does not know. The percentage is written only on success.
int kyrv2Interface::isStoredSessionsBlobComplete(void *handle, int *percent)
{
    if (!handle || !percent)
        return 108;
    OSLocker lock(mutex());
    auto *dump = static_cast<STORED_SESSION_BLOB *>(m_registry.validatePointer(handle));
    if (!dump)
        return 111;
    if (handle != m_dumpHandle || dump != m_dump)
        return 108;
    *percent = dump->percent();
    return 1;
}

// Succeeds only at 100 percent. The result still belongs to the dump, so the caller must not free
// it or use it after deleteStoredSessions or StopDevice, which both delete the dump.
int kyrv2Interface::getParsedSessions(void *handle, TagCCoreKYRV2INFO **out)
{
    if (out)
        *out = nullptr;
    OSLocker lock(mutex());
    auto *dump = static_cast<STORED_SESSION_BLOB *>(m_registry.validatePointer(handle));
    if (!out || !dump || handle != m_dumpHandle || dump->percent() != 100)
        return 108;
    *out = dump->result();
    return *out ? 1 : 108;
}

// An unknown handle counts as already deleted and returns 1, so a repeated call does no harm. With
// erase set, the stored sessions are wiped from flash as well; a failure there is returned, but
// the dump in memory is released all the same.
int kyrv2Interface::deleteStoredSessions(void *handle, int erase)
{
    if (!m_registry.validatePointer(handle))
        return 1;
    int result = 1;
    if (erase) {
        OSLocker deviceLock(m_device->mutex());
        if (!hasValidHandle()) {
            result = -1;
        } else {
            uint8_t layoutReport[kLayoutReportLength] = {kLayoutReport};
            if (!getFeature(layoutReport, sizeof layoutReport)) {
                result = 102;
            } else {
                const FlashLayout read = FlashLayout::fromReport(layoutReport);
                if (!read.isSane())
                    result = 102;
                // Only the blocks of the session area: the block at the
                // area's end belongs to what follows it.
                for (uint64_t address = 0; result == 1 && address < read.areaSize;
                     address += kBlockSize) {
                    uint8_t report[kEraseReportLength];
                    buildEraseReport(uint32_t(address), kEraseBlock, report);
                    if (!setFeature(report, sizeof report))
                        result = 101;
                }
            }
        }
    }
    sendSunplusCommand("PD\r", 10);
    STORED_SESSION_BLOB *doomed = nullptr;
    {
        // The handle is compared again under the lock because a stop may have dropped the dump
        // since the check at the top. The delete waits until the lock is released.
        OSLocker lock(mutex());
        if (handle == m_dumpHandle) {
            m_registry.destroyPointer(handle);
            doomed = m_dump;
            m_dump = nullptr;
            m_dumpHandle = nullptr;
        }
    }
    delete doomed;
    return result;
}

void kyrv2Interface::handleFlashData(unsigned long address, int count, void *data)
{
    OSLocker lock(mutex());
    if (m_dump)
        m_dump->handleFlashData(address, count, data);
}

// ---- live values ---------------------------------------------------------------------------

void kyrv2Interface::InitSyncQueues()
{
    OSLocker lock(mutex());
    m_level = 0;
    m_artifactCount = 0;
    m_cumulativeTime = 0;
    m_sessionTime = 0;
    m_curIbi = 0;
    m_realIbi = 0;
    m_heartRate = 0;
    m_artifactStatus = 0;
    m_score = 0;
    m_accumulated = 0;
    m_coherence = 0;
    m_ppg = 0;
    SetSessionTimeCounter(0);
    m_times.clear();
    m_ibis.clear();
    m_artifacts.clear();
    m_heartRates.clear();
}

// Advances all four queues by one step and makes the popped entries current; a queue that has run
// dry gives 0. With times 500 and 1000, one interval of 800 and no heart rate, the first call
// yields 500, 800 and 0, the second 1000, 0 and 0. Getters call this with the lock already held.
void kyrv2Interface::SyncQueuePop()
{
    OSLocker lock(mutex());
    auto take = [](auto &queue, auto &value) {
        if (queue.empty()) {
            value = 0;
        } else {
            value = queue.front();
            queue.pop_front();
        }
    };
    take(m_times, m_sessionTime);
    take(m_ibis, m_curIbi);
    take(m_artifacts, m_artifactStatus);
    take(m_heartRates, m_heartRate);
}

void kyrv2Interface::SetSessionTime(int time)
{
    if (!m_session->isSessionStarted())
        return;
    // The counter runs in half-second steps, so 3 becomes 1500 ms.
    m_sessionTime = time * 500;
    m_times.push_back(m_sessionTime);
}

void kyrv2Interface::SetCurIBI(int ibi)
{
    // Zero means no value to GetCurIBI, so it is never queued.
    if (ibi == 0)
        return;
    // The callback runs with the driver's lock held when the call comes from the parser, and not
    // before a session time is known.
    if (m_resampled && m_sessionTime != 0)
        m_resampled(m_session, ibi, m_sessionTime, unsigned(CCoreIsArtifact(ibi)));
    pushBounded(m_ibis, ibi);
}

void kyrv2Interface::SetRealIBI(int ibi)
{
    if (ibi == 0)
        return;
    // Just the latest beat is kept, so one that GetRealIBI has not fetched is overwritten. The
    // running time counts beats of a started session only: 800 and then 750 are reported at 800
    // and 1550.
    m_realIbi = ibi;
    if (m_session->isSessionStarted()) {
        m_cumulativeTime += ibi;
        CCoreDoNewIBICallback(m_session, ibi, m_cumulativeTime);
    }
}

void kyrv2Interface::SetCurHrt(float rate)
{
    pushBounded(m_heartRates, truncatedInt(rate));
    // This is what bounds the time queue, which SetSessionTime fills without a limit. Past 1024
    // entries one step is taken from every queue, so they stay aligned.
    if (m_times.size() > 1024)
        SyncQueuePop();
}

void kyrv2Interface::SetArtifactStatus(int status)
{
    // The total grows by the status itself, while the queue stores just 0 or 1: a status of 2 adds
    // 2 and queues 1.
    m_artifactCount += status;
    pushBounded(m_artifacts, uint8_t(status != 0 ? 1 : 0));
}

void kyrv2Interface::SetCurEp(float coherence)
{
    m_coherence = coherence;
    // The score callback fires here with the scores stored last, so SetCurScore and SetCurAScore
    // have to come first for values of the same record. The running time is zero until a beat of a
    // started session has been counted.
    if (m_cumulativeTime != 0)
        CCoreDoNewscoreCallback(m_session, m_score, m_accumulated, m_sessionTime, coherence);
}

void kyrv2Interface::SetCurScore(int score)
{
    m_score = score;
}

void kyrv2Interface::SetCurAScore(int score)
{
    m_accumulated = score;
}

void kyrv2Interface::SetCurrentChallengeLevel(int level)
{
    m_level = level;
}

void kyrv2Interface::SetArtifactCount(int count)
{
    m_artifactCount = count;
}

void kyrv2Interface::SetCurPPG(int value)
{
    m_ppg = value;
}

void kyrv2Interface::SetPwrSpec(int *spectrum)
{
    // The source must hold as many values as m_spectrum, because the full array is copied; null
    // leaves the old content.
    if (spectrum)
        std::memcpy(m_spectrum, spectrum, sizeof m_spectrum);
}

void kyrv2Interface::SetACKReceived(bool received)
{
    OSLocker lock(mutex());
    m_ack = received;
}

void kyrv2Interface::SetNAKReceived(bool received)
{
    OSLocker lock(mutex());
    m_nak = received;
}

int kyrv2Interface::GetSessionTime()
{
    OSLocker lock(mutex());
    // A non-zero time stays current until another pop, so repeated calls return the same value.
    if (m_sessionTime == 0)
        SyncQueuePop();
    return m_sessionTime;
}

int kyrv2Interface::GetCurIBI()
{
    OSLocker lock(mutex());
    // This getter sets the pace of the live values. Reading clears the interval, so the next call
    // pops a new step, which also moves the session time, artifact status and heart rate. Read
    // those after this call to get the values of the same step.
    if (m_curIbi == 0)
        SyncQueuePop();
    const int ibi = m_curIbi;
    m_curIbi = 0;
    return ibi;
}

int kyrv2Interface::GetRealIBI()
{
    OSLocker lock(mutex());
    const int ibi = m_realIbi;
    // A beat is handed out once; further calls return 0 until a new one arrives.
    m_realIbi = 0;
    return ibi;
}

float kyrv2Interface::GetCurHrt()
{
    OSLocker lock(mutex());
    return float(m_heartRate);
}

int kyrv2Interface::GetArtifactStatus()
{
    OSLocker lock(mutex());
    return m_artifactStatus;
}

int kyrv2Interface::GetArtifactCount()
{
    OSLocker lock(mutex());
    return m_artifactCount;
}

int kyrv2Interface::GetCurScore()
{
    OSLocker lock(mutex());
    return m_score;
}

int kyrv2Interface::GetCurAScore()
{
    OSLocker lock(mutex());
    return m_accumulated;
}

float kyrv2Interface::GetCurEp()
{
    OSLocker lock(mutex());
    return m_coherence;
}

int kyrv2Interface::GetCurrentChallengeLevel()
{
    OSLocker lock(mutex());
    return m_level;
}

size_t kyrv2Interface::sessionTimeQueueSize()
{
    OSLocker lock(mutex());
    return m_times.size();
}

size_t kyrv2Interface::liveQueueSize()
{
    OSLocker lock(mutex());
    // The time queue is left out because it has its own getter and its own bound.
    return std::max({m_ibis.size(), m_artifacts.size(), m_heartRates.size()});
}

int *kyrv2Interface::GetPwrSpec()
{
    OSLocker lock(mutex());
    std::memset(m_spectrum, 0, sizeof m_spectrum);
    return m_spectrum;
}

int kyrv2Interface::GetCurPPG()
{
    OSLocker lock(mutex());
    m_ppg = -1;
    return -1;
}

} // namespace CCoreSpace
