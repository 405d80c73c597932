#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"

#include <atomic>
#include <cstdint>

struct __CFData;
struct __KXImage;

/// A photo's map of segments from the panoptic segmentation model: every pixel carries a 16-bit segment value, the
/// class of what it shows in the low byte and the instance in the high byte (0 is no segment). A mask is filled once
/// by one of the initializations, and then only read, from any thread; it has no lock. Copies share the map's data.
class KXAIQuickMask : public CBaseCore {
public:
    /// The settings that the segmentation is run with.
    static inline std::atomic<bool> sRefineSegments = false;
    static inline std::atomic<bool> sBreakThingSegments = false;

    KXAIQuickMask() = default;

    /// Copies the pixels of a 16-bit single-channel segment image; the bounds are the image's. On failure the mask
    /// keeps its map.
    int initialize(__KXImage* segmentImage);
    /// A map from a stored record, with bounds (0, 0, width, height).
    int initializeFromCompressedData(const __CFData* data);
    /// An all-zero map over `rect`, for what isn't segmented.
    int initializeFromRect(_KXRect rect);
    /// A new mask sharing this one's map; the caller owns it.
    int createCopy(KXAIQuickMask*& out) const;

    /// Borrowed.
    const __CFData* data() const { return mData.get(); }
    _KXRect bounds() const { return mBounds; }
    /// The value of the pixel at `point`, in the bounds' coordinates; false, with `value` unchanged, outside them.
    bool valueAtPoint(_KXPoint point, uint16_t& value) const;
    /// Whether both maps hold the same bytes; false for null.
    bool isEqual(const KXAIQuickMask* other) const;
    /// The map as a run-length record; the caller owns the data.
    int createCompressedData(const __CFData*& out) const;

private:
    void setMap(KXSharedPtrC<const __CFData> data, _KXRect bounds, int rowBytes);

    KXSharedPtrC<const __CFData> mData;
    _KXRect mBounds {};
    int mRowBytes = 0;
    int mColBytes = 2;
};
