#pragma once

// The main of a benchmark that needs a Qt application: offscreen unless the
// caller chose a platform.

#include <QApplication>

#include <benchmark/benchmark.h>

namespace KyBench {

inline int runWithQt(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace KyBench
