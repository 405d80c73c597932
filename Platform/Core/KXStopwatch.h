#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

/// Measures time on the monotonic clock. It runs from the moment that it is made.
class KXStopwatch {
public:
    /// Nanoseconds since an arbitrary moment before the process began.
    using Stamp = int64_t;

    static Stamp Now();
    /// `Now` in milliseconds.
    static double ClockMilliseconds();

    explicit KXStopwatch(Stamp start = Now())
        : mStart(start)
    {
    }

    /// Starts again from zero.
    void Start() { *this = KXStopwatch(); }
    void Stop() { mStop = mStop.value_or(Now()); }

    double ElapsedMilliseconds() const;
    double ElapsedSeconds() const { return ElapsedMilliseconds() / 1000; }

private:
    Stamp mStart;
    std::optional<Stamp> mStop;
};

/// Times the steps of an operation for the log. Costs next to nothing when it is not enabled.
class KXElapsedTime {
public:
    explicit KXElapsedTime(bool enabled);

    /// Ends a step, which began at the previous mark.
    void mark(std::string_view label);
    /// Logs one line: the title, the whole time and the steps.
    void logReport(std::string_view title) const;

private:
    std::optional<KXStopwatch> mStopwatch;
    double mLastMark = 0;
    std::string mSteps;
};

/// The mean of the latest samples.
class KXRunningAverage {
public:
    explicit KXRunningAverage(size_t window = 10)
        : mWindow(window)
    {
    }

    void Update(double sample);
    void Reset() { mSamples.clear(); }
    /// 0 before the first sample.
    double CurrentAverage() const;

private:
    size_t mWindow;
    std::deque<double> mSamples;
};
