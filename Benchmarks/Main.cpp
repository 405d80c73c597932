#include "Tests/Support/TestSupport.h"

#include <QApplication>

#include <benchmark/benchmark.h>

// A benchmark names its target in its label, and reports its reference as a counter.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    const TestHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QApplication application(argc, argv);
    startDefaultConfig();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
