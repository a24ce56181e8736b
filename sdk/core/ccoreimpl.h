#pragma once

// The private part of Merivo::CCore: the state of its device session and of
// its coherence calculator.

#include "coherence/ibi2coherence.h"
#include "core/ccore.h"
#include "core/ccoreapi.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Merivo {

class CCoreImpl
{
public:
    explicit CCoreImpl(CCore *core)
        : owner(core)
    {}

    // One device session opened by the core, as its callbacks know it. It
    // lives from the open until the session's last callback (its end), so a
    // late end of an earlier session never touches a later one.
    struct SessionLink
    {
        CCoreImpl *impl;
        // Set once the close of the session has been asked for; the handle
        // is not used for anything else from then on.
        bool closing = false;
        // Set when done has been called; no handler follows it.
        std::atomic<bool> ended{false};
    };

    // The bridges from the function interface's callbacks to the handlers.
    static int newKy2ScoreCallback(CCoreHandle session, int level, int accumulated, float coherence,
                                   int time, int *spectrum);
    static int newPPGCallback(CCoreHandle session, int *samples, int time);
    static int newIBICallback(CCoreHandle session, int ibi, int time, unsigned int artifact);
    static int resampleCallback(CCoreHandle session, int ibi, int time, unsigned int artifact);
    static int asyncResult(CCoreAsync *outcome);

    // The core's calculator. A call on the thread that delivers beats may
    // run while close or an open on another thread replaces the calculator:
    // the replacement frees the previous one only once no use holds it. A
    // use announces the calculator it holds in its thread's record, with a
    // plain store where the system has a process fence for the replacement
    // to pay with (an atomic exchange elsewhere), and takes no lock.
    class CalculatorSlot
    {
    public:
        // The calculator as it stood when the use began, or null; it stays
        // alive until the use ends. A use calls nothing outside the
        // calculator: uses on one thread never overlap, and no replacement
        // is asked for during one.
        class Use
        {
        public:
            explicit Use(const CalculatorSlot &slot);
            ~Use() { m_held.store(nullptr, std::memory_order_release); }
            Use(const Use &) = delete;
            Use &operator=(const Use &) = delete;

            explicit operator bool() const { return m_calculator != nullptr; }
            IBI2Coherence *operator->() const { return m_calculator; }

        private:
            std::atomic<IBI2Coherence *> &m_held;
            IBI2Coherence *m_calculator;
        };

        CalculatorSlot() = default;
        ~CalculatorSlot() { replace(nullptr); }
        CalculatorSlot(const CalculatorSlot &) = delete;
        CalculatorSlot &operator=(const CalculatorSlot &) = delete;

        // Installs `next` (or none) and frees the previous calculator once
        // no use holds it. Uses that begin meanwhile take `next` and are
        // not waited for, so a replacement ends however busy the users are.
        void replace(std::unique_ptr<IBI2Coherence> next);

    private:
        std::atomic<IBI2Coherence *> m_current{nullptr};
    };

    // Clears the transfer fields to their state before any transfer step.
    void resetTransfer();
    // After a transfer, what close's options ask of the handheld: erase its
    // flash (0x1), set its clock, delete its stored sessions (0x2).
    ErrorType doPreCloseOptions(int options);

    // Adds the norm bands and gauge limits by age and the person's score
    // against them.
    static void setIFeelValues(Assessment *assessment, int age, AssessmentIFeelGender gender);

    CCore *owner;
    ChallengeLevels challengeLevel = kChallengeLow;
    ApplyCoherenceArtifact artifactPolicy = kApplyArtifactPolicy;
    CalculatorSlot calculator;
    std::vector<int> handheldId = std::vector<int>(16, 0);
    int64_t handheldClock = 0;         // seconds since 1970 UTC, read with the id
    void *storedSessionDump = nullptr; // opaque handle of the function API
    int stallCount = 0;
    CCore::SyncStat transferStatus;
    int transferStep = -1;
    // The device session and its link, guarded by deviceLock: they are set
    // on the caller's thread and cleared on the close thread.
    CCoreHandle deviceHandle = nullptr;
    SessionLink *link = nullptr;
    std::mutex deviceLock;
};

} // namespace Merivo
