// Whole-recording computations: the average spectrum of a one-hour session
// and a ten-minute HRV assessment, each through a calculation-only core.

#include "../tests/support/syntheticbeats.h"
#include "core/ccore.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void spectrumAverageOneHour(benchmark::State &state)
{
    // The stored grid points of a one-hour session: 7,200 points, 708 windows.
    std::vector<Merivo::ibi_t> points;
    for (int i = 0; i < 7200; ++i)
        points.emplace_back(900 + 60 * std::sin(i * 0.0628) + 15 * std::sin(i * 0.83),
                            Merivo::ibi_t::kResampled, Merivo::ibi_t::kNoArtifact);
    Merivo::CCore core;
    core.openForCalcOnly(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    for (auto _ : state)
        benchmark::DoNotOptimize(core.resampleToSpectrumAverage(points)->data());
    state.counters["windows"] = static_cast<double>((points.size() - 128 + 9) / 10);
}

void hrvAssessmentTenMinutes(benchmark::State &state)
{
    const std::vector<Merivo::ibi_t> beats = KyTest::breathingBeats(600, 850, 70, 0.1);
    for (auto _ : state) {
        Merivo::CCore core;
        core.openForCalcOnly(Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy);
        const Merivo::Assessment a =
            core.convertLiveToAssessment(&beats, 40, Merivo::kGenderOther, Merivo::kAssessmentHrv);
        benchmark::DoNotOptimize(a.normCoherence);
    }
    state.counters["beats"] = static_cast<double>(beats.size());
}

} // namespace

BENCHMARK(spectrumAverageOneHour)->Unit(benchmark::kMillisecond);
BENCHMARK(hrvAssessmentTenMinutes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
