// A stored 60-minute session (7,200 resampled beats, 720 scores with their
// spectra, the pulse wave a recording of that length stores) in a document
// window offscreen: loading it alone (the baseline), loading and drawing it
// at once (it blocks the window), and the three replay producers' time with
// the peak memory they add beside the size of the records they write.

#include "clienttable.h"
#include "document.h"
#include "documentcontroller.h"
#include "fakeapplicationwindow.h"
#include "playbackthreads.h"
#include "primarytable.h"
#include "replayrecords.h"
#include "sessiondata.h"
#include "storedsessionfixture.h"
#include "userclass.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// What a recording stores of an hour's pulse wave: one sample every
// 3.91 ms.
const KyTest::SessionShape kHour{3600, 7200, 720, int(3600 / 0.00391), true, 1700000000};

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Resident set now and at its peak since the last reset, in KiB (Linux).
double statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = field;
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::atof(line.c_str() + key.size());
    }
    return 0;
}

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// One database with one user and the hour's session, and a window showing
// it; built once for all benchmarks.
struct HourWindow
{
    HourWindow()
    {
        const QString path = dir.filePath(QStringLiteral("hour.kydb"));
        {
            DocumentController setup(path, nullptr);
            UserClass::ConstMembers identity;
            identity.firstName = QStringLiteral("Ada");
            identity.lastName = QStringLiteral("Lovelace");
            identity.userId = UserId::temporaryUserId();
            setup.clientTable()->addUser(UserClass(identity));
        }
        id = KyTest::storeSession(path, [](Session &s) { KyTest::fillSession(s, kHour); });
        window = new Document(nullptr, path);
        app.addDocument(window);
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (window && (!window->isVisible() || window->isConstructing()) &&
               Clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        window->resize(1105, 690);
        window->setViewMode(Viewmode::SessionView, Viewmode::NotRecording, id);
        window->setSessionInView(id);
    }
    ~HourWindow() { delete window.data(); }

    QTemporaryDir dir;
    KyTest::FakeApplicationWindow app;
    SessionId id;
    QPointer<Document> window;
};

// Made at the first use and gone before the application object.
std::unique_ptr<HourWindow> g_hour;

HourWindow &hour()
{
    if (!g_hour)
        g_hour = std::make_unique<HourWindow>();
    return *g_hour;
}

void BM_SetupSessionData(benchmark::State &state)
{
    HourWindow &h = hour();
    for (auto _ : state) {
        SessionData data;
        h.window->controller.setupSessionData(h.id, data, false);
        benchmark::DoNotOptimize(data.hrv.beats.size());
    }
}
BENCHMARK(BM_SetupSessionData)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_LoadAndDrawAll(benchmark::State &state)
{
    HourWindow &h = hour();
    double worst = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        h.window->replaySession(Document::ReplayDrawAll);
        worst = std::max(worst, std::chrono::duration<double>(Clock::now() - start).count());
        state.PauseTiming();
        // The compress request and the repaints the pass asked for.
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["worst_s"] = worst;
    state.counters["beats"] = kHour.beats;
    state.counters["pulse_samples"] = kHour.pulseSamples;
}
BENCHMARK(BM_LoadAndDrawAll)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReplayProducers(benchmark::State &state)
{
    HourWindow &h = hour();
    DocumentController &controller = h.window->controller;
    SessionData data;
    controller.setupSessionData(h.id, data, false);
    const Session &session = controller.primaryTable()->currentSession();
    const double expected = double(data.hrv.beats.size()) * ReplayRecords::kBeatBytes +
                            double(data.accumScore.points.size()) * ReplayRecords::kScoreBytes +
                            double(session.pulse.size()) * ReplayRecords::kPulseBytes;
    double peakAdded = 0;
    double written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        flushDeletes();
        // Freed memory goes back to the system, so the peak shows what the
        // producers take rather than what the heap kept from before.
        malloc_trim(0);
        resetPeak();
        const double before = statusKiB("VmRSS:");
        state.ResumeTiming();
        PpgPlaybackThread *pulse = controller.fillPulseReplay(session);
        EcPlaybackThread *scores = controller.fillScoreReplay(data);
        IbiPlaybackThread *beats = controller.fillBeatReplay(data);
        state.PauseTiming();
        peakAdded = std::max(peakAdded, (statusKiB("VmHWM:") - before) * 1024);
        written = double(pulse->buffer().size() + scores->buffer().size() + beats->buffer().size());
        controller.deleteReplayThreads();
        flushDeletes();
        state.ResumeTiming();
    }
    state.counters["records_bytes"] = written;
    state.counters["expected_bytes"] = expected;
    state.counters["peak_added_bytes"] = peakAdded;
    state.counters["peak_to_expected"] = expected > 0 ? peakAdded / expected : 0;
}
BENCHMARK(BM_ReplayProducers)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // Offscreen, with settings and documents of its own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    g_hour.reset();
    benchmark::Shutdown();
    return 0;
}
