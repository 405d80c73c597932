/*
 * Feeds the photo's sharpening settings to either of two paths. For the GPU, setUniforms() turns a
 * snapshot of the proxy into kernel uniforms; for the CPU, applyToCPUImage() wraps the input
 * pixels as a YCbCr source, puts a KXRawSharpenFloat stage after it, pulls the wanted area as
 * floats and writes them back as float16.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWSharpen.h"

#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageToYCbCrFloat.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawSharpenFloat.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Rawlix/IKXRawlixData.h"

const KXFilterDefinition KXCoreFilterRAWSharpen::kDefinition {
    .className = "KXCoreFilterRAWSharpen",
    .displayName = "RAWSharpen",
    .title = "RAWSharpen",
    .fragment = KX_KERNEL(RawSharpen_frag),
};

namespace {

/// Without a photo, sharpening at the library's neutral strength.
KXRawSharpen::Settings settingsOf(const KXRawProxyBuilder* proxy)
{
    if (!proxy)
        return {};
    // The braces fill Settings by position, so this order must follow its fields. The limiter
    // counts from process version 2 on.
    return {proxy->sharpness(), proxy->sharpenThreshold(), !proxy->isNonRaw(), proxy->majorProcessVersion() >= 2,
            proxy->sharpnessLimiter()};
}

} // namespace

void KXCoreFilterRAWSharpen::setUniforms(KXFilterUniforms& uniforms) const
{
    // The settings and the version below come from one snapshot, so the uniforms agree with each
    // other.
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    const KXRawSharpen::Settings settings = settingsOf(proxy.get());
    setRatioUniforms(uniforms);
    uniforms.set("Sharpness", settings.sharpness);
    uniforms.set("Threshold", settings.threshold);
    uniforms.set("LowLevelDefringe", settings.lowLevelDefringe ? 1 : 0);
    uniforms.set("MajorProcessVersion", proxy ? proxy->majorProcessVersion() : 1);
    uniforms.set("SharpnessLimiter", settings.limited ? settings.limiter : 0.0f);
}

std::string KXCoreFilterRAWSharpen::graphvizInfo() const
{
    const KXRawProxyBuilder* proxy = rawProxy();
    return proxy ? KXUtilsFormat("Sharpness:%.2f,Threshold:%.2f", proxy->sharpness(), proxy->sharpenThreshold())
                 : std::string();
}

int KXCoreFilterRAWSharpen::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    __KXImage* source = inputPixels();
    // The float16 encoding lies in 16-bit samples, so any other depth is refused, as is a missing
    // input.
    KX_REQUIRE(source && source->depth() == 16, kKXErrBadParam);
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    if (KXRectEmpty(area))
        return kKXNoError;
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();

    // The stage runs to its end: the render notices a cancel between its tiles.
    const KXRawCancelFlag cancel(nullptr);
    // The stage is built from plain pointers to the input and the proxy, so both stay in locals
    // until the pull is done.
    const auto input = yCbCrInput(source, kFloat16Range, cancel);
    const auto stage = stageAfter<KXRawSharpenFloat>(input.get(), proxy.get(), cancel);
    const KXRawFilter::Buffer<float> pixels = stage->pull<float>(area);
    KX_TRY(pullResult(bool(pixels), cancel));
    return KX_LOGGED(floatToFloat16(pixels.get(), area, destination, 0));
}
