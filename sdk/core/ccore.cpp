#include "core/ccore.h"

#include "core/ccoreimpl.h"

#include <cstdlib>

namespace Merivo {

namespace {

// Kept in the form of the version-control keyword it was taken from.
const char kRevisionKeyword[] = "$Rev: 2123 $";

} // namespace

CCore::CCore()
    : m_impl(std::make_unique<CCoreImpl>(this))
{}

CCore::~CCore()
{
    // A device session is not stopped here: an owner that opened one closes
    // it before destroying the core.
    m_impl->calculator.reset();
}

void CCore::liveIbi(Merivo::ibi_t) {}
void CCore::ppg(int *, std::chrono::duration<double>) {}
void CCore::ky2score(int, int, float, int) {}
void CCore::ky2resampled(Merivo::ibi_t) {}
void CCore::done(Merivo::ErrorType) {}
void CCore::started(Merivo::ErrorType, Merivo::SensorType) {}
void CCore::error(Merivo::ErrorType) {}

int CCore::rev()
{
    return static_cast<int>(std::strtol(kRevisionKeyword + 6, nullptr, 10));
}

void CCore::openForCalcOnly(Merivo::ChallengeLevels level, Merivo::ApplyCoherenceArtifact policy)
{
    m_impl->challengeLevel = level;
    m_impl->artifactPolicy = policy;
    m_impl->calculator = std::make_shared<IBI2Coherence>(level, policy);
}

Merivo::ResampleBatch CCore::liveToResample(Merivo::ibi_t beat, bool flush)
{
    if (!m_impl->calculator)
        return ResampleBatch();
    return m_impl->calculator->liveToResample(beat, flush);
}

Merivo::ScoreResult CCore::addIbiToObtainNextScore(Merivo::ibi_t point)
{
    if (!m_impl->calculator)
        return ScoreResult();
    return m_impl->calculator->measure(point);
}

} // namespace Merivo
