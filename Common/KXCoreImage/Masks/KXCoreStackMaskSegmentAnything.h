#pragma once

#include "Platform/Core/KXSharedPtr.h"

class IKXCoreStackCtrlr;
class KXCoreMLSegmentAnythingMaskState;
class KXCorePixelPair;
struct __KXProgress;

/// The pixels of a segment-anything mask at `scale` of the photo, as every mask kind that holds a segment-anything
/// state builds them: through the controller's segment-anything service for the state's model version, refined by
/// image matting with the photo and its quick mask from half size up. `pixels` is a new pair over the CPU mask.
int KXCoreStackMaskBuildSegmentAnything(IKXCoreStackCtrlr* ctrlr, const KXCoreMLSegmentAnythingMaskState& state,
                                        float scale, __KXProgress* progress, KXSharedPtrCpp<KXCorePixelPair>& pixels);
