/*
 * Answers the core's calculation calls by passing them to the calculator in the impl's slot.
 * openForCalcOnly installs a calculator; the calls that follow take a use of it, which keeps it
 * alive until they return. The forms that return a batch or a score wrap those that fill the
 * caller's object. Whole recordings go through the same calculator, with durations and age norms
 * added here.
 */
#include "core/ccore.h"

#include "core/ccoreimpl.h"

#include <algorithm>
#include <cstdlib>

namespace Merivo {

namespace {

// Kept in the form of the version-control keyword it was taken from.
const char kRevisionKeyword[] = "$Rev: 2123 $";

} // namespace

// The impl gets a pointer back to this core, through which the device callbacks reach the virtual
// handlers.
CCore::CCore()
    : m_impl(std::make_unique<CCoreImpl>(this))
{}

// A device session is not stopped here: an owner that opened one closes it
// before destroying the core. The calculator goes with its slot.
CCore::~CCore() = default;

Merivo::ChallengeLevels CCore::challengeLevel() const
{
    return m_impl->challengeLevel;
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
    // Skips the six characters of "$Rev: "; strtol then stops at the space before the closing $,
    // giving 2123.
    return static_cast<int>(std::strtol(kRevisionKeyword + 6, nullptr, 10));
}

void CCore::openForCalcOnly(Merivo::ChallengeLevels level, Merivo::ApplyCoherenceArtifact policy)
{
    // Outlives this calculator: a later open with kChallengeNone starts the device at this level.
    m_impl->challengeLevel = level;
    m_impl->artifactPolicy = policy;
    // replace waits until no use holds the old calculator, so the calling thread must not be
    // inside a use of it.
    m_impl->calculator.replace(std::make_unique<IBI2Coherence>(level, policy));
}

Merivo::ResampleBatch CCore::liveToResample(Merivo::ibi_t beat, bool flush)
{
    ResampleBatch batch;
    liveToResample(beat, flush, batch);
    return batch;
}

void CCore::liveToResample(Merivo::ibi_t beat, bool flush, Merivo::ResampleBatch &batch)
{
    // Runs on the thread that delivers beats while close may release the
    // calculator on another; the use keeps it alive for this call.
    const CCoreImpl::CalculatorSlot::Use calculator(m_impl->calculator);
    if (calculator)
        calculator->liveToResample(beat, flush, batch);
    else
        batch.clear();
}

Merivo::ScoreResult CCore::addIbiToObtainNextScore(Merivo::ibi_t point)
{
    ScoreResult result;
    addIbiToObtainNextScore(point, result);
    return result;
}

bool CCore::addIbiToObtainNextScore(Merivo::ibi_t point, Merivo::ScoreResult &result)
{
    const CCoreImpl::CalculatorSlot::Use calculator(m_impl->calculator);
    return calculator && calculator->measure(point, result);
}

std::vector<double> *CCore::resampleToSpectrumAverage(const std::vector<Merivo::ibi_t> &points)
{
    const CCoreImpl::CalculatorSlot::Use calculator(m_impl->calculator);
    if (!calculator)
        return nullptr;
    // The use ends on return but the list stays with the calculator, so the pointer holds only
    // until the next computation or replacement.
    return calculator->resampleToSpectrumAverage(points);
}

Merivo::Assessment CCore::convertLiveToAssessment(const std::vector<Merivo::ibi_t> *beats, int age,
                                                  Merivo::AssessmentIFeelGender gender,
                                                  Merivo::AssessmentType type)
{
    const CCoreImpl::CalculatorSlot::Use calculator(m_impl->calculator);
    if (!beats || !calculator)
        return Assessment();

    auto isValid = [](const ibi_t &b) { return b.isValid(); };
    const auto firstValid = std::find_if(beats->begin(), beats->end(), isValid);
    // base() of the reverse iterator is one past the last valid beat, so the span includes invalid
    // beats between valid ones but not those at the ends. For 700 (invalid), 800, 900 (invalid),
    // 1000 and 600 (invalid) ms, span is 2.7 s, total 4.0 s and valid 1.8 s.
    const auto lastValid = std::find_if(beats->rbegin(), beats->rend(), isValid);
    double span = 0;
    if (firstValid != beats->end()) {
        for (auto it = firstValid; it != lastValid.base(); ++it)
            span += it->ibi / 1000.0;
    }
    if (span < 64 && type == kAssessmentHrv)
        return Assessment();
    // Measures over fewer than two valid beats are not defined.
    if (std::count_if(beats->begin(), beats->end(), isValid) < 2)
        return Assessment();

    Assessment a = calculator->convertLiveToAssessment(*beats, type);
    if (a.type == kAssessmentNotComputed)
        return a;
    // Works out the percentage from the mhrr in the assessment, so it has to follow the
    // conversion.
    CCoreImpl::setIFeelValues(&a, age, gender);
    double total = 0;
    double valid = 0;
    for (const ibi_t &b : *beats) {
        total += b.ibi / 1000.0;
        if (b.isValid())
            valid += b.ibi / 1000.0;
    }
    a.duration = span;
    a.totalDuration = total;
    a.validDuration = valid;
    return a;
}

std::vector<Merivo::ibi_t> *CCore::getIbisResult()
{
    const CCoreImpl::CalculatorSlot::Use calculator(m_impl->calculator);
    return calculator ? calculator->keptBeats() : nullptr;
}

const Merivo::AssessmentNormsRow *CCore::assessmentNorms()
{
    // A static table, so it needs no calculator and outlasts a replacement.
    return &IBI2Coherence::assessmentNorms[0];
}

} // namespace Merivo
