// CPU time the SDK spends on a live session, per minute of session: the
// facade opens the virtual pulse sensor (65 bpm, breathing at 0.1 Hz) at its
// real rate and scores every beat as the application does, while this
// thread only waits. Everything the process spends meanwhile runs on the
// SDK's threads (USB reader, driver reading thread, the two timers, open and
// close) and on the virtual sensor's clock thread, which stands for the
// sensor's hardware (it makes each report when it falls due) and is taken
// off. Each of the SDK's device and timer threads is reported on its own.
//
// Variant 11 is the sensor the SDK looks for first and sends its 390 samples
// a second like every real variant; the virtual variant 13 sends 500 a
// second (its beat scale asks for 2 ms a sample), a quarter more reports.

#include "core/ccore.h"
#include "kyronasensor.h"
#include "os/osal.h"
#include "usb/osqueue.h"
#include "usb/virtual/virtualdevices.h"

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// CPU seconds of the process's live threads so far, by thread name. Threads
// that share a name are told apart by start order: "CDrvV913" is the USB
// reader, "CDrvV913#2" the driver's reading thread started after it.
std::map<std::string, double> cpuByThreadName()
{
    struct Task
    {
        unsigned long long start;
        std::string name;
        double seconds;
    };
    std::vector<Task> found;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return {};
    while (dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        const std::string folder = std::string("/proc/self/task/") + task->d_name;
        Task t{0, {}, 0};
        std::ifstream(folder + "/comm") >> t.name;
        double ns = 0;
        std::ifstream(folder + "/schedstat") >> ns;
        t.seconds = ns * 1e-9;
        // Field 22 of stat, counted after the parenthesised name.
        std::string stat;
        std::getline(std::ifstream(folder + "/stat"), stat);
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 22 && fields >> field; ++i)
            if (i == 22)
                t.start = std::stoull(field);
        found.push_back(t);
    }
    closedir(tasks);
    std::stable_sort(found.begin(), found.end(),
                     [](const Task &a, const Task &b) { return a.start < b.start; });
    std::map<std::string, double> seconds;
    std::map<std::string, int> seen;
    for (const Task &t : found) {
        const int n = ++seen[t.name];
        seconds[n == 1 ? t.name : t.name + "#" + std::to_string(n)] += t.seconds;
    }
    return seconds;
}

// CPU seconds per minute of `wall` seconds that the threads called `name`
// spent between two readings of cpuByThreadName(); with an empty `before`,
// since they started.
double perMinute(const std::map<std::string, double> &after,
                 const std::map<std::string, double> &before, const char *name, double wall)
{
    const auto found = after.find(name);
    if (found == after.end())
        return 0.0;
    const auto earlier = before.find(name);
    return (found->second - (earlier == before.end() ? 0.0 : earlier->second)) / wall * 60.0;
}

class ScoringCore : public Merivo::CCore
{
public:
    void started(Merivo::ErrorType result, Merivo::SensorType) override { startResult = result; }
    void liveIbi(Merivo::ibi_t beat) override
    {
        ++beats;
        Merivo::ResampleBatch batch = liveToResample(beat, false);
        Merivo::IBI2CPoint<Merivo::ibi_t> point;
        while (batch.nextPoint(point)) {
            if (addIbiToObtainNextScore(point.value).valid)
                ++scores;
        }
    }
    void done(Merivo::ErrorType) override { ended = true; }

    std::atomic<int> startResult{0};
    std::atomic<int> beats{0};
    std::atomic<int> scores{0};
    std::atomic<bool> ended{false};
};

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void BM_LiveSessionCpu(benchmark::State &state)
{
    const double sessionSeconds = double(state.range(0));
    CCoreSpace::VirtualDevices::SensorSetup setup;
    setup.config.variant = int(state.range(2));
    setup.path = state.range(1) ? CCoreSpace::VirtualDevices::SensorSetup::Node
                                : CCoreSpace::VirtualDevices::SensorSetup::Hid;
    std::string error;
    // The program loads the sensor driver at its start.
    KyronaSensor::load();
    if (!CCoreSpace::VirtualDevices::Install(setup, &error)) {
        KyronaSensor::unload();
        state.SkipWithError(error.c_str());
        return;
    }
    double sdkPerMinute = 0;
    double processPerMinute = 0;
    for (auto _ : state) {
        ScoringCore core;
        const double cpuBefore = processCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        core.open(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
        core.openForCalcOnly(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
        if (!waitFor([&] { return core.startResult.load() != 0; }, 20000) ||
            core.startResult.load() != Merivo::kSuccess) {
            state.SkipWithError("the virtual sensor did not start");
            break;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(sessionSeconds));
        // The device's two threads and the two timers, just before they end.
        const std::map<std::string, double> byName = cpuByThreadName();
        core.stop();
        waitFor([&] { return core.ended.load(); }, 10000);
        const double cpu = processCpuSeconds() - cpuBefore;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const auto share = [&](const char *name) { return perMinute(byName, {}, name, wall); };
        // The virtual device's clock stands for the sensor's own hardware.
        const double devicePerMinute = share("VirtualUsbClock");
        processPerMinute = cpu / wall * 60.0;
        sdkPerMinute = cpu / wall * 60.0 - devicePerMinute;
        state.counters["usb_reader_cpu_s_per_min"] = share("CDrvV913");
        state.counters["reading_thread_cpu_s_per_min"] = share("CDrvV913#2");
        state.counters["ppg_tick_cpu_s_per_min"] = share("PPG_TICK");
        state.counters["sys_tick_cpu_s_per_min"] = share("SYS_TICK");
        state.counters["virtual_device_cpu_s_per_min"] = devicePerMinute;
        state.counters["beats"] = core.beats.load();
        state.counters["scores"] = core.scores.load();
        core.close(0);
    }
    CCoreSpace::VirtualDevices::RemoveAll();
    KyronaSensor::unload();
    state.counters["sdk_cpu_s_per_min"] = sdkPerMinute;
    state.counters["process_cpu_s_per_min"] = processPerMinute;
}
// A minute of session over the direct path (node 0) and behind the driver's
// node (1), with each kind of sensor.
BENCHMARK(BM_LiveSessionCpu)
    ->ArgNames({"seconds", "node", "variant"})
    ->Args({60, 0, 11})
    ->Args({60, 1, 11})
    ->Args({60, 0, 13})
    ->Args({60, 1, 13})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// What the same threads cost with no work at all, for comparison: a device
// clock wakes a reader at the sensor's report rate as the virtual sensor
// does, the reader posts an empty report into the SDK's queue for a second
// thread, both hand over as the SDK's device threads do, and two of the
// SDK's timers tick at 55 and 500 ms with nothing to do. The difference to
// the session above is what the SDK's own work costs; the rest is what this
// machine charges for waking threads.
void BM_BareThreadsCpu(benchmark::State &state)
{
    const double sessionSeconds = double(state.range(0));
    const CCoreSpace::VirtualPulseSensor::Variant *variant =
        CCoreSpace::VirtualPulseSensor::FindVariant(int(state.range(1)));
    const auto period = std::chrono::microseconds(
        int64_t(variant->samplesPerReport * variant->msPerSamplePair / 2.0 * 1000.0));
    struct Report
    {
        unsigned char bytes[8];
    };
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable due;
        bool reportDue = false;
        std::atomic<bool> stop{false};
        CCoreSpace::OSQUEUE<Report> queue;
        std::thread clock([&] {
            pthread_setname_np(pthread_self(), "BareClock");
            auto next = std::chrono::steady_clock::now();
            std::unique_lock<std::mutex> held(lock);
            while (!stop) {
                next += period;
                due.wait_until(held, next, [&] { return stop.load(); });
                reportDue = true;
                due.notify_all();
            }
        });
        std::thread reader([&] {
            pthread_setname_np(pthread_self(), "BareReader");
            CCoreSpace::OSal::OSYieldToWaker();
            while (!stop) {
                {
                    std::unique_lock<std::mutex> held(lock);
                    due.wait(held, [&] { return reportDue || stop.load(); });
                    reportDue = false;
                }
                queue.Post(Report{});
            }
            queue.Post(Report{});
        });
        std::thread consumer([&] {
            pthread_setname_np(pthread_self(), "BareConsumer");
            CCoreSpace::OSal::OSYieldToWaker();
            Report report;
            while (!stop)
                queue.Pend(2500, &report);
        });
        CCoreSpace::TIMER_QUEUE_COLLECTION *timers = CCoreSpace::OSal::CreateTimerQueue();
        CCoreSpace::TIMER_QUEUE_COLLECTION *timer = nullptr;
        const auto idle = [](void *) {};
        CCoreSpace::OSal::CreateTimerQueueTimer(&timer, timers, idle, nullptr, 0, 55, 0,
                                                "BareTick55");
        CCoreSpace::OSal::CreateTimerQueueTimer(&timer, timers, idle, nullptr, 0, 500, 0,
                                                "BareTick500");
        const auto wallBefore = std::chrono::steady_clock::now();
        const std::map<std::string, double> before = cpuByThreadName();
        std::this_thread::sleep_for(std::chrono::duration<double>(sessionSeconds));
        const std::map<std::string, double> after = cpuByThreadName();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        const auto share = [&](const char *name) { return perMinute(after, before, name, wall); };
        state.counters["reader_cpu_s_per_min"] = share("BareReader");
        state.counters["consumer_cpu_s_per_min"] = share("BareConsumer");
        state.counters["tick_55ms_cpu_s_per_min"] = share("BareTick55");
        state.counters["tick_500ms_cpu_s_per_min"] = share("BareTick500");
        state.counters["threads_cpu_s_per_min"] = share("BareReader") + share("BareConsumer") +
                                                  share("BareTick55") + share("BareTick500");
        state.counters["clock_cpu_s_per_min"] = share("BareClock");
        CCoreSpace::OSal::DeleteTimerQueue(timers);
        {
            std::lock_guard<std::mutex> held(lock);
            stop = true;
            due.notify_all();
        }
        clock.join();
        reader.join();
        consumer.join();
    }
}
BENCHMARK(BM_BareThreadsCpu)
    ->ArgNames({"seconds", "variant"})
    ->Args({60, 11})
    ->Args({60, 13})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
