#pragma once

// The main of a benchmark that needs a Qt application: offscreen unless the
// caller chose a platform.

#include <QApplication>

#include <benchmark/benchmark.h>

#include <functional>

namespace KyBench {

// `beforeExit` frees what must go while the application still exists.
inline int runWithQt(int argc, char **argv, const std::function<void()> &beforeExit = {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    if (beforeExit)
        beforeExit();
    benchmark::Shutdown();
    return 0;
}

} // namespace KyBench
