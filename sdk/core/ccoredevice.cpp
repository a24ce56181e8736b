// The facade's device operations and the bridges that turn the function
// interface's callbacks into calls of the core's handlers.
//
// Handlers run on the SDK's threads: started on the open thread
// "CCoreOpenAsync", liveIbi and ppg on the sensor driver's reading thread,
// ky2score and ky2resampled on the handheld driver's thread, done on the
// close thread "CCoreClose". No handler of a session runs after its done.

#include "core/ccoreapi.h"
#include "core/ccoreimpl.h"
#include "core/ccoreprivate.h"
#include "os/osal.h"

#include <cstdio>

namespace Merivo {

namespace {

// The facade opens with automatic device choice and beats passed on in
// both modes.
constexpr int kOpenFlags = CCoreDeviceAutomatic | CCoreFlagBeatsAlways;
constexpr unsigned int kCloseSettleMs = 2000;

// The facade's own plausibility rule for live beats.
int artifactMark(int ibi)
{
    return ibi < 333 || ibi > 2000 ? ibi_t::kOutOfRange : ibi_t::kNoArtifact;
}

SensorType sensorTypeOf(int deviceType)
{
    switch (deviceType) {
    case CCoreDeviceSensor:
        return kSensorUsbPulse;
    case CCoreDeviceHandheld:
        return kSensorHandheld;
    case -1:
        return kSensorUnknown;
    default:
        return kSensorOther;
    }
}

// The core a data callback of `session` is for, or null when the callback
// is to be dropped.
CCore *ownerOf(CCoreHandle session)
{
    if (!session)
        return nullptr;
    auto *link = static_cast<CCoreImpl::SessionLink *>(session->context());
    if (!link || link->ended.load())
        return nullptr;
    return link->impl->owner;
}

void sleepMs(unsigned int ms)
{
    // A semaphore nobody posts: the OS layer's plain delay.
    CCoreSpace::OSal::Semaphore *delay = CCoreSpace::OSal::Semaphore::Create();
    delay->Pend(ms);
    delete delay;
}

} // namespace

// Bridges -------------------------------------------------------------------

int CCoreImpl::newKy2ScoreCallback(CCoreHandle session, int level, int accumulated, float coherence,
                                   int time, int *)
{
    if (CCore *core = ownerOf(session))
        core->ky2score(level, accumulated, coherence, time);
    return 1;
}

int CCoreImpl::newPPGCallback(CCoreHandle session, int *samples, int time)
{
    if (CCore *core = ownerOf(session))
        core->ppg(samples, std::chrono::duration<double>(double(time) * 0.001));
    return 1;
}

int CCoreImpl::newIBICallback(CCoreHandle session, int ibi, int, unsigned int)
{
    if (CCore *core = ownerOf(session))
        core->liveIbi(ibi_t(double(ibi), ibi_t::kLive, artifactMark(ibi)));
    return 1;
}

int CCoreImpl::resampleCallback(CCoreHandle session, int ibi, int, unsigned int)
{
    if (CCore *core = ownerOf(session))
        core->ky2resampled(ibi_t(double(ibi), ibi_t::kResampled, artifactMark(ibi)));
    return 1;
}

int CCoreImpl::asyncResult(CCoreAsync *outcome)
{
    if (!outcome || !outcome->context)
        return 1;
    auto *link = static_cast<SessionLink *>(outcome->context);
    CCoreImpl *impl = link->impl;
    CCore *core = impl->owner;

    if (!outcome->session) {
        // The close thread has destroyed the session: this is its last
        // callback. A core that has moved on to a newer session keeps it.
        {
            std::lock_guard<std::mutex> guard(impl->deviceLock);
            if (impl->link == link) {
                impl->deviceHandle = nullptr;
                impl->link = nullptr;
            }
        }
        const bool first = !link->ended.exchange(true);
        delete link;
        if (first)
            core->done(ErrorType(outcome->result));
        return 1;
    }

    if (link->ended.load())
        return 1;
    const auto result = ErrorType(outcome->result);
    if (result == kSuccess) {
        core->m_sdkBuild = CCoreXio(outcome->session, 12, nullptr);
        char version[512] = {};
        core->m_sensorVersion = CCoreXio(outcome->session, 2, version);
    }
    core->started(result, sensorTypeOf(outcome->deviceType));
    return 1;
}

void CCoreImpl::resetTransfer()
{
    handheldId.assign(16, 0);
    storedSessionDump = nullptr;
    stallCount = 0;
    transferStatus = CCore::SyncStat();
    transferStep = -1;
}

// Operations ----------------------------------------------------------------

bool CCore::open(Merivo::ChallengeLevels level, Merivo::ApplyCoherenceArtifact policy)
{
    std::printf("%s: ChallengeLevel %d\n", "open", int(level));
    if (level != kChallengeNone)
        m_impl->challengeLevel = level;
    m_impl->artifactPolicy = policy;

    std::lock_guard<std::mutex> guard(m_impl->deviceLock);
    // A session that exists (opening, running, or stopping until its done)
    // is not opened again.
    if (m_impl->deviceHandle)
        return true;
    auto *link = new CCoreImpl::SessionLink{m_impl.get()};
    const CCoreCallbacks callbacks{&CCoreImpl::newKy2ScoreCallback,
                                   &CCoreImpl::newPPGCallback,
                                   &CCoreImpl::newIBICallback,
                                   &CCoreImpl::resampleCallback,
                                   nullptr,
                                   &CCoreImpl::asyncResult,
                                   link};
    int result = 0;
    CCoreHandle handle = CCoreOpenAsync(kOpenFlags, m_impl->challengeLevel, &result, callbacks);
    if (!handle) {
        // No thread runs for this session, so no handler will be called.
        std::printf("open: device session not started (%d)\n", result);
        delete link;
        return false;
    }
    m_impl->deviceHandle = handle;
    m_impl->link = link;
    return true;
}

void CCore::stop()
{
    CCoreHandle handle = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_impl->deviceLock);
        // A session is closed once: a second close of the same handle would
        // reach a session its close thread is destroying.
        if (!m_impl->deviceHandle || m_impl->link->closing)
            return;
        m_impl->link->closing = true;
        handle = m_impl->deviceHandle;
    }
    CCoreClose(handle);
}

Merivo::ErrorType CCore::close(int options)
{
    CCoreHandle handle = nullptr;
    bool closeHere = false;
    {
        std::lock_guard<std::mutex> guard(m_impl->deviceLock);
        handle = m_impl->deviceHandle;
        // A transfer's session has no link: nothing else closes it.
        closeHere = handle && (!m_impl->link || !m_impl->link->closing);
        if (closeHere && m_impl->link)
            m_impl->link->closing = true;
    }
    ErrorType result = kSuccess;
    if (m_impl->transferStep >= SyncStat::kStartDevice)
        result = m_impl->doPreCloseOptions(options);
    else if (handle)
        sleepMs(kCloseSettleMs);
    if (closeHere)
        CCoreClose(handle);
    {
        std::lock_guard<std::mutex> guard(m_impl->deviceLock);
        // The session's done still arrives, through its link.
        if (m_impl->deviceHandle == handle) {
            m_impl->deviceHandle = nullptr;
            m_impl->link = nullptr;
        }
    }
    m_impl->resetTransfer();
    m_impl->calculator.replace(nullptr);
    return result;
}

int CCore::ppgSize(int size)
{
    std::lock_guard<std::mutex> guard(m_impl->deviceLock);
    if (!m_impl->deviceHandle || m_impl->link->closing)
        return 0;
    return CCoreSetPPGSize(m_impl->deviceHandle, size);
}

int CCore::sensorVersion()
{
    {
        std::lock_guard<std::mutex> guard(m_impl->deviceLock);
        if (!m_impl->deviceHandle)
            return kInvalidRequest;
    }
    if (m_impl->transferStep == -1)
        return kInvalidRequest;
    const int version = m_sensorVersion.load();
    return version != 0 ? version : kInvalidRequest;
}

int CCore::setSensorScore(Merivo::RBGScore level)
{
    std::lock_guard<std::mutex> guard(m_impl->deviceLock);
    if (!m_impl->deviceHandle || m_impl->link->closing)
        return 0;
    return m_impl->deviceHandle->reportNewScore(int(level), 0, 0, 0.0f);
}

} // namespace Merivo
