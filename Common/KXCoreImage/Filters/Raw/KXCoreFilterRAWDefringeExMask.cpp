/*
 * Feeds the GPU mask pass its ratio and range uniforms, and leaves CPU rendering to the base
 * class.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDefringeExMask.h"

#include "Platform/Rawlix/Stages/KXRawDefringeEx.h"

const KXFilterDefinition KXCoreFilterRAWDefringeExMask::kDefinition {
    .className = "KXCoreFilterRAWDefringeExMask",
    .displayName = "RAWDefringeExMask",
    .title = "RAWDefringeExMask",
    .fragment = KX_KERNEL(RawDefringeExMask_frag),
};

void KXCoreFilterRAWDefringeExMask::setUniforms(KXFilterUniforms& uniforms) const
{
    setRatioUniforms(uniforms);
    // The range is read from the RAW library's stage class, so a change there reaches the kernel
    // too.
    uniforms.set("Range", KXRawDefringeEx::kRange);
}

int KXCoreFilterRAWDefringeExMask::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    return KXCoreFilter::applyToCPUImage(destination, rect, progress);
}
