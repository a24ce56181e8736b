// How a sensor's device table lets go of it: the time a close takes while a
// read waits for a report that will not come, and the CPU a reader spends
// on a sensor that vanished, beside a bare baseline (this thread asleep for
// the same time, nothing open). On the direct path (node 0) and behind the
// driver's node (1). The pass/fail suite only checks that neither hangs
// nor spins; these are the figures.

#include "usb/usbfunc.h"
#include "virtualsensorfixture.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

namespace {

using CCoreSpace::USBFunc;
using KyTest::VirtualSensorPlug;

// The selector value the tests open the virtual sensor with.
constexpr uint32_t kSecondSelector = 0xFFFFFFFFu;

double processCpuMs()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1000.0 +
           (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1000.0;
}

VirtualSensorPlug::Path pathOf(const benchmark::State &state)
{
    return state.range(0) ? VirtualSensorPlug::BehindNode : VirtualSensorPlug::DirectOnly;
}

USBFunc::DeviceHandle openSensor(USBFunc &usb)
{
    return usb.Helper_OpenHidDevice(0, 1, 0x10C4, kSecondSelector, 0, "CDrvV913", nullptr);
}

void BM_CloseWithReadPending(benchmark::State &state)
{
    VirtualSensorPlug plug(pathOf(state));
    plug.sensor->setSilent(true);
    USBFunc usb;
    for (auto _ : state) {
        state.PauseTiming();
        USBFunc::DeviceHandle handle = openSensor(usb);
        if (!USBFunc::Helper_isValidHandle(handle)) {
            state.SkipWithError("the virtual sensor did not open");
            break;
        }
        // The reader is now waiting for a report.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state.ResumeTiming();
        usb.Helper_CloseHidDevice(handle);
    }
}
BENCHMARK(BM_CloseWithReadPending)
    ->ArgNames({"node"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

void BM_VanishedSensorCpu(benchmark::State &state)
{
    const int seconds = 2;
    for (auto _ : state) {
        VirtualSensorPlug plug(pathOf(state));
        USBFunc usb;
        USBFunc::DeviceHandle handle = openSensor(usb);
        unsigned char report[9];
        if (!USBFunc::Helper_isValidHandle(handle) ||
            !USBFunc::ReadSync(handle, report, 9, nullptr)) {
            state.SkipWithError("the virtual sensor did not open");
            break;
        }
        plug.sensor->vanish();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double before = processCpuMs();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double used = processCpuMs() - before;

        const double bareBefore = processCpuMs();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double bare = processCpuMs() - bareBefore;
        usb.Helper_CloseHidDevice(handle);

        state.counters["cpu_ms_per_s"] = used / seconds;
        state.counters["bare_cpu_ms_per_s"] = bare / seconds;
        state.counters["ratio_to_bare"] = bare > 0 ? used / bare : 0.0;
    }
}
BENCHMARK(BM_VanishedSensorCpu)
    ->ArgNames({"node"})
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
