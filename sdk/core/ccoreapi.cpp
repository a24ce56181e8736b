/*
 * Turns the plain function interface into calls on the session behind the handle. A null handle is
 * answered here: 108 from the start, Xio and device info calls, and 0 or null from the others that
 * return a value. Both opens create the session through newSession, which keeps exceptions from
 * crossing the C boundary.
 */
#include "core/ccoreapi.h"

#include "core/ccoreprivate.h"

using CCoreSpace::CCorePrivate;

extern "C" {

char CCore__unused[32] = "c_core Build ( 2125 )\n";

namespace {

// The OS layer reports a failed mutex or semaphore as a thrown text.
CCorePrivate *newSession(int flags)
{
    CCoreSpace::reapFinishedSessionThreads();
    try {
        return new CCorePrivate(flags);
    } catch (...) {
        // Running out of memory ends here too; the opens report either failure as 105.
        return nullptr;
    }
}

} // namespace

CCoreHandle CCoreOpen(int flags, int *result)
{
    CCorePrivate *session = newSession(flags);
    if (result)
        *result = session ? 1 : 105;
    return session;
}

CCoreHandle CCoreOpenAsync(int flags, int level, int *result, CCoreCallbacks callbacks)
{
    CCorePrivate *session = newSession(flags);
    // Without an open thread nothing else would destroy the session, so it is deleted here. The
    // callbacks' context stays with the caller, as CCore::open shows by deleting its link.
    if (session && !session->startOpenThread(level, callbacks)) {
        delete session;
        session = nullptr;
    }
    if (result)
        *result = session ? 1 : 105;
    return session;
}

int CCoreStartDevice(CCoreHandle handle)
{
    return handle ? handle->startDevice() : 108;
}

int CCoreStartSession(CCoreHandle handle, int level)
{
    return handle ? handle->startSession(level) : 108;
}

int CCoreStopDevice(CCoreHandle handle)
{
    return handle ? handle->stopDevice() : 0;
}

void CCoreClose(CCoreHandle handle)
{
    CCoreSpace::reapFinishedSessionThreads();
    if (handle)
        handle->close();
}

int CCoreXio(CCoreHandle handle, int type, char *text)
{
    // CCore__unused keeps its build text from program start; every call
    // would write the same bytes again.
    return handle ? handle->xio(type, text) : 108;
}

int CCoreGetDeviceInfo(CCoreHandle handle, char *first, char *second)
{
    return handle ? handle->getDeviceInfo(first, second) : 108;
}

int CCoreSetPPGSize(CCoreHandle handle, int size)
{
    return handle ? handle->setPpgSize(size) : 0;
}

int CCoreIsArtifact(int ibi)
{
    // 315 and 1714 themselves pass. The facade's artifactMark has other limits: 1800 ms is an
    // artifact here but not there, and 320 ms the reverse.
    return ibi < 315 || ibi > 1714 ? 1 : 0;
}

int CCoreDoNewIBICallback(CCoreHandle handle, int ibi, int time)
{
    return handle ? handle->dispatchIbi(ibi, time) : 0;
}

int CCoreDoNewPPGCallback(CCoreHandle handle, int *samples)
{
    return handle ? handle->dispatchPpg(samples) : 0;
}

int CCoreDoNewscoreCallback(CCoreHandle handle, int level, int accumulated, int time,
                            float coherence)
{
    // Time comes before coherence here but after it in CCoreScoreCallback; int and float convert
    // into each other, so swapped arguments would still compile.
    return handle ? handle->dispatchScore(level, accumulated, time, coherence) : 0;
}

int CCoreDoErrorCallback(CCoreHandle handle, int code)
{
    return handle ? handle->dispatchError(code) : 0;
}

int *CCoreGetPwrSpec(CCoreHandle handle)
{
    return handle ? handle->powerSpectrum() : nullptr;
}

void CCoreTimerAction(void *context)
{
    if (!context)
        return;
    // The cast is unchecked: context must point to a TimerContext whose session still exists when
    // the timer fires.
    const auto *timer = static_cast<const CCorePrivate::TimerContext *>(context);
    timer->session->timerAction(timer->id);
}

} // extern "C"
