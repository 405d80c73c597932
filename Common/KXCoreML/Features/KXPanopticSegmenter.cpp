#include "Common/KXCoreML/Features/KXPanopticSegmenter.h"

#include "Platform/Core/KXErrors.h"

int KXPanopticSegmenter::setInputImage(__KXImage* /*image*/)
{
    return KX_NOT_BUILT("panoptic segmenter");
}

int KXPanopticSegmenter::shapeForTensors(const KXCoreMLEvaluateParams&, const KXCoreMLValueInfo*, uint64_t, int64_t,
                                         KXCoreMLShape*)
{
    return KX_NOT_BUILT("panoptic segmenter");
}

int KXPanopticSegmenter::inputBatchTensors(const KXCoreMLEvaluateParams&, KXCoreMLFeatureValue*, uint64_t, int64_t)
{
    return KX_NOT_BUILT("panoptic segmenter");
}

int KXPanopticSegmenter::outputBatchTensors(const KXCoreMLEvaluateParams&, const KXCoreMLFeatureValue*, uint64_t,
                                            int64_t)
{
    return KX_NOT_BUILT("panoptic segmenter");
}
