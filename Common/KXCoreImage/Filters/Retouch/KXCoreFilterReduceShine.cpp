/*
 * Feeds one amount to a GPU kernel and to a CPU routine that pull down shine. The tone curve and
 * its threshold are constants from `getGrayToneCurve`; `setUniforms` hands them to the kernel,
 * while the CPU routine is given just the amount.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterReduceShine.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsPortrait.h"

const KXFilterDefinition KXCoreFilterReduceShine::kDefinition {
    .className = "KXCoreFilterReduceShine",
    .displayName = "Reduce Shine",
    .name = "KXCoreFilterReduceShine",
    .title = "REDUCE SHINE",
    .params = {floatParam(kKXReduceShineAmount, "Amount", {.initial = 0, .identity = 0, .min = 0, .max = 1})},
    .fragment = KX_KERNEL(ReduceShine_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterReduceShine);

_KXVec4F KXCoreFilterReduceShine::getGrayToneCurve(float&, float& threshold)
{
    // The curve is 1 - 2m + 2m². At the threshold 0.5 it gives 0.5, so it joins the untouched
    // tones without a step; 0.75 drops to 0.625, and 1 stays 1. `curveMin` is left unwritten, so a
    // caller has to initialize it.
    threshold = 0.5f;
    return {1, -2, 2, 0};
}

void KXCoreFilterReduceShine::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from))
        mSkinColor = source->mSkinColor;
}

std::string KXCoreFilterReduceShine::description() const
{
    return describe(KXUtilsFormat("amount:%.2f", amount()));
}

void KXCoreFilterReduceShine::setUniforms(KXFilterUniforms& uniforms) const
{
    float unused = 0;
    float threshold = 0;
    const _KXVec4F curve = getGrayToneCurve(unused, threshold);
    uniforms.set("uAmount", amount());
    uniforms.set("uThreshold", threshold);
    uniforms.set("uGrayToneCurve", curve);
}

int KXCoreFilterReduceShine::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsReduceShine(source, destination, &integerRect, amount()));
}
