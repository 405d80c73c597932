#pragma once

#include "Platform/Core/KXSharedPtr.h"

class IKXCoreStackCtrlr;
class KXCoreMLSegmentAnythingMaskState;
class KXCorePixelPair;
struct __KXProgress;

/// The pixels of a segment-anything mask at `scale` of the photo, as every mask kind that holds a segment-anything
/// state builds them: through the controller's segment-anything service for the state's model version, refined by
/// image matting with the photo and its quick mask from half size up. `pixels` is a new pair over the CPU mask; what
/// a service that answers with no mask gives is the caller's choice.
enum class KXCoreStackMaskWithoutPixels {
    kNoPair,    ///< Success with no pair: the mask stays empty.
    kEmptyPair, ///< Success with a pair that holds no pixels.
};
int KXCoreStackMaskBuildSegmentAnything(IKXCoreStackCtrlr* ctrlr, const KXCoreMLSegmentAnythingMaskState& state,
                                        float scale, __KXProgress* progress, KXSharedPtrCpp<KXCorePixelPair>& pixels,
                                        KXCoreStackMaskWithoutPixels withoutPixels);

/// The image-matting version that masks take when their archive names none: the latest installed one. Where no
/// matting model is installed (the lookup finds none) that is logged, `version` is -1, which stands for the latest
/// version until the mask is built, and the answer is success, so that an edit still opens there. Any other failure
/// of the lookup is logged and returned.
int KXCoreStackMaskLatestMattingVersion(int& version);
