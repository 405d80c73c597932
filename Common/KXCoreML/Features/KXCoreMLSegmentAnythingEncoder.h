#pragma once

#include "Common/KXCoreML/Features/KXCoreMLImageEncoder.h"

class KXCoreMLSegmentAnything;

/// The feature provider of the segment-anything encoder: the photo prepared as the image encoder does, and the
/// model's output handed to the owning object as its image features. Keeps a reference on the owner.
class KXCoreMLSegmentAnythingEncoder : public KXCoreMLImageEncoder {
public:
    ~KXCoreMLSegmentAnythingEncoder() override;

    void setSegmentAnything(KXCoreMLSegmentAnything* owner);

    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

private:
    KXSharedPtrCpp<KXCoreMLSegmentAnything> mSegmentAnything;
};
