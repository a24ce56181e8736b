// The facade's handheld transfer: steps that open and start the handheld,
// read its id, clock and versions and request its stored sessions, a poll
// that follows the dump to its parsed result, and the id write.

#include "core/ccore.h"
#include "core/ccorehandheld.h"
#include "core/ccoreimpl.h"
#include "drivers/kyrv2info.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

namespace Merivo {

namespace {

CCoreHandle sessionOf(CCoreHandle handle)
{
    return handle;
}

// An id counts as missing when its bytes are all 0xFF. An empty vector passes this test too, as
// std::all_of is true for an empty range, so an id that has not been read yet is treated the same
// way.
bool hasNoId(const std::vector<int> &id)
{
    return std::all_of(id.begin(), id.end(), [](int b) { return b == 0xFF; });
}

// Polls without progress after which a dump counts as stalled.
constexpr int kStallPolls = 2000;

// Bits that can be combined in the options of doPreCloseOptions. Erasing implies deleting: 0x1
// becomes 0x3 there once the format call has been made.
constexpr int kCloseEraseFlash = 0x1;
constexpr int kCloseDeleteSessions = 0x2;
constexpr int kCloseAbandoned = 0x4;

} // namespace

std::vector<int> CCore::syncDevId()
{
    return m_impl->handheldId;
}

// Runs one transfer step and stores the number of the next in transferStep, so kRepeatStep after a
// finished step runs its successor. The two early returns of kReadIdAndClock skip that advance,
// and a repeat then reads the id again.
int CCore::syncStart(SyncStat::State step)
{
    CCoreImpl &d = *m_impl;
    int current = int(step);
    if (current == SyncStat::kRepeatStep)
        current = d.transferStep;
    else
        d.transferStep = current;
    if (current < -1 || current > 6) {
        std::printf("line %d. unexpected arg %d\n", 470, current);
        return 1;
    }
    int result = 108;
    switch (current) {
    case SyncStat::kOpenSession: {
        // A transfer session whose close failed (a refused format) is still
        // open: it is closed before the next one opens, never covered by it.
        CCoreHandle left = nullptr;
        {
            std::lock_guard<std::mutex> guard(d.deviceLock);
            if (d.deviceHandle && !d.link) {
                left = d.deviceHandle;
                d.deviceHandle = nullptr;
            }
        }
        if (left)
            CCoreClose(sessionOf(left));
        CCoreHandle opened = CCoreOpen(CCoreDeviceHandheld, &result);
        std::lock_guard<std::mutex> guard(d.deviceLock);
        d.deviceHandle = opened;
        break;
    }
    case SyncStat::kStartDevice:
        result = CCoreStartDevice(sessionOf(d.deviceHandle));
        if (result != 1) {
            CCoreClose(sessionOf(d.deviceHandle));
            std::lock_guard<std::mutex> guard(d.deviceLock);
            d.deviceHandle = nullptr;
        }
        break;
    case SyncStat::kReadIdAndClock: {
        unsigned char id[16] = {};
        long clock = 0;
        result = CCoreGetDeviceInfo(sessionOf(d.deviceHandle), reinterpret_cast<char *>(id),
                                    reinterpret_cast<char *>(&clock));
        if (result > 1)
            return result;
        d.handheldClock = clock;
        d.handheldId.assign(id, id + 16);
        if (hasNoId(d.handheldId))
            return kHandheldWithoutId;
        break;
    }
    case SyncStat::kReadVersions: {
        char buffer[512] = {};
        m_sdkBuild = CCoreXio(sessionOf(d.deviceHandle), 12, nullptr);
        m_sensorVersion = CCoreXio(sessionOf(d.deviceHandle), 2, buffer);
        result = 1;
        break;
    }
    case SyncStat::kRequestStoredSessions: {
        void *before = d.storedSessionDump;
        d.storedSessionDump = CCoreGetStoredSessions(sessionOf(d.deviceHandle));
        // A null dump is reported here just when it replaces an earlier one. After a first request
        // that gives null the step returns 0, and the next syncContinue reports kNoStoredSessions.
        result = before && !d.storedSessionDump ? kNoStoredSessions : 0;
        break;
    }
    default:
        result = kInvalidRequest;
        break;
    }
    d.transferStep = current + 1;
    return result;
}

// One poll of the dump. Progress resets stallCount to 1, and the test reads the count before
// adding to it, so the 2000th unchanged poll in a row reports kNoStoredSessions. At 100 percent
// the dump is parsed, and the code and result stay in transferStatus for doPreCloseOptions.
CCore::SyncStat CCore::syncContinue()
{
    CCoreImpl &d = *m_impl;
    SyncStat &status = d.transferStatus;
    if (!d.deviceHandle) {
        status.code = kInvalidRequest;
        return status;
    }
    if (hasNoId(d.handheldId)) {
        status.code = kHandheldWithoutId;
        return status;
    }
    const int before = status.percent;
    int percent = before;
    if (!d.storedSessionDump ||
        CCoreIsStoredSessionsBlobComplete(sessionOf(d.deviceHandle), d.storedSessionDump,
                                          &percent) != 1) {
        // Without a dump, or when the check fails, the count is put past the limit and the
        // percentage set back, so the test below gives up on this very poll.
        d.stallCount = kStallPolls + 1;
        percent = before;
    }
    status.percent = percent;
    if (percent == before) {
        if (d.stallCount++ >= kStallPolls) {
            status.code = kNoStoredSessions;
            return status;
        }
    } else {
        d.stallCount = 1;
    }
    if (percent < 100)
        return status;
    status.code =
        CCoreGetParsedSessions(sessionOf(d.deviceHandle), d.storedSessionDump, &status.dump);
    return status;
}

// Works in the order erase, clock, dump. A failed clock write goes to owner->error but does not
// change the return value, while a failed delete replaces the code left by the erase.
ErrorType CCoreImpl::doPreCloseOptions(int options)
{
    CCoreHandle handle = sessionOf(deviceHandle);
    ErrorType result = kSuccess;
    bool erased = false;
    if (options & kCloseEraseFlash) {
        const int code = CCoreFormatFlash(handle, 0);
        result = ErrorType(code);
        if (code != 1)
            owner->error(ErrorType(code));
        erased = true;
        // An erased device keeps no sessions.
        options |= kCloseDeleteSessions;
    }
    const TagCCoreKYRV2INFO *parsed = transferStatus.dump;
    // Sessions that were found but are not to be deleted keep the clock from being set. With 3
    // parsed sessions, options 0 skips the clock, while 0x2 sets it if the transfer ended with
    // code 1.
    const bool sessions = parsed && parsed->sessionCount != 0;
    // An abandoned transfer leaves the handheld as it was: its clock is set
    // only after a transfer that finished.
    if (!(options & kCloseAbandoned) && !(sessions && !(options & kCloseDeleteSessions)) &&
        transferStatus.code == 1) {
        long now = long(std::time(nullptr));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int code = CCoreSetDeviceInfo(handle, nullptr, &now);
        if (code != 1)
            owner->error(ErrorType(code));
    }
    if (storedSessionDump) {
        const int code = CCoreDeleteStoredSessions(
            handle, storedSessionDump, (options & kCloseDeleteSessions) && sessions ? 1 : 0);
        if (code != 1 && !(code == 102 && erased))
            owner->error(ErrorType(code));
        if (code != 1)
            result = ErrorType(code);
    }
    return result;
}

int CCore::setDevId(char *id)
{
    if (!m_impl->deviceHandle)
        return kInvalidRequest;
    int result = kInvalidRequest;
    // Five tries with a 100 ms pause after each failure, so a call that fails blocks for at least
    // 500 ms and returns the code of the last try.
    for (int attempt = 0; attempt < 5; ++attempt) {
        result = CCoreSetDeviceInfo(sessionOf(m_impl->deviceHandle), id, nullptr);
        if (result == 1)
            return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return result;
}

} // namespace Merivo
