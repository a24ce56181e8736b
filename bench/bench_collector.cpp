// Throughput of the pulse-wave collector: one sample is one pulse-wave step
// and one beat-detection step, as the sensor driver feeds them.

#include "collector/datacollector.h"
#include "collectorfixture.h"
#include "usb/virtual/syntheticpulsewave.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_CollectorSamples(benchmark::State &state)
{
    CCoreSpace::SyntheticPulseWave wave(CCoreSpace::SyntheticPulseWave::Options(), 70.0, 0.1, 5.0);
    std::vector<unsigned int> samples(1 << 16);
    for (unsigned int &s : samples)
        s = wave.nextSample();

    KyTest::RecordingCollectorSession session;
    KyTest::FixedScales scales;
    CCoreSpace::CDataCollector collector(&session, &scales, 8, 51, 4);
    size_t i = 0;
    for (auto _ : state) {
        const unsigned int s = samples[i];
        i = (i + 1) & (samples.size() - 1);
        collector.collectNewSamplePpg(s);
        collector.collectNewSampleIbi(s);
        if (i == 0) {
            session.beats.clear();
            session.blocks.clear();
            session.blockEnds.clear();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // The sensor delivers two samples per 5.113 ms.
    const double sensorRate = 2000.0 / 5.113;
    state.counters["x_real_time"] =
        benchmark::Counter(double(state.iterations()) / sensorRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CollectorSamples);

} // namespace

BENCHMARK_MAIN();
