/*
 * Runs the second kind of defringe on a single input, by a kernel or, on the CPU, by pulling the
 * wanted area through a KXRawDefringeEx stage fed with YCbCr floats. Range and step are that
 * stage's own constants, so both paths search alike.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDefringeEx.h"

#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageToYCbCrFloat.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/Stages/KXRawDefringeEx.h"

const KXFilterDefinition KXCoreFilterRAWDefringeEx::kDefinition {
    .className = "KXCoreFilterRAWDefringeEx",
    .displayName = "RAWDefringeEx",
    .title = "RAWDefringeEx",
    .fragment = KX_KERNEL(RawDefringeEx_frag),
};

void KXCoreFilterRAWDefringeEx::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXRawProxyBuilder* proxy = rawProxy();
    setRatioUniforms(uniforms);
    uniforms.set("Range", KXRawDefringeEx::kRange);
    uniforms.set("Step", KXRawDefringeEx::kStep);
    // The strength is the one value here that depends on the photo; without a proxy builder it is
    // 0.
    uniforms.set("Strength", proxy ? proxy->processDefringeStrength() : 0.0f);
}

int KXCoreFilterRAWDefringeEx::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    __KXImage* source = inputPixels();
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    // A tile wholly outside the destination is a success with nothing written.
    if (KXRectEmpty(area))
        return kKXNoError;
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    // The stage runs to its end: the render notices a cancel between its tiles.
    const KXRawCancelFlag cancel(nullptr);
    const auto input = yCbCrInput(source, 1, cancel);
    const auto stage = stageAfter<KXRawDefringeEx>(input.get(), proxy.get(), cancel);
    const KXRawFilter::Buffer<float> pixels = stage->pull<float>(area);
    // Has to come before the write below, which reads the pulled buffer.
    KX_TRY(pullResult(bool(pixels), cancel));
    return KX_LOGGED(floatToUint16(pixels.get(), area, destination, 0.5f));
}
