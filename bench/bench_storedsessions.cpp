// Parsing a full handheld flash dump (4 MB of stored-session text) into
// session records: time per parse and the process's peak resident memory
// while it runs.

#include "drivers/kyrv2protocol.h"
#include "drivers/storedsessionblob.h"
#include "handhelddumpfixture.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A dump filled with sessions up to the dump window, as a full handheld holds.
std::string fullDump()
{
    std::string text = KyTest::handheldDump({});
    int n = 0;
    for (;;) {
        std::vector<KyTest::StoredSession> one = KyTest::storedSessions(1, 600);
        one[0].day = 1 + n % 28;
        const std::string session = one[0].text();
        if (text.size() + session.size() > CCoreSpace::Kyrv2::kDumpBufferSize)
            break;
        text += session;
        ++n;
    }
    text.resize(CCoreSpace::Kyrv2::kDumpBufferSize, char(0xFF));
    return text;
}

// Resets the peak resident set to the current one (Linux).
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident set in KiB.
double peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::atof(line.c_str() + 6);
    }
    return 0;
}

void BM_ParseFullDump(benchmark::State &state)
{
    const std::string text = fullDump();
    std::vector<uint8_t> raw(text.size());
    const uint8_t id[16] = {};
    int sessions = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(raw.data(), text.data(), text.size());
        resetPeak();
        state.ResumeTiming();
        auto parsed = CCoreSpace::StoredSessions::parse(raw.data(), raw.size(), id);
        sessions = parsed->info.sessionCount;
        benchmark::DoNotOptimize(parsed->info.sessions);
        state.PauseTiming();
        peak = std::max(peak, peakKiB());
        parsed.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["sessions"] = sessions;
    state.counters["peak_MB"] = peak / 1024.0;
}
BENCHMARK(BM_ParseFullDump)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
