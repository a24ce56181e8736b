// CPU time of the whole program per minute of recording: a real document
// window offscreen records from the virtual pulse sensor at its real rate
// (65 bpm, breathing at 0.1 Hz) through the device SDK, with everything a
// recording runs in the program (graphs, pacer, strip, inspector, live-data
// server, session store). The virtual sensor's clock thread stands for the
// sensor's own hardware and is taken off, as in bench_livesession, whose
// SDK-only figure is the baseline. Two layouts: the panes a recording leaves
// ("Pulse" and "Coherence Ratio" below the HRV graph) and "Pulse" beside
// "Power Spectrum".

#include "benchqt.h"
#include "clienttable.h"
#include "document.h"
#include "documentcontroller.h"
#include "fakeapplicationwindow.h"
#include "splitters.h"
#include "userclass.h"
#include "virtualsensorfixture.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// CPU seconds so far of the live threads called `name`.
double threadCpuSeconds(const std::string &name)
{
    double seconds = 0;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return 0;
    while (dirent *task = readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        const std::string folder = std::string("/proc/self/task/") + task->d_name;
        std::string comm;
        std::ifstream(folder + "/comm") >> comm;
        if (comm != name)
            continue;
        double ns = 0;
        std::ifstream(folder + "/schedstat") >> ns;
        seconds += ns * 1e-9;
    }
    closedir(tasks);
    return seconds;
}

template <typename Condition>
bool spinUntil(Condition condition, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The program's own event loop for that long: the measured thread sleeps
// whenever the program has nothing to do.
void runFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_RecordingCpu(benchmark::State &state)
{
    const double sessionSeconds = double(state.range(0));
    const bool spectrumBelow = state.range(1) != 0;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cpu.kydb"));
    {
        DocumentController setup(path, nullptr);
        UserClass::ConstMembers identity;
        identity.firstName = QStringLiteral("Ada");
        identity.lastName = QStringLiteral("Lovelace");
        identity.userId = UserId::temporaryUserId();
        setup.clientTable()->addUser(UserClass(identity));
    }
    KyTest::FakeApplicationWindow app;
    std::unique_ptr<KyTest::VirtualSensorPlug> plug;
    try {
        plug = std::make_unique<KyTest::VirtualSensorPlug>(
            KyTest::VirtualSensorPlug::BehindNode, CCoreSpace::VirtualPulseSensor::Config{}, true);
    } catch (const std::exception &error) {
        state.SkipWithError(error.what());
        return;
    }

    for (auto _ : state) {
        QPointer<Document> window = new Document(nullptr, path);
        app.addDocument(window);
        if (!spinUntil([&] { return window && window->isVisible() && !window->isConstructing(); },
                       20000)) {
            state.SkipWithError("the window did not open");
            break;
        }
        runFor(0.5);
        SensorManager::getInstance()->setActiveWindow(window);
        window->controller.startRecording();
        if (!spinUntil([&] { return window && window->viewmode.isCalibrated(); }, 30000)) {
            state.SkipWithError("the recording did not start");
            break;
        }
        if (spectrumBelow) {
            window->splitters->select(1, QStringLiteral("Pulse"));
            window->splitters->select(2, QStringLiteral("Power Spectrum"));
        }
        runFor(1.0);
        const auto below = [&] {
            return window->splitters->current(1) + QStringLiteral(" | ") +
                   window->splitters->current(2);
        };
        const QString started = below();

        const double cpuBefore = processCpuSeconds();
        const double clockBefore = threadCpuSeconds("VirtualUsbClock");
        const auto wallBefore = Clock::now();
        runFor(sessionSeconds);
        const double cpu = processCpuSeconds() - cpuBefore;
        const double device = threadCpuSeconds("VirtualUsbClock") - clockBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        state.counters["program_cpu_s_per_min"] = (cpu - device) / wall * 60.0;
        state.counters["virtual_device_cpu_s_per_min"] = device / wall * 60.0;
        // The graphs below the HRV graph when the measurement began and
        // ended (the recording's first minute may change them).
        state.SetLabel((started + QStringLiteral(" -> ") + below()).toStdString());

        window->controller.stopRecordingOrReplaying();
        spinUntil([&] { return !SensorManager::getInstance()->isRunning(); }, 20000);
        delete window.data();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_RecordingCpu)
    ->ArgNames({"seconds", "spectrum"})
    ->Args({60, 0})
    ->Args({60, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    // Offscreen, with settings and documents of its own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    return KyBench::runWithQt(argc, argv);
}
