#pragma once

#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <cstdint>

class KXAIQuickMask;
struct __KXColorProfile;
struct __KXProgress;

/// What the image-matting model is run on: the photo, its selection (16-bit, 0 unselected to 65535 selected) and the
/// model version.
struct KXCoreMLImageMattingParams {
    KXImagePtr inputImage;
    KXImagePtr inputMask;
    KXSharedPtrC<__KXColorProfile> colorProfile;
    KXSharedPtrCpp<KXAIQuickMask> aiQuickMask;
    float unknownSize = 0.04f;
    int maskSize = 800;
    int mattingVersion = -1;
};

/// The image-matting model, which gives a selection soft, accurate edges from the photo. The newest version can be
/// looked up; running the model is not built in this library yet.
class KXCoreMLImageMatting {
public:
    /// The version that new masks use: 3 for a model of version 2, 1 when there is none newer than 0.
    static int latestVersion(int& version);
    /// The selection `mask` refined from `image`; the caller owns `out`.
    static int createRefinedMaskPixels(__KXImage* image, KXAIQuickMask* quickMask, __KXImage* mask, int mattingVersion,
                                       int priority, uint64_t threads, __KXProgress* progress, __KXImage*& out);
};
