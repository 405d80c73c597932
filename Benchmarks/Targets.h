#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

/// Passes every run on to the console and keeps it, so that the targets can be judged once all have run.
class TargetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    /// The table of targets: benchmark, measured, reference, target, and whether it was met.
    void printTargets(std::ostream& out) const;

private:
    std::vector<Run> mRuns;
};
