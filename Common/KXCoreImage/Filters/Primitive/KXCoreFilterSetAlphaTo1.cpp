/*
 * Forces alpha to full, on the GPU through a kernel and on the CPU through one effects call, both
 * steered by the same single-channel flag. The flag is a plain member and no parameter, so copy()
 * has to carry it over itself.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSetAlphaTo1.h"

#include "Platform/Effects/KXEffectsPrimitive.h"

const KXFilterDefinition KXCoreFilterSetAlphaTo1::kDefinition {
    .className = "KXCoreFilterSetAlphaTo1",
    .displayName = "SetAlphaTo1",
    .title = "IDENTITY",
    .fragment = KX_KERNEL(SetAlphaTo1_frag),
};

void KXCoreFilterSetAlphaTo1::copy(const KXCoreFilter* from)
{
    KXCoreFilter::copy(from);
    if (const auto* source = dynamic_cast<const KXCoreFilterSetAlphaTo1*>(from))
        mSingleChannel = source->mSingleChannel;
}

KXCoreImageDesc KXCoreFilterSetAlphaTo1::outputImageDesc() const
{
    KXCoreImageDesc desc;
    desc.setToRGBA16();
    return desc;
}

int KXCoreFilterSetAlphaTo1::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Without input pixels the run counts as done and the destination stays as it was.
    if (!inputPixels())
        return kKXNoError;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsSetAlphaTo1(inputPixels(), destination, &integerRect, mSingleChannel));
}
