#include "Targets.h"
#include "Tests/Support/TestSupport.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

// A benchmark names its target in its label and reports its reference as a counter; the run ends with a table of
// every target beside what was measured.
int main(int argc, char** argv)
{
    // A short minimum time keeps the whole run quick; a --benchmark_min_time given on the command line wins.
    std::vector<char*> arguments(argv, argv + argc);
    char quick[] = "--benchmark_min_time=0.1";
    if (std::none_of(arguments.begin(), arguments.end(),
                     [](const char* a) { return std::strncmp(a, "--benchmark_min_time", 20) == 0; }))
        arguments.insert(arguments.begin() + 1, quick);
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;

    const TestHome home;
    // The canvas's benchmarks need a window system, and run where one is asked for.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QApplication application(count, arguments.data());
    startDefaultConfig();
    TargetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTargets(std::cout);
    benchmark::Shutdown();
    return 0;
}
