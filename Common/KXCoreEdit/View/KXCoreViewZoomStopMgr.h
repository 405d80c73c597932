#pragma once

#include <cstdint>
#include <vector>

/// A canvas's view mode: 1 fits the photo to the view, 2 to 12 are the fixed magnifications of the zoom stops. The host
/// gives them their names.
enum KXCoreViewMode : int32_t {};

/// One step of the canvas's zoom.
struct KXCoreViewZoomStop {
    KXCoreViewZoomStop(float mag, KXCoreViewMode mode)
        : magnification(mag)
        , viewMode(mode)
    {
    }

    float magnification; ///< 1 shows one photo pixel per view pixel; 0 for the fit mode, which has none of its own.
    KXCoreViewMode viewMode;
};

/// The table of zoom stops that the canvas steps through, in ascending magnification. GUI thread only.
class KXCoreViewZoomStopMgr {
public:
    static KXCoreViewZoomStopMgr* sharedInstance();

    KXCoreViewZoomStopMgr(const KXCoreViewZoomStopMgr&) = default;
    KXCoreViewZoomStopMgr(KXCoreViewZoomStopMgr&&) = default;
    KXCoreViewZoomStopMgr& operator=(const KXCoreViewZoomStopMgr&) = default;
    KXCoreViewZoomStopMgr& operator=(KXCoreViewZoomStopMgr&&) = default;

    const std::vector<KXCoreViewZoomStop>& stops() const { return mStops; }

    /// The smallest fixed magnification; 0 without one.
    float minimumMag() const;
    float maximumMag() const;
    /// The next stop above `mag`; `mag` itself above the last one.
    float nextZoomInMag(float mag) const;
    /// The next stop below `mag`; `mag` itself below the first fixed one.
    float nextZoomOutMag(float mag) const;
    /// 1 for a mode without a stop.
    float magForViewMode(KXCoreViewMode mode) const;
    /// The mode of the highest stop at or below `mag`; the fit mode near 0, and the smallest fixed stop for
    /// magnifications between that and the first stop.
    KXCoreViewMode bestModeForMag(float mag) const;

protected:
    KXCoreViewZoomStopMgr();

private:
    std::vector<KXCoreViewZoomStop> mStops;
};
