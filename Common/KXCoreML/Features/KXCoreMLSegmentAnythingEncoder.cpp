/*
 * Passes the encoder model's output on to the owning object as its image features.
 */
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingEncoder.h"

#include "Common/KXCoreML/Features/KXCoreMLSegmentAnything.h"
#include "Platform/Core/KXErrors.h"

// Defined here because the header only forward-declares the owner's class.
KXCoreMLSegmentAnythingEncoder::~KXCoreMLSegmentAnythingEncoder() = default;

// Must be called before the model runs, since the output callback uses the owner directly.
void KXCoreMLSegmentAnythingEncoder::setSegmentAnything(KXCoreMLSegmentAnything* owner)
{
    mSegmentAnything = KXSharedPtrCpp<KXCoreMLSegmentAnything>::retain(owner);
}

int KXCoreMLSegmentAnythingEncoder::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t,
                                                         const KXCoreMLTensor& tensor)
{
    // Whatever the output is called, the features are kept whole.
    KX_REQUIRE(tensor.shape().size() >= 2, kKXErrGeneric);
    KX_TRY(mSegmentAnything->setImageFeatures(tensor));
    return kKXNoError;
}
