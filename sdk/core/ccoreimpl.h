#pragma once

// The private part of Merivo::CCore: the state of its device session and of
// its coherence calculator.

#include "coherence/ibi2coherence.h"
#include "core/ccore.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Merivo {

class CCoreImpl
{
public:
    explicit CCoreImpl(CCore *core)
        : owner(core)
    {}

    // Adds the norm bands and gauge limits by age and the person's score
    // against them.
    static void setIFeelValues(Assessment *assessment, int age, AssessmentIFeelGender gender);

    CCore *owner;
    ChallengeLevels challengeLevel = kChallengeLow;
    ApplyCoherenceArtifact artifactPolicy = kApplyArtifactPolicy;
    std::shared_ptr<IBI2Coherence> calculator;
    std::vector<int> handheldId = std::vector<int>(16, 0);
    int64_t handheldClock = 0;         // seconds since 1970 UTC, read with the id
    void *storedSessionDump = nullptr; // opaque handle of the function API
    int stallCount = 0;
    CCore::SyncStat transferStatus;
    int transferStep = -1;
    void *deviceHandle = nullptr; // opaque handle of the device session
};

} // namespace Merivo
