#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusionMask.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsFocusFusion.h"

const KXFilterDefinition KXCoreFilterFocusFusionMask::kDefinition {
    .className = "KXCoreFilterFocusFusionMask",
    .displayName = "FocusFusionMask",
    .title = "FOCUS FUSION MASK",
    .fragment = KX_KERNEL(FocusFusionMask_frag),
};

KX_REGISTER_FILTER(KXCoreFilterFocusFusionMask);

void KXCoreFilterFocusFusionMask::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mNumImages = source->mNumImages;
        mMaskIndex = source->mMaskIndex;
    }
}

std::string KXCoreFilterFocusFusionMask::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("FOCUS FUSION MASK filter<%p inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

void KXCoreFilterFocusFusionMask::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uNumInputImages", mNumImages);
    uniforms.set("uMaskIndex", mMaskIndex);
}

int KXCoreFilterFocusFusionMask::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    KX_REQUIRE(destination, kKXErrUnexpected);
    KX_REQUIRE(inputPixels(), kKXErrGeneric);
    return KXEffectsFocusFusionMask(inputPixels(), destination, KXRectFToKXRectISQ(rect), progress, mNumImages,
                                    mMaskIndex);
}
