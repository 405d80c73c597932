#include "Targets.h"
#include "Tests/Support/TestSupport.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

/// The machine's load over the last minute, as uptime shows it.
std::string loadAverage()
{
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = 0;
        std::fclose(file);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", load);
    return text;
}

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    return text;
}

} // namespace

// A benchmark names its target in its label and reports its reference as a counter; the run ends with a table of
// every target beside what was measured, each figure from the least to the most of its repetitions, and with when it
// ran and how loaded the machine was, since the others who share it weigh on every time.
int main(int argc, char** argv)
{
    // A short minimum time keeps the whole run quick, and two repetitions give each figure its spread (a benchmark
    // that takes minutes sets fewer of its own); the same options given on the command line win.
    std::vector<char*> arguments(argv, argv + argc);
    const auto given = [&](const char* option) {
        return std::any_of(arguments.begin(), arguments.end(),
                           [&](const char* a) { return std::strncmp(a, option, std::strlen(option)) == 0; });
    };
    char quick[] = "--benchmark_min_time=0.1";
    char repeated[] = "--benchmark_repetitions=2";
    if (!given("--benchmark_min_time"))
        arguments.insert(arguments.begin() + 1, quick);
    if (!given("--benchmark_repetitions"))
        arguments.insert(arguments.begin() + 1, repeated);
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
    const std::string started = utcNow();
    const std::string startLoad = loadAverage();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTargets(std::cout);
    std::cout << "Run from " << started << " to " << utcNow() << " on " << std::thread::hardware_concurrency()
              << " cores, at a load of " << startLoad << " at the start and " << loadAverage() << " at the end\n";
    benchmark::Shutdown();
    return 0;
}
