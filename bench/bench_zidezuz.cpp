// The mandala window: one breathing frame of the mandala over its tick ring,
// with the ring taken from its cached image and with the ring drawn anew,
// and the heart-rate and coherence graphs drawing a 60-minute stored session.
#include "benchqt.h"
#include "ibviewcontroller.h"
#include "nativewidget.h"
#include "sessiondata.h"
#include "zidezuzgraph.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A dialog whose ring has seen 40 scores of all three levels.
struct Mandala
{
    Mandala()
        : dialog(std::chrono::duration<double>(10), nullptr)
    {
        dialog.reset();
        for (int k = 0; k < 40; ++k)
            dialog.onScore(k % 3, 0, 2.0f, 70, nullptr, 5000 * (k + 1));
        view = dialog.zidezuz->viewController();
        frame = QImage(IBViewController::kTimerFrame.size(), QImage::Format_ARGB32_Premultiplied);
    }

    // One frame of the breathing as the window repaints it: the timer view
    // under the mandala's rectangle, then the mandala at the animation's
    // current size over it.
    void paintFrame(double side)
    {
        QPainter painter(&frame);
        const QRect mandalaRect(IBViewController::kZidezuzFrame.topLeft() -
                                    IBViewController::kTimerFrame.topLeft(),
                                IBViewController::kZidezuzFrame.size());
        painter.setClipRect(mandalaRect);
        view->timerBkg->paintArea(painter, mandalaRect);
        view->zidezuzItself->side = side;
        painter.translate(mandalaRect.topLeft());
        view->zidezuzItself->paintMandala(painter);
    }

    NativeWidget dialog;
    IBViewController *view = nullptr;
    QImage frame;
};

void breathing(benchmark::State &state, bool cached)
{
    Mandala mandala;
    mandala.view->timerBkg->setRingCached(cached);
    // The animation's pace at 60 frames a second over a 10 s breath: 5 s
    // from the full width down to 85 % and 5 s back.
    const double full = IBViewController::kZidezuzFrame.width();
    const int half = 300;
    int frame = 0;
    for (auto _ : state) {
        const int phase = frame++ % (2 * half);
        const double progress =
            phase < half ? double(phase) / half : double(2 * half - phase) / half;
        mandala.paintFrame(full * (1.0 - 0.15 * progress));
        benchmark::DoNotOptimize(mandala.frame.constBits());
    }
}

void BM_BreathingFrameRingCached(benchmark::State &state)
{
    breathing(state, true);
}
BENCHMARK(BM_BreathingFrameRingCached)->Unit(benchmark::kMicrosecond);

void BM_BreathingFrameRingRedrawn(benchmark::State &state)
{
    breathing(state, false);
}
BENCHMARK(BM_BreathingFrameRingRedrawn)->Unit(benchmark::kMicrosecond);

// 7,200 beats (one every 500 ms) and 720 ratios over 60 minutes.
SessionData sixtyMinutes()
{
    SessionData data;
    data.hrv.duration = 3600;
    data.hrv.axisHigh = 90;
    data.hrv.axisLow = 60;
    data.challengeLevel = 2;
    for (int k = 0; k < 7200; ++k) {
        const double t = k * 0.5;
        data.hrv.beats << KyPoint<Merivo::ibi_t>{
            {800 + 80 * std::sin(t * 0.628), Merivo::ibi_t::kResampled, 0}, t, nullptr};
    }
    for (int k = 0; k < 720; ++k)
        data.ratios << KyPoint<double>{1.0 + 0.7 * std::sin(k * 0.1), k * 5.0, nullptr};
    return data;
}

void BM_NewSessionSixtyMinutes(benchmark::State &state)
{
    NativeWidget dialog(std::chrono::duration<double>(10), nullptr);
    IBViewController *view = dialog.zidezuz->viewController();
    SessionData data = sixtyMinutes();
    view->hrv->graph->sessionData = &data;
    view->cot->graph->sessionData = &data;
    view->challenge = 2;
    int elements = 0;
    for (auto _ : state) {
        view->hrv->graph->newSession();
        view->cot->graph->newSession();
        elements = view->hrv->graph->path.elementCount();
    }
    state.counters["hrv_points"] = elements;
}
BENCHMARK(BM_NewSessionSixtyMinutes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return KyBench::runWithQt(argc, argv);
}
