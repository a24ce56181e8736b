// Scoring a whole session through a calculation-only core, as rescoring and
// replay do: every beat resampled, every grid point scored.

#include "../tests/support/syntheticbeats.h"
#include "core/ccore.h"

#include <benchmark/benchmark.h>

namespace {

void scoreOneHour(benchmark::State &state)
{
    // About 4,300 beats at 72 beats per minute: 7,200 grid points, 716 scores.
    const std::vector<Merivo::ibi_t> beats = KyTest::breathingBeats(3600, 837, 80, 0.1);
    long points = 0;
    long scores = 0;
    for (auto _ : state) {
        Merivo::CCore core;
        core.openForCalcOnly(Merivo::kChallengeMedium, Merivo::kApplyArtifactPolicy);
        points = 0;
        scores = 0;
        for (const Merivo::ibi_t &beat : beats) {
            Merivo::ResampleBatch batch = core.liveToResample(beat, false);
            Merivo::IBI2CPoint<Merivo::ibi_t> point;
            while (batch.nextPoint(point)) {
                ++points;
                const Merivo::ScoreResult r = core.addIbiToObtainNextScore(point.value);
                scores += r.valid ? 1 : 0;
                benchmark::DoNotOptimize(r);
            }
        }
    }
    state.counters["beats"] = static_cast<double>(beats.size());
    state.counters["points"] = static_cast<double>(points);
    state.counters["scores"] = static_cast<double>(scores);
}

} // namespace

BENCHMARK(scoreOneHour)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
