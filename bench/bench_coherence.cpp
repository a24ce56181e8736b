// Scoring a whole session through a calculation-only core, as rescoring and
// replay do: every beat resampled, every grid point scored. Beside it, the
// 128-point spectrum each score costs (also with the baseline build of its
// loops, which processors without AVX2 run), and for comparison Eigen's
// real-input transform of the same values, which the calculator does not
// use: it would change the last bits of every spectrum.

#include "benchstream.h"
#include "coherence/radixtransform.h"
#include "coherence/spectrumplan.h"
#include "core/ccore.h"

#include <benchmark/benchmark.h>

#include <unsupported/Eigen/FFT>

#include <cmath>
#include <complex>

namespace {

// Rescoring keeps one batch and one result for all beats and points; the
// live handler takes a new batch per beat and a new result per point, which
// costs the writing of all their slots.
template <bool KeptValues>
void scoreStream(benchmark::State &state)
{
    const std::vector<Merivo::ibi_t> beats = KyBench::oneHourStream();
    long points = 0;
    long scores = 0;
    for (auto _ : state) {
        Merivo::CCore core;
        core.openForCalcOnly(Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy);
        points = 0;
        scores = 0;
        Merivo::ScoreResult keptResult;
        const auto scoreBatch = [&](Merivo::ResampleBatch &batch) {
            Merivo::IBI2CPoint<Merivo::ibi_t> point;
            while (batch.nextPoint(point)) {
                ++points;
                if (KeptValues) {
                    if (core.addIbiToObtainNextScore(point.value, keptResult) && keptResult.valid)
                        ++scores;
                    benchmark::DoNotOptimize(keptResult);
                } else {
                    const Merivo::ScoreResult r = core.addIbiToObtainNextScore(point.value);
                    scores += r.valid ? 1 : 0;
                    benchmark::DoNotOptimize(r);
                }
            }
        };
        Merivo::ResampleBatch keptBatch;
        for (const Merivo::ibi_t &beat : beats) {
            if (KeptValues) {
                core.liveToResample(beat, false, keptBatch);
                scoreBatch(keptBatch);
            } else {
                Merivo::ResampleBatch fresh = core.liveToResample(beat, false);
                scoreBatch(fresh);
            }
        }
    }
    state.counters["beats"] = static_cast<double>(beats.size());
    state.counters["points"] = static_cast<double>(points);
    state.counters["scores"] = static_cast<double>(scores);
}

void scoreOneHour(benchmark::State &state)
{
    scoreStream<true>(state);
}

void scoreOneHourBatchPerBeat(benchmark::State &state)
{
    scoreStream<false>(state);
}

std::vector<double> windowValues()
{
    std::vector<double> values(128);
    for (size_t k = 0; k < values.size(); ++k)
        values[k] = 60 * std::sin(0.4 * double(k)) * std::sin(0.0245 * double(k));
    return values;
}

void spectrum128(benchmark::State &state)
{
    const std::vector<double> values = windowValues();
    std::vector<double> powers(values.size());
    for (auto _ : state) {
        Merivo::Spectrum::powers(values.data(), values.size(), powers.data());
        benchmark::DoNotOptimize(powers.data());
    }
}

void spectrum128BaselineLoops(benchmark::State &state)
{
    const bool wide = Merivo::Spectrum::RadixTransform::wideLoops();
    Merivo::Spectrum::RadixTransform::setWideLoops(false);
    spectrum128(state);
    Merivo::Spectrum::RadixTransform::setWideLoops(wide);
}

void spectrum128RealInput(benchmark::State &state)
{
    const std::vector<double> values = windowValues();
    std::vector<std::complex<double>> bins(values.size());
    std::vector<double> powers(values.size() / 2 + 1);
    Eigen::FFT<double> fft;
    fft.SetFlag(Eigen::FFT<double>::HalfSpectrum);
    for (auto _ : state) {
        fft.fwd(bins.data(), values.data(), Eigen::Index(values.size()));
        for (size_t k = 0; k < powers.size(); ++k)
            powers[k] = std::norm(bins[k]) / 8192.0;
        benchmark::DoNotOptimize(powers.data());
    }
}

} // namespace

BENCHMARK(scoreOneHour)->Unit(benchmark::kMillisecond);
BENCHMARK(scoreOneHourBatchPerBeat)->Unit(benchmark::kMillisecond);
BENCHMARK(spectrum128)->Unit(benchmark::kMicrosecond);
BENCHMARK(spectrum128BaselineLoops)->Unit(benchmark::kMicrosecond);
BENCHMARK(spectrum128RealInput)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
