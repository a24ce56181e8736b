// Parsing a full handheld flash dump (4 MB of stored-session text) into
// session records: time per parse and the process's peak resident memory
// while it runs; a dump whose one record is as long as the range gives
// (the parse must stay linear in a record's length); and how long closing
// a dump takes while its parse is running.

#include "drivers/kyrv2protocol.h"
#include "drivers/storedsessionblob.h"
#include "handhelddumpfixture.h"
#include "peakmemory.h"
#include "virtualhandheldfixture.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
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

using KyBench::peakKiB;
using KyBench::resetPeak;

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

// One session whose sample record holds `bytes` of pairs, or of letters
// and blanks that never form a pair.
std::string longRecordDump(size_t bytes, bool pairs)
{
    std::string text = KyTest::handheldDump(KyTest::storedSessions(1, 3));
    std::string record = "<2 ";
    const std::string piece = pairs ? "I=812 H=72 R=F S=1 A=5 L=2 E=130 " : "IHRSALE xyz ";
    while (record.size() + piece.size() < bytes)
        record += piece;
    record += '>';
    return text + record;
}

void BM_ParseLongRecord(benchmark::State &state)
{
    const std::string text = longRecordDump(size_t(state.range(0)), state.range(1) != 0);
    std::vector<uint8_t> raw(text.size());
    const uint8_t id[16] = {};
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(raw.data(), text.data(), text.size());
        state.ResumeTiming();
        auto parsed = CCoreSpace::StoredSessions::parse(raw.data(), raw.size(), id);
        benchmark::DoNotOptimize(parsed->info.sessions);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseLongRecord)
    ->ArgNames({"bytes", "pairs"})
    ->Args({32 << 10, 1})
    ->Args({128 << 10, 1})
    ->Args({1 << 20, 1})
    ->Args({128 << 10, 0})
    ->Args({1 << 20, 0})
    ->Unit(benchmark::kMillisecond);

// A parse of a whole dump window made of one record is started, and closing
// the dump asks it to stop 20 ms later: the time from that request until
// the parse has returned.
void BM_CancelLongParse(benchmark::State &state)
{
    const std::string text = longRecordDump(CCoreSpace::Kyrv2::kDumpBufferSize - 64, true);
    std::vector<uint8_t> raw(text.size());
    const uint8_t id[16] = {};
    for (auto _ : state) {
        std::memcpy(raw.data(), text.data(), text.size());
        std::atomic<bool> cancel{false};
        std::thread parser([&] {
            auto parsed = CCoreSpace::StoredSessions::parse(raw.data(), raw.size(), id, nullptr,
                                                            nullptr, &cancel);
            benchmark::DoNotOptimize(parsed);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto asked = std::chrono::steady_clock::now();
        cancel = true;
        parser.join();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    }
}
BENCHMARK(BM_CancelLongParse)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The same through the driver: a virtual handheld serves a dump of one 1 MiB
// record (its transfer takes some seconds); once the transfer reaches its
// parse (90 %), the dump is deleted, which closes the transfer. Timed from
// the delete until it returns, the device's answers included.
void BM_CloseTransferDuringParse(benchmark::State &state)
{
    CCoreSpace::VirtualHandheld::Config config;
    config.storedText = longRecordDump(1 << 20, true);
    KyTest::VirtualHandheldPlug plug(config);
    KyTest::HandheldSession session;
    CCoreSpace::kyrv2Interface *driver = session.driver();
    if (!driver) {
        state.SkipWithError("no handheld session");
        return;
    }
    int parsing = 0;
    for (auto _ : state) {
        void *dump = driver->getStoredSessions();
        int percent = 0;
        while (dump && driver->isStoredSessionsBlobComplete(dump, &percent) == 1 && percent < 90)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        parsing += percent >= 90 && percent < 100 ? 1 : 0;
        const auto asked = std::chrono::steady_clock::now();
        driver->deleteStoredSessions(dump, 0);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    }
    state.counters["closed_while_parsing"] = parsing;
}
BENCHMARK(BM_CloseTransferDuringParse)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
