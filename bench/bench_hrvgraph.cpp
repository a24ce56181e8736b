// The HRV graph on long sessions: a stored session fed in batch mode and
// drawn at once, and a live session beat by beat with its redraws and the
// view's repaints.
#include "benchqt.h"
#include "graphhost.h"
#include "hrgraphcontainer.h"
#include "hrv.h"
#include "viewmode.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

class BenchHost : public GraphHost
{
public:
    Viewmode *getViewmode() override { return &mode; }
    SessionId getSessionInView() override { return SessionId(); }
    PrimaryTable *primaryTable() override { return nullptr; }
    void resetMenuStates() override {}
    void noDataFromDevice() override {}
    HRGraphContainer *hrGraphContainer() override { return frame; }

    Viewmode mode;
    HRGraphContainer *frame = nullptr;
};

// The top pane: a frame 840 × 238 in a shown window.
struct Pane
{
    Pane()
    {
        frame = new HRGraphContainer(&window, &host);
        host.frame = frame;
        window.resize(840, 238);
        frame->setGeometry(0, 0, 840, 238);
        window.show();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    }
    QWidget window;
    BenchHost host;
    HRGraphContainer *frame = nullptr;
};

// Resampled beats (500 ms grid) of a breathing heart around 65 bpm with a
// little noise and an artifact stretch every ten minutes.
struct Beat
{
    int ibi;
    int mark;
    int msecs;
};

std::vector<Beat> session(int seconds)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 15);
    std::vector<Beat> beats;
    const int n = seconds * 2;
    beats.reserve(n);
    for (int j = 0; j < n; ++j) {
        const double t = j * 0.5;
        const double ibi = 920 + 60 * std::sin(2 * M_PI * 0.1 * t) + noise(random);
        const int mark = (j % 1200) >= 600 && (j % 1200) < 606 ? 2 : 0;
        beats.push_back({int(ibi), mark, 500 * (j + 1)});
    }
    return beats;
}

double feedStored(Pane &pane, const std::vector<Beat> &beats)
{
    HRV &g = pane.frame->graph;
    const auto start = Clock::now();
    g.reset();
    g.rescaleTime(HRV::duration(beats.size() * 0.5), HRV::milliseconds(500));
    g.batchMode = true;
    for (const Beat &b : beats)
        pane.frame->onIbi(b.ibi, b.mark, b.msecs);
    g.batchMode = false;
    g.doBatch();
    // The first paint of the drawn curve belongs to drawing it.
    QImage image(g.viewport()->size(), QImage::Format_RGB32);
    QPainter painter(&image);
    g.render(&painter);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One hour and two hours fed in the same iteration, so their ratio comes from
// the same machine state.
void BM_StoredSessionBatch(benchmark::State &state)
{
    Pane pane;
    const std::vector<Beat> hour = session(3600);
    const std::vector<Beat> twoHours = session(7200);
    double worstOne = 0, worstTwo = 0, sumOne = 0, sumTwo = 0;
    int runs = 0;
    for (auto _ : state) {
        const double one = feedStored(pane, hour);
        const double two = feedStored(pane, twoHours);
        worstOne = std::max(worstOne, one);
        worstTwo = std::max(worstTwo, two);
        sumOne += one;
        sumTwo += two;
        ++runs;
    }
    state.counters["beats_2h"] = double(twoHours.size());
    state.counters["mean_1h_s"] = sumOne / runs;
    state.counters["mean_2h_s"] = sumTwo / runs;
    state.counters["worst_2h_s"] = worstTwo;
    state.counters["worst_1h_s"] = worstOne;
    state.counters["ratio_2h_to_1h"] = sumTwo / sumOne;
}
BENCHMARK(BM_StoredSessionBatch)->Unit(benchmark::kMillisecond)->Iterations(5);

// A recording of two hours: every beat through the frame, then the event loop
// runs as it would between two beats, so the view's repaint counts with it.
void BM_LiveTwoHours(benchmark::State &state)
{
    const std::vector<Beat> beats = session(7200);
    double lastTenMean = 0, worst = 0, overall = 0;
    int redraws = 0;
    for (auto _ : state) {
        Pane pane;
        HRV &g = pane.frame->graph;
        pane.host.mode.turnOnRecording();
        g.reset();
        pane.frame->startedSession();
        int axisSets = 0;
        QObject::connect(&g, &HRV::currHrvRange, [&axisSets] { ++axisSets; });
        std::vector<double> perBeat;
        perBeat.reserve(beats.size());
        for (const Beat &b : beats) {
            const auto start = Clock::now();
            pane.frame->onIbi(b.ibi, b.mark, b.msecs);
            QApplication::processEvents();
            perBeat.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        const size_t tail = 1200; // the last ten minutes
        double sum = 0;
        for (size_t i = perBeat.size() - tail; i < perBeat.size(); ++i)
            sum += perBeat[i];
        lastTenMean = sum / tail;
        worst = *std::max_element(perBeat.begin(), perBeat.end());
        double all = 0;
        for (double ms : perBeat)
            all += ms;
        overall = all / perBeat.size();
        redraws = axisSets;
    }
    state.counters["mean_last10min_ms"] = lastTenMean;
    state.counters["mean_all_ms"] = overall;
    state.counters["worst_beat_ms"] = worst;
    state.counters["axis_sets"] = redraws;
}
BENCHMARK(BM_LiveTwoHours)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return KyBench::runWithQt(argc, argv);
}
