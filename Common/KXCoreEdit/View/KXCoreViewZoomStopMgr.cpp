/*
 * Holds a fixed table of zoom stops and answers stepping and lookup queries by scanning it. The
 * first entry is the fit mode with magnification 0, which the stepping searches leave out. Those
 * searches and the best-mode lookup rely on the table's ascending order.
 */
#include "Common/KXCoreEdit/View/KXCoreViewZoomStopMgr.h"

#include <cmath>

KXCoreViewZoomStopMgr* KXCoreViewZoomStopMgr::sharedInstance()
{
    // Allocated once and not deleted here, so the pointer stays valid during static destruction
    // too.
    static KXCoreViewZoomStopMgr* const sInstance = new KXCoreViewZoomStopMgr;
    return sInstance;
}

KXCoreViewZoomStopMgr::KXCoreViewZoomStopMgr()
{
    // The mode is the index plus 1, so inserting a stop renumbers those after it: magnification 1
    // at index 8 is mode 9, and 4 is mode 12.
    const float mags[] = {0, 1.0f / 16, 1.0f / 8, 1.0f / 6, 0.25f, 1.0f / 3, 0.5f, 2.0f / 3, 1, 2, 3, 4};
    for (int i = 0; i < int(std::size(mags)); ++i)
        mStops.emplace_back(mags[i], KXCoreViewMode(i + 1));
}

float KXCoreViewZoomStopMgr::minimumMag() const
{
    for (const KXCoreViewZoomStop& stop : mStops) {
        if (stop.magnification > 0)
            return stop.magnification;
    }
    return 0;
}

float KXCoreViewZoomStopMgr::maximumMag() const
{
    float largest = 0;
    for (const KXCoreViewZoomStop& stop : mStops)
        largest = std::max(largest, stop.magnification);
    return largest;
}

float KXCoreViewZoomStopMgr::nextZoomInMag(float mag) const
{
    for (size_t i = 1; i < mStops.size(); ++i) {
        // Strictly greater, so a magnification on a stop moves on: 0.5 gives 2/3.
        if (mStops[i].magnification > mag)
            return mStops[i].magnification;
    }
    return mag;
}

float KXCoreViewZoomStopMgr::nextZoomOutMag(float mag) const
{
    // The test runs before the decrement, so with 12 stops i goes from 11 down to 1 and never
    // reaches the fit entry.
    for (size_t i = mStops.size(); i-- > 1;) {
        if (mStops[i].magnification < mag)
            return mStops[i].magnification;
    }
    return mag;
}

float KXCoreViewZoomStopMgr::magForViewMode(KXCoreViewMode mode) const
{
    for (const KXCoreViewZoomStop& stop : mStops) {
        if (stop.viewMode == mode)
            return stop.magnification;
    }
    return 1;
}

KXCoreViewMode KXCoreViewZoomStopMgr::bestModeForMag(float mag) const
{
    if (std::fabs(mag) <= 0.01f || mStops.size() < 2)
        return KXCoreViewMode(1);
    // Below the first fixed stop the nearest stop is that one, not the largest.
    KXCoreViewMode mode = mStops[1].viewMode;
    // 0.3 passes the stop at 0.25 and halts before 1/3, giving mode 5.
    for (size_t i = 1; i < mStops.size() && mag >= mStops[i].magnification; ++i)
        mode = mStops[i].viewMode;
    return mode;
}
