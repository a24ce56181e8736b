// The developer window over a whole night: 8 hours of live beats (about
// 70 per minute) and score records (one per 5 s), some 39,000 lines in all,
// shown in a window beside a document window. The time of the last 1,000
// lines is reported against the first 1,000: a log that rebuilds its text
// at every line grows with the session, one that appends stays flat.
#include "benchqt.h"
#include "debugwin.h"

#include <QApplication>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSessionSeconds = 8 * 3600;
constexpr int kBeatMs = 857;
constexpr int kScoreEveryMs = 5000;

// One line of the session: a beat, or a score record at every fifth
// second. Returns the session time after it.
int feedLine(DebugWin &window, int timeMs, int *nextScoreMs)
{
    if (timeMs >= *nextScoreMs) {
        window.onScore((timeMs / kScoreEveryMs) % 3, timeMs / 1000, 2.345f, 70.0f, nullptr, timeMs);
        *nextScoreMs += kScoreEveryMs;
        return timeMs;
    }
    window.onRealIbi(kBeatMs + (timeMs / 1000) % 40, (timeMs / kBeatMs) % 97 == 0, timeMs);
    return timeMs + kBeatMs;
}

void BM_DebugWinNight(benchmark::State &state)
{
    QWidget document;
    document.setGeometry(400, 40, 800, 690);
    document.show();
    double first = 0;
    double last = 0;
    int lines = 0;
    for (auto _ : state) {
        DebugWin window(&document);
        QApplication::processEvents();
        int timeMs = 0;
        int nextScoreMs = kScoreEveryMs;
        QVector<double> lineSeconds;
        lineSeconds.reserve(40000);
        while (timeMs < kSessionSeconds * 1000) {
            const auto start = Clock::now();
            timeMs = feedLine(window, timeMs, &nextScoreMs);
            lineSeconds.append(std::chrono::duration<double>(Clock::now() - start).count());
            // The window repaints between lines as the event loop turns.
            if (lineSeconds.size() % 64 == 0)
                QApplication::processEvents();
        }
        lines = lineSeconds.size();
        double head = 0;
        double tail = 0;
        for (int i = 0; i < 1000; ++i) {
            head += lineSeconds.at(i);
            tail += lineSeconds.at(lines - 1 - i);
        }
        first = head;
        last = tail;
        benchmark::DoNotOptimize(window.logBox()->document()->blockCount());
    }
    state.counters["lines"] = lines;
    state.counters["first1000_ms"] = first * 1000;
    state.counters["last1000_ms"] = last * 1000;
    state.counters["last_over_first"] = last / first;
}
BENCHMARK(BM_DebugWinNight)->Unit(benchmark::kMillisecond)->Iterations(3);

// For comparison: a log box whose whole text is set again at every line,
// over the first 5,000 lines only (its cost grows with every line).
void BM_RebuiltLogFirst5000(benchmark::State &state)
{
    QWidget document;
    document.setGeometry(400, 40, 800, 690);
    document.show();
    double first = 0;
    double last = 0;
    constexpr int kLines = 5000;
    for (auto _ : state) {
        DebugWin window(&document);
        QTextEdit *log = window.logBox();
        QVector<double> lineSeconds;
        for (int i = 0; i < kLines; ++i) {
            const auto start = Clock::now();
            log->setPlainText(log->toPlainText() + QStringLiteral("\n857/70"));
            lineSeconds.append(std::chrono::duration<double>(Clock::now() - start).count());
            if (i % 64 == 0)
                QApplication::processEvents();
        }
        first = last = 0;
        for (int i = 0; i < 1000; ++i) {
            first += lineSeconds.at(i);
            last += lineSeconds.at(kLines - 1 - i);
        }
    }
    state.counters["first1000_ms"] = first * 1000;
    state.counters["last1000_ms"] = last * 1000;
    state.counters["last_over_first"] = last / first;
}
BENCHMARK(BM_RebuiltLogFirst5000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return KyBench::runWithQt(argc, argv);
}
