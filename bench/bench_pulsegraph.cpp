// The pulse graph over one hour of pulse (256 samples a second): the time to
// take every batch through onPpg, with the store's memory, and the time to
// paint the view at minute 30 of that hour beside the same view over a store
// of one minute, measured in the same run.

#include "benchqt.h"
#include "pulsegraphcontainer.h"
#include "viewmode.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kRate = 256;
constexpr int kPairs = 30;

// `seconds` of a pulse wave in batches of 30 (time in ms, value) pairs.
std::vector<QByteArray> pulseBatches(int seconds)
{
    std::vector<QByteArray> batches;
    const int samples = seconds * kRate;
    qint32 pairs[2 * kPairs];
    int n = 0;
    for (int i = 0; i < samples; ++i) {
        const double t = double(i) / kRate;
        pairs[2 * n] = qint32(1000 + std::lround(t * 1000));
        // A beat a second with a dicrotic bump, so few neighbours are equal.
        const double phase = t - std::floor(t);
        pairs[2 * n + 1] = int(500 + 300 * std::exp(-30 * (phase - 0.2) * (phase - 0.2)) +
                               80 * std::exp(-60 * (phase - 0.45) * (phase - 0.45)) +
                               20 * std::sin(2 * M_PI * 0.1 * t));
        if (++n == kPairs) {
            batches.emplace_back(reinterpret_cast<const char *>(pairs), int(sizeof pairs));
            n = 0;
        }
    }
    return batches;
}

const std::vector<QByteArray> &hourOfPulse()
{
    static const std::vector<QByteArray> batches = pulseBatches(3600);
    return batches;
}

std::unique_ptr<PulseGraphContainer> shownGraph()
{
    auto graph = std::make_unique<PulseGraphContainer>(nullptr);
    graph->resize(740, 240);
    graph->show();
    QApplication::processEvents();
    graph->onIbiReady(Viewmode(Viewmode::SessionView, Viewmode::ReplayingSessionView, SessionId()));
    return graph;
}

void feed(PulseGraphContainer &graph, const std::vector<QByteArray> &batches, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        graph.onPpg(batches[i], false);
}

void BM_PulseHourThroughOnPpg(benchmark::State &state)
{
    const std::vector<QByteArray> &batches = hourOfPulse();
    size_t bytes = 0;
    int samples = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<PulseGraphContainer> graph = shownGraph();
        state.ResumeTiming();
        feed(*graph, batches, batches.size());
        state.PauseTiming();
        samples = graph->pulse->store().count();
        bytes = graph->pulse->store().allocatedBytes();
        graph.reset();
        state.ResumeTiming();
    }
    state.counters["batches"] = double(batches.size());
    state.counters["samples"] = samples;
    state.counters["store_MB"] = bytes / 1e6;
    state.counters["bytes_per_sample"] = double(bytes) / samples;
}
BENCHMARK(BM_PulseHourThroughOnPpg)->Unit(benchmark::kMillisecond)->Iterations(3);

// Paints the view's viewport, scrolled so that scene x `left` is its left
// edge, into an image; returns the time it took.
double paintAt(PulseGraphContainer &graph, int left, QImage &image)
{
    Pulse &pulse = *graph.pulse;
    pulse.horizontalScrollBar()->setValue(left);
    image.fill(Qt::white);
    const auto start = std::chrono::steady_clock::now();
    pulse.viewport()->render(&image);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_ViewportMinute30OfAnHour(benchmark::State &state)
{
    std::unique_ptr<PulseGraphContainer> hour = shownGraph();
    feed(*hour, hourOfPulse(), hourOfPulse().size());
    std::unique_ptr<PulseGraphContainer> minute = shownGraph();
    feed(*minute, hourOfPulse(), size_t(60 * kRate / kPairs));

    QImage image(hour->pulse->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const int atMinute30 = int(30 * 60 * hour->pulse->pixelsPerSecond);
    const int atHalfMinute = int(30 * minute->pulse->pixelsPerSecond);
    double hourUs = 0;
    double minuteUs = 0;
    for (auto _ : state) {
        hourUs += paintAt(*hour, atMinute30, image);
        minuteUs += paintAt(*minute, atHalfMinute, image);
    }
    const double n = double(state.iterations());
    state.counters["hour_view_us"] = hourUs / n;
    state.counters["minute_view_us"] = minuteUs / n;
    state.counters["ratio"] = hourUs / minuteUs;
    state.counters["viewport_px"] = image.width();
}
BENCHMARK(BM_ViewportMinute30OfAnHour)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

} // namespace

int main(int argc, char **argv)
{
    return KyBench::runWithQt(argc, argv);
}
