// Whole-recording computations through a calculation-only core: the
// average spectrum of sessions of one to eight hours (linear in the hours),
// HRV assessments of ten minutes and of recordings whose point counts are
// prime or have only small factors, and the whole-recording spectrum of
// those lengths on its own.

#include "../tests/support/syntheticbeats.h"
#include "coherence/spectrumplan.h"
#include "core/ccore.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// The stored grid points of a session: 7,200 points an hour.
std::vector<Merivo::ibi_t> storedPoints(int hours)
{
    std::vector<Merivo::ibi_t> points;
    for (int i = 0; i < 7200 * hours; ++i)
        points.emplace_back(900 + 60 * std::sin(i * 0.0628) + 15 * std::sin(i * 0.83),
                            Merivo::ibi_t::kResampled, Merivo::ibi_t::kNoArtifact);
    return points;
}

void spectrumAverage(benchmark::State &state)
{
    const std::vector<Merivo::ibi_t> points = storedPoints(int(state.range(0)));
    Merivo::CCore core;
    core.openForCalcOnly(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
    for (auto _ : state)
        benchmark::DoNotOptimize(core.resampleToSpectrumAverage(points)->data());
    state.counters["windows"] = static_cast<double>((points.size() - 128 + 9) / 10);
}

// Each computation on a fresh core, as the application makes one for each.
void assessEach(benchmark::State &state, const std::vector<Merivo::ibi_t> &beats)
{
    for (auto _ : state) {
        Merivo::CCore core;
        core.openForCalcOnly(Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy);
        const Merivo::Assessment a =
            core.convertLiveToAssessment(&beats, 40, Merivo::kGenderOther, Merivo::kAssessmentHrv);
        benchmark::DoNotOptimize(a.normCoherence);
    }
    state.counters["beats"] = static_cast<double>(beats.size());
}

void hrvAssessmentOfPoints(benchmark::State &state)
{
    assessEach(state, KyTest::recordingOfPoints(size_t(state.range(0)), unsigned(state.range(0))));
    state.counters["minutes"] = double(state.range(0)) / 120.0;
    state.counters["chirp"] = Merivo::Spectrum::usesChirpTransform(size_t(state.range(0)));
}

void spectrumOfLength(benchmark::State &state)
{
    std::vector<double> values(size_t(state.range(0)));
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = 60 * std::sin(0.0628 * double(k)) + 15 * std::sin(0.83 * double(k));
    std::vector<double> powers(values.size());
    for (auto _ : state) {
        Merivo::Spectrum::powers(values.data(), values.size(), powers.data());
        benchmark::DoNotOptimize(powers.data());
    }
    state.counters["chirp"] = Merivo::Spectrum::usesChirpTransform(values.size());
}

void hrvAssessmentTenMinutes(benchmark::State &state)
{
    assessEach(state, KyTest::breathingBeats(600, 850, 70, 0.1));
}

} // namespace

BENCHMARK(spectrumAverage)
    ->ArgName("hours")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(hrvAssessmentTenMinutes)->Unit(benchmark::kMillisecond);
// 8,640 points (72 min: 2^6 3^3 5), 8,999 (75 min, prime), 4,800 and 4,799
// (40 min), 5,400 (45 min).
BENCHMARK(hrvAssessmentOfPoints)
    ->ArgName("points")
    ->Arg(8640)
    ->Arg(8999)
    ->Arg(4800)
    ->Arg(4799)
    ->Arg(5400)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(spectrumOfLength)
    ->ArgName("n")
    ->Arg(128)
    ->Arg(4799)
    ->Arg(4800)
    ->Arg(7187)
    ->Arg(8640)
    ->Arg(8999)
    ->Arg(9000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
