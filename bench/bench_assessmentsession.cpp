// The running assessment on long HRV sessions: the finishing step of a
// 60-minute session beside the SDK's own computation of the same beats, and
// the 50 ms tick at minute 3 and at minute 60 of the measurement.
#include "assessclock.h"
#include "assessmentrecord.h"
#include "assessmentview.h"
#include "core/ccore.h"
#include "onesession.h"
#include "sessionhrvgraph.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

namespace {

using namespace KyAssess;

// A clock that moves only when a benchmark changes `now`, in milliseconds, so an hour of
// measurement passes without waiting.
class BenchClock : public AssessClock
{
public:
    double nowMs() const override { return now; }
    double now = 1000;
};

BenchClock g_clock;

// Live beats of a heart around 65 bpm breathing at 0.1 Hz, with a little noise.
QVector<Merivo::ibi_t> breathingBeats(double minutes)
{
    // The fixed seed makes every call with the same length return the same beats, so the
    // computation and the finishing step work on equal data.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 8);
    QVector<Merivo::ibi_t> beats;
    double t = 0;
    while (t < minutes * 60) {
        // A mean of 923 ms is about 65 bpm. The sine swings it between 863 and 983 ms before
        // noise, once every 10 s, as t is in seconds.
        const double ibi = 923 + 60 * std::sin(2 * M_PI * 0.1 * t) + noise(random);
        beats.append(Merivo::ibi_t(ibi, Merivo::ibi_t::kLive, 0));
        t += ibi / 1000;
    }
    return beats;
}

// A shown view with an HRV session in it, which measure() puts into the middle of a measurement.
struct Page
{
    Page()
    {
        view.pageSize = QSize(1100, 700);
        view.resize(1100, 700);
        view.userAge = 40;
        view.userGender = 1;
        session = new HRVSession(&view);
        session->setup();
        view.show();
        // Lets the events posted by show() be handled now, including those that handlers post in
        // turn, so they don't fall into the timing.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    // Members are destroyed after this body, so the session goes while the view it was given still
    // exists.
    ~Page() { delete session; }

    // A measurement that has run for `minutes`, its curve built beat by beat.
    void measure(double minutes)
    {
        session->enterState(OneSession::Calibrating);
        // Set directly, without enterState(); the lines below supply the clock, beats and curve of
        // a running measurement.
        session->state = OneSession::Measuring;
        session->measurementClock.restart();
        session->record->beats = breathingBeats(minutes);
        session->record->date = QDateTime::currentDateTime();
        double elapsed = 0;
        // The filter starts fresh, then takes the beats one at a time in recorded order, as a live
        // session would deliver them.
        session->filter.reset(5);
        for (const Merivo::ibi_t &beat : qAsConst(session->record->beats)) {
            session->hrvGraph->appendIbiToPath(session->hrvGraph->path,
                                               session->filter.filter(beat));
            elapsed += beat.ibi;
        }
        // The clock was restarted before this jump, so the beats' total becomes the elapsed time:
        // 3 minutes of beats add about 180,000 ms, and goodSeconds becomes about 180.
        g_clock.now += elapsed;
        session->lastGoodBeatMs = session->measurementClock.elapsedMs();
        session->goodSeconds = elapsed / 1000;
    }

    AssessmentView view;
    HRVSession *session = nullptr;
};

void BM_SdkComputation60Min(benchmark::State &state)
{
    const QVector<Merivo::ibi_t> beats = breathingBeats(60);
    // The core takes a std::vector, so the copy is made once, outside the timing.
    const std::vector<Merivo::ibi_t> live(beats.cbegin(), beats.cend());
    for (auto _ : state) {
        Merivo::CCore core;
        core.openForCalcOnly(Merivo::kChallengeLow, Merivo::kApplyArtifactPolicy);
        benchmark::DoNotOptimize(
            core.convertLiveToAssessment(&live, 40, Merivo::kGenderFemale, Merivo::kAssessmentHrv));
    }
}
BENCHMARK(BM_SdkComputation60Min)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FinishSixtyMinuteHrv(benchmark::State &state)
{
    for (auto _ : state) {
        // Finishing uses up the session, so each iteration builds a new page. Building, measuring
        // and destroying it are kept out of the timing, leaving slotSessionFinished() alone.
        state.PauseTiming();
        auto page = std::make_unique<Page>();
        page->measure(60);
        page->session->enterState(OneSession::Reviewing);
        state.ResumeTiming();
        page->session->slotSessionFinished();
        state.PauseTiming();
        page.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FinishSixtyMinuteHrv)->Unit(benchmark::kMillisecond)->Iterations(3);

void tickAt(benchmark::State &state, double minutes)
{
    Page page;
    page.measure(minutes);
    for (auto _ : state) {
        g_clock.now += 50;
        // Moves the last good beat along with the clock, so no gap without beats builds up over
        // the ticks.
        page.session->lastGoodBeatMs = page.session->measurementClock.elapsedMs();
        page.session->slotSessionTimer();
    }
}

void BM_TickAtMinute3(benchmark::State &state)
{
    tickAt(state, 3);
}
// 200 ticks of 50 ms add just 10 s, so the measurement stays close to its starting minute.
BENCHMARK(BM_TickAtMinute3)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_TickAtMinute60(benchmark::State &state)
{
    tickAt(state, 60);
}
BENCHMARK(BM_TickAtMinute60)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which picks the platform plugin; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Installed before any benchmark creates a session, so that sessions run on g_clock from their
    // start.
    AssessClock::replace(&g_clock);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    AssessClock::replace(nullptr);
    return 0;
}
