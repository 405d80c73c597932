#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <cstdint>

class IKXCoreStackCtrlr;
class KXCorePixelPair;
struct __KXProgress;

/// The depth of the controller's photo at full resolution: estimated by the depth-estimation model of `version` (the
/// newest when it is negative, whose version is then written into it) on the photo at 518 pixels on its shorter side,
/// and brought to full size by a joint bilateral upsampling guided by the photo. `depth` gets the upsampled CPU pixels.
/// Blocks on two renders and the inference; `progress` may cancel.
int KXCoreStackEstimateDepth(IKXCoreStackCtrlr* ctrlr, int32_t& version, __KXProgress* progress,
                             KXSharedPtrCpp<KXCorePixelPair>& depth);
