/*
 * Builds and draws the luminance noise reduction as a chain of filters of one class, told apart by
 * mStep and mDirection. The controlling filter's outputImage makes the passes, hands them its raw
 * data and scale factor, and links them through their inputs; a pass's own outputImage merely
 * wraps the pass as an image. Settings are not stored but read from the proxy on demand, so the
 * activity test, the uniforms and the debug text share one source. On the CPU the real work
 * happens in the last vertical search, which goes back to the unfiltered image in input 4.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLumNoise.h"

#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageToYCbCrFloat.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/Stages/KXRawLumNoise.h"

const KXFilterDefinition KXCoreFilterRAWLumNoise::kDefinition {
    .className = "KXCoreFilterRAWLumNoise",
    .displayName = "RAWLumNoise",
    .title = "RAWLumNoise",
    .fragment = KX_KERNEL(RawLumNoise_frag),
};

namespace {

// The unfiltered image, the last input of a search: the image to search, A, B, C, the unfiltered image.
constexpr int kUnfilteredInput = 4;

KXRawLumNoise::Settings settingsOf(const KXCoreFilterRAWBase& filter)
{
    // The snapshot is held while the settings are copied out of it. Without a proxy the default
    // settings apply, and they then decide whether the filter is active.
    const KXRawProxyBuilder::Snapshot proxy = filter.rawSnapshot();
    return proxy ? KXRawLumNoise::Settings::from(proxy->noiseSetup()) : KXRawLumNoise::Settings {};
}

} // namespace

KXCoreFilterRAWLumNoise::KXCoreFilterRAWLumNoise(int step, int direction)
    : mStep(step)
    , mDirection(direction)
{
}

KXSharedPtrCpp<KXCoreFilter> KXCoreFilterRAWLumNoise::makeCopy() const
{
    // The step and direction go in through the constructor, as the public one would make a
    // controlling filter.
    const auto duplicate = KXAdopt(new KXCoreFilterRAWLumNoise(mStep, mDirection));
    duplicate->copy(this);
    return duplicate;
}

void KXCoreFilterRAWLumNoise::copy(const KXCoreFilter* from)
{
    // Without its step a copied pass would change its role, for instance from a search to a
    // controlling filter that starts a chain of its own.
    if (const auto* source = copyBase(from)) {
        mStep = source->mStep;
        mDirection = source->mDirection;
    }
}

bool KXCoreFilterRAWLumNoise::isActive() const
{
    return settingsOf(*this).isActive();
}

void KXCoreFilterRAWLumNoise::setInputImages(KXCoreFilterRAWLumNoise& target, KXCoreImage* first, KXCoreImage* second,
                                             KXCoreImage* third, KXCoreImage* fourth, KXCoreImage* fifth)
{
    target.setInputImageAtIndex(0, first);
    KXCoreImage* const others[] {second, third, fourth, fifth};
    // Shifts the four others to inputs 1 to 4. A gap can remain only if the first image is null
    // itself.
    for (int index = 0; index < 4; ++index)
        target.setInputImageAtIndex(index + 1, others[index] ? others[index] : first);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRAWLumNoise::outputImage()
{
    KXCoreImage* input = inputImage();
    if (!input) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    // With nothing to smooth, the input is handed on as it is and no pass is created.
    if (!isActive())
        return KXRetain(input);
    // This also ends the recursion: the filters made below have a step from 0 to 3, so their
    // outputImage stops here instead of building another chain.
    if (mStep != kControl)
        return KXCoreImage::imageFromKXCoreFilter(this, inputExtent(0));

    const auto pass = [&](int step, int direction, KXCoreImage* first, KXCoreImage* second, KXCoreImage* third,
                          KXCoreImage* fourth, KXCoreImage* fifth) {
        const auto filter = KXAdopt(new KXCoreFilterRAWLumNoise(step, direction));
        // The raw data must be set before outputImage is called, since that asks isActive, which
        // reads the settings through it.
        filter->setRawDataRef(rawDataRef());
        filter->setScaleFactor(scaleFactor());
        setInputImages(*filter, first, second, third, fourth, fifth);
        return filter->outputImage();
    };
    KXCoreImage* const s = input;
    const KXSharedPtrCpp<KXCoreImage> a = pass(kWideMean, 0, s, s, s, s, s);
    const KXSharedPtrCpp<KXCoreImage> b = pass(kNarrowMean, 0, s, s, s, s, s);
    // C is measured on B and not on the input, so B has to exist first; without B there is no C.
    const KXSharedPtrCpp<KXCoreImage> c = b ? pass(kDeviation, 0, b, b, b, b, b) : nullptr;
    // Only a missing row search ends the chain. If A, B or C is null, setInputImages puts the
    // image being searched in its place.
    const KXSharedPtrCpp<KXCoreImage> rows = pass(kSearch, kHorizontal, s, a, b, c, s);
    if (!rows)
        return nullptr;
    KXCoreImage* const d = rows.get();
    // The column search works on the result of the row search, while A, B and C still describe the
    // unfiltered input. The input goes in last, as input 4, where the CPU path fetches it.
    return pass(kSearch, kVertical, d, a ? a.get() : d, b ? b.get() : d, c ? c.get() : d, s);
}

KXCoreImageDesc KXCoreFilterRAWLumNoise::outputImageDesc() const
{
    KXCoreImageDesc desc;
    // The means and the deviation hold one luma value a pixel, so one channel is enough; the
    // searches carry the chroma along and need three.
    if (mStep == kWideMean || mStep == kNarrowMean || mStep == kDeviation)
        desc.setToOneChannel16();
    else if (mStep == kSearch)
        desc.setToRGB16();
    else
        return KXCoreFilter::outputImageDesc();
    return desc;
}

_KXRectF KXCoreFilterRAWLumNoise::roiForRect(int, _KXRectF rect) const
{
    // The index is ignored, so a pass asks for the same margin from all its inputs.
    constexpr auto kBlock = float(KXRawLumNoise::kBlockReach);
    constexpr auto kLine = float(KXRawLumNoise::kLongestLineReach);
    switch (mStep) {
    case kWideMean: return KXRectFInset(rect, -KXRawLumNoise::kWideMeanReach, -KXRawLumNoise::kWideMeanReach);
    case kNarrowMean:
    // A margin of one pixel covers a neighbourhood of three by three.
    case kDeviation: return KXRectFInset(rect, -1, -1);
    case kSearch: {
        if (isLastPass()) {
            // On the CPU this pass runs the library's whole stage over the unfiltered image, which reads this far
            // around.
            const float reach = 2 * kLine + kBlock + KXRawLumNoise::kWideMeanReach + 1;
            return KXRectFInset(rect, -reach, -reach);
        }
        // Just the row search gets here, which is why the long reach lies along x and only the
        // block's reach along y.
        return KXRectFInset(rect, -kLine, -kBlock);
    }
    default: return rect;
    }
}

int KXCoreFilterRAWLumNoise::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    KX_REQUIRE(sampler, kKXErrBadParam);
    sampler->magFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

void KXCoreFilterRAWLumNoise::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXRawLumNoise::Settings settings = settingsOf(*this);
    // The ratio uniforms, the step and the direction go to every pass; the noise settings below go
    // to the searches alone.
    setRatioUniforms(uniforms);
    uniforms.set("Step", mStep);
    uniforms.set("Dir", mDirection);
    if (mStep != kSearch)
        return;
    uniforms.set("Strength", settings.strength);
    uniforms.set("Detail", settings.detail);
    uniforms.set("Contrast", settings.contrast);
    uniforms.set("Range", float(settings.range));
}

std::string KXCoreFilterRAWLumNoise::graphvizInfo() const
{
    const KXRawLumNoise::Settings settings = settingsOf(*this);
    return KXUtilsFormat("step:%d,direction:%d,strength:%.2f,range:%d", mStep, mDirection, settings.strength,
                         settings.range);
}

int KXCoreFilterRAWLumNoise::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // The earlier passes have only copied on the CPU, so the last one skips their result and reads
    // the unfiltered image, which the stage smooths in one go.
    __KXImage* source = inputPixels(isLastPass() ? kUnfilteredInput : 0);
    KX_REQUIRE(source && destination && source->depth() == 16 && destination->depth() == 16, kKXErrBadFormat);
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    // An empty area counts as success and ends before the proxy is asked for.
    if (KXRectEmpty(area))
        return kKXNoError;
    if (!isLastPass())
        return KX_LOGGED(KXImageBlit(source, area, destination, area));

    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    // Unlike settingsOf, which falls back to defaults, the stage cannot be built without a proxy.
    KX_REQUIRE(proxy, kKXErrNoObject);
    // The stage runs to its end: the render notices a cancel between its tiles.
    const KXRawCancelFlag cancel(nullptr);
    // The stage is built on a plain pointer to this input, so the input is kept in a local that
    // lasts until the pixels have been pulled.
    const auto input = yCbCrInput(source, kFloat16Range, cancel);
    const auto stage = stageAfter<KXRawLumNoise>(input.get(), proxy.get(), cancel);
    const KXRawFilter::Buffer<float> pixels = stage->pull<float>(area);
    // The result is checked before the buffer is read, so a failed pull returns its error and
    // leaves the destination unwritten.
    KX_TRY(pullResult(bool(pixels), cancel));
    return KX_LOGGED(floatToFloat16(pixels.get(), area, destination, 0.5f));
}
