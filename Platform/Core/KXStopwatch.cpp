/*
 * Measures durations as differences between readings of the steady clock, and averages recent
 * samples. `KXElapsedTime` collects its steps as text while marks are made, and logs them together
 * with the total at the end.
 */
#include "Platform/Core/KXStopwatch.h"

#include "Platform/Core/KXLog.h"

#include <chrono>
#include <numeric>

namespace {

constexpr double kNanosecondsPerMillisecond = 1e6;

} // namespace

KXStopwatch::Stamp KXStopwatch::Now()
{
    return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double KXStopwatch::ClockMilliseconds()
{
    return double(Now()) / kNanosecondsPerMillisecond;
}

double KXStopwatch::ElapsedMilliseconds() const
{
    return double((mStop ? *mStop : Now()) - mStart) / kNanosecondsPerMillisecond;
}

KXElapsedTime::KXElapsedTime(bool enabled)
{
    if (enabled)
        mStopwatch.emplace();
}

void KXElapsedTime::mark(std::string_view label)
{
    if (!mStopwatch)
        return;
    // Marks at 5 ms and 12 ms are recorded as steps of 5 and 7 ms.
    const double now = mStopwatch->ElapsedMilliseconds();
    mSteps += KXUtilsFormat(", %s %.3f ms", std::string(label).c_str(), now - mLastMark);
    mLastMark = now;
}

void KXElapsedTime::logReport(std::string_view title) const
{
    if (mStopwatch)
        KXLogUTF8("%s: %.3f ms%s", std::string(title).c_str(), mStopwatch->ElapsedMilliseconds(), mSteps.c_str());
}

void KXRunningAverage::Update(double sample)
{
    mSamples.push_back(sample);
    // With a window of 3, the samples 1, 2, 3 and 4 leave 2, 3 and 4, whose average is 3.
    if (mSamples.size() > mWindow)
        mSamples.pop_front();
}

double KXRunningAverage::CurrentAverage() const
{
    return mSamples.empty() ? 0 : std::accumulate(mSamples.begin(), mSamples.end(), 0.0) / double(mSamples.size());
}
