#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWNoise.h"

#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageToYCbCrFloat.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/Stages/KXRawLumNoise.h"
#include "Platform/Rawlix/Stages/KXRawNoise.h"

const KXFilterDefinition KXCoreFilterRAWNoise::kDefinition {
    .className = "KXCoreFilterRAWNoise",
    .displayName = "RAWNoise",
    .title = "RAWNoise",
    .fragment = KX_KERNEL(RawNoise_frag),
};

namespace {

KXRawNoiseSetup setupOf(const KXRawProxyBuilder* proxy)
{
    return proxy ? proxy->noiseSetup() : KXRawNoiseSetup {{1, 1, 1}, 1, 0, 1, 0, 0, 0, 2};
}

} // namespace

KXCoreFilterRAWNoise::KXCoreFilterRAWNoise(bool vertical)
    : mVertical(vertical)
{
}

KXSharedPtrCpp<KXCoreFilter> KXCoreFilterRAWNoise::makeCopy() const
{
    KXSharedPtrCpp<KXCoreFilter> duplicate = KXMakeShared<KXCoreFilterRAWNoise>(mVertical);
    duplicate->copy(this);
    return duplicate;
}

void KXCoreFilterRAWNoise::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from))
        mLumNoise = source->mLumNoise;
}

float KXCoreFilterRAWNoise::reach() const
{
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    const KXRawNoiseSetup setup = setupOf(proxy.get());
    return std::max(setup.lumRange, setup.chromaRange);
}

_KXRectF KXCoreFilterRAWNoise::roiForRect(int, _KXRectF rect) const
{
    // On the CPU the horizontal pass filters along both axes, so it reads as far up and down as to the sides.
    const float distance = reach();
    return mVertical ? KXRectFInset(rect, 0, -distance) : KXRectFInset(rect, -distance, -distance);
}

KXCoreImageDesc KXCoreFilterRAWNoise::outputImageDesc() const
{
    // The vertical pass keeps the unfiltered luma in the fourth channel for the horizontal one.
    KXCoreImageDesc result;
    if (!mVertical && KXCoreImageUtils::threeChannelImages())
        result.setToRGB16();
    else
        result.setToRGBA16();
    return result;
}

void KXCoreFilterRAWNoise::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    const KXRawNoiseSetup setup = setupOf(proxy.get());
    const int vertical = mVertical ? 1 : 0;
    setRatioUniforms(uniforms);
    uniforms.vertexStage().set("Vertical", vertical);
    uniforms.set("Vertical", vertical);
    uniforms.set("Scaling", _KXVec4F {setup.channelScales[0], setup.channelScales[1], setup.channelScales[2], 0});
    uniforms.set("Noise", setup.noise);
    uniforms.set("ChromaNoise", setup.chromaNoise);
    uniforms.set("LumNoise", setup.lumNoise);
    uniforms.set("Range", float(int(setup.chromaRange)));
    // A negative reach keeps every tap out of the luma's sums: the luminance-noise stage smooths it instead.
    uniforms.set("LumRange", mLumNoise ? float(int(setup.lumRange)) : -1.0f);
}

std::string KXCoreFilterRAWNoise::graphvizInfo() const
{
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    const KXRawNoiseSetup s = setupOf(proxy.get());
    return KXUtilsFormat(
        "rc:%.2f,gc:%.2f,bc:%.2f,\nNoise:%.2f,LumNoise:%.2f,ChromaNoise:%.2f,\nRange:%.2f,LumRange:%.2f",
        s.channelScales[0], s.channelScales[1], s.channelScales[2], s.noise, s.lumNoise, s.chromaNoise,
        float(int(s.chromaRange)), float(int(s.lumRange)));
}

int KXCoreFilterRAWNoise::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    __KXImage* source = inputPixels();
    KX_REQUIRE(source && destination && source->depth() == 16 && destination->depth() == 16, kKXErrBadFormat);
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    if (KXRectEmpty(area))
        return kKXNoError;
    if (mVertical) {
        const _KXRect from = source->bounds();
        const int copied = std::min(source->planes(), destination->planes());
        const bool opaque = destination->planes() > source->planes();
        // Within the source's columns and with the same layout, a row is one run of samples.
        const bool sameLayout = source->planes() == destination->planes();
        const int left = std::clamp(from.x, area.x, area.right());
        const int right = sameLayout ? std::clamp(from.right(), left, area.right()) : left;
        for (int y = area.y; y < area.bottom(); ++y) {
            const int line = std::clamp(y, from.y, from.bottom() - 1);
            const auto copyPixels = [&](int begin, int end) {
                uint16_t* out = destination->pixel<uint16_t>(begin, y);
                for (int x = begin; x < end; ++x, out += destination->planes()) {
                    std::copy_n(source->pixel<uint16_t>(std::clamp(x, from.x, from.right() - 1), line), copied, out);
                    if (opaque)
                        out[3] = 65535;
                }
            };
            copyPixels(area.x, left);
            if (right > left)
                std::copy_n(source->pixel<uint16_t>(left, line), size_t(right - left) * copied,
                            destination->pixel<uint16_t>(left, y));
            copyPixels(right, area.right());
        }
        return kKXNoError;
    }

    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    // The stage runs to its end: the render notices a cancel between its tiles.
    const KXRawCancelFlag cancel(nullptr);
    const auto input = yCbCrInput(source, kFloat16Range, cancel);
    // The library's stage leaves the luma alone behind its luminance-noise stage, which it knows by name.
    if (!mLumNoise)
        input->setName(KXRawLumNoise::kName);
    const auto noise = stageAfter<KXRawNoise>(input.get(), proxy.get(), cancel);
    const KXRawFilter::Buffer<float> pixels = noise->pull<float>(area);
    KX_TRY(pullResult(bool(pixels), cancel));
    KX_TRY(floatToFloat16(pixels.get(), area, destination, 0.5f));
    // The kernel writes a fourth channel of 0, which the luma stages after it don't read.
    if (destination->planes() > 3) {
        for (int y = area.y; y < area.bottom(); ++y) {
            uint16_t* out = destination->pixel<uint16_t>(area.x, y);
            for (int x = 0; x < area.width; ++x, out += destination->planes())
                out[3] = 0;
        }
    }
    return kKXNoError;
}
