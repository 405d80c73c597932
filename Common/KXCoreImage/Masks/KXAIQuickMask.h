#pragma once

#include "Platform/Core/CBaseCore.h"

#include <atomic>

struct __KXImage;

/// A photo's map of segments from the panoptic segmentation model: every pixel carries the class and the instance of
/// what it shows. This library doesn't build the maps yet.
class KXAIQuickMask : public CBaseCore {
public:
    /// The settings that the segmentation is run with.
    static inline std::atomic<bool> sRefineSegments = false;
    static inline std::atomic<bool> sBreakThingSegments = false;

    KXAIQuickMask() = default;

    /// Takes the pixels of a 16-bit single-channel segment image.
    int initialize(__KXImage* segmentImage);
};
