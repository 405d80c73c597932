/*
 * Draws contrast, brightness, saturation and three tone curves in a single pass, with the curves
 * supplied as a lookup image in input slot 1 beside the photo in slot 0. The first output with an
 * input loads the default curves if no table was set, and the image made from them goes into the
 * slot just before the pass is built. The CPU path takes the same parameters but reads the table's
 * floats directly. Both routes depend on the curve table the filter holds, which copy passes on to
 * duplicates.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterCrossProcess.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsLooks.h"

#include <cmath>

// The amount starts at 1, so a fresh filter applies the curves in full, while the other three
// start at 0 and change nothing.
const KXFilterDefinition KXCoreFilterCrossProcess::kDefinition {
    .className = "KXCoreFilterCrossProcess",
    .displayName = "Cross Process",
    .name = "CrossProcess",
    .params =
        {
            floatParam(kKXCrossProcessAmount, "Amount", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXCrossProcessBrightness, "Brightness", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXCrossProcessContrast, "Contrast", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXCrossProcessSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        },
    .fragment = KX_KERNEL(CrossProcess_frag),
};

KX_REGISTER_FILTER(KXCoreFilterCrossProcess);

// Expands 33 rows of red, green and blue into the 256 entries that the lookup needs.
const KXCoreFilterCrossProcess::CurveTable& KXCoreFilterCrossProcess::defaultCurves()
{
    // The classic curves at every eighth entry; the entries between lie on straight lines through them.
    static constexpr float kRows[33][3] = {
        {0.0000f, 0.0000f, 0.0000f}, {0.0000f, 0.0077f, 0.0337f}, {0.0000f, 0.0165f, 0.0709f},
        {0.0000f, 0.0276f, 0.1145f}, {0.0026f, 0.0425f, 0.1651f}, {0.0125f, 0.0638f, 0.2182f},
        {0.0278f, 0.0981f, 0.2631f}, {0.0497f, 0.1461f, 0.3026f}, {0.0830f, 0.2156f, 0.3411f},
        {0.1327f, 0.3054f, 0.3769f}, {0.1919f, 0.3966f, 0.4097f}, {0.2544f, 0.4721f, 0.4394f},
        {0.3104f, 0.5212f, 0.4639f}, {0.3679f, 0.5620f, 0.4884f}, {0.4307f, 0.6004f, 0.5154f},
        {0.4958f, 0.6357f, 0.5442f}, {0.5736f, 0.6688f, 0.5754f}, {0.6797f, 0.7006f, 0.6091f},
        {0.7708f, 0.7318f, 0.6467f}, {0.8179f, 0.7630f, 0.6868f}, {0.8560f, 0.7945f, 0.7286f},
        {0.8868f, 0.8266f, 0.7702f}, {0.9117f, 0.8567f, 0.8102f}, {0.9336f, 0.8870f, 0.8504f},
        {0.9490f, 0.9106f, 0.8818f}, {0.9611f, 0.9306f, 0.9083f}, {0.9708f, 0.9472f, 0.9303f},
        {0.9785f, 0.9607f, 0.9483f}, {0.9847f, 0.9718f, 0.9630f}, {0.9897f, 0.9809f, 0.9750f},
        {0.9939f, 0.9884f, 0.9850f}, {0.9974f, 0.9950f, 0.9937f}, {1.0000f, 1.0000f, 1.0000f},
    };
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid.
    static const CurveTable table = [] {
        CurveTable values {};
        for (int entry = 0; entry < 256; ++entry) {
            // The last row stands at entry 255 rather than 256.
            const int row = std::min(entry / 8, 31);
            const float from = float(row * 8);
            const float to = row == 31 ? 255.0f : float(row * 8 + 8);
            // The position between the two rows, from 0 to 1. Entry 100 falls in row 12, between
            // 96 and 104, so t is 0.5 and its green is halfway from 0.5212 to 0.5620, or 0.5416.
            // Entry 255 falls in row 31, between 248 and 255, so t is 1 and it lands exactly on
            // the last row's 1.0.
            const float t = (float(entry) - from) / (to - from);
            // Channels are interleaved, three floats to an entry: the green of entry 100 is at
            // index 301.
            for (int channel = 0; channel < 3; ++channel)
                values[size_t(entry * 3 + channel)]
                    = kRows[row][channel] + (kRows[row + 1][channel] - kRows[row][channel]) * t;
        }
        return values;
    }();
    return table;
}

int KXCoreFilterCrossProcess::updateCurves(std::span<const float> table)
{
    return mCurves.set(table);
}

// The curves are not a parameter, so they have to be carried over by hand; without this a
// duplicate would fall back to the default curves.
void KXCoreFilterCrossProcess::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mCurves = source->mCurves;
    }
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterCrossProcess::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    // Done before the early return below, so even an output that changes nothing leaves the curves
    // loaded for a later CPU render.
    if (mCurves.empty())
        updateCurves(defaultCurves());
    // A value that isn't a number counts as one that does something.
    const auto active = [](float value) { return !(value == 0); };
    // The input comes back untouched only if all four settings are idle. With amount 0 and
    // contrast 0.2 the pass is still built, and the curves then weigh nothing. A negative or NaN
    // amount counts as no curves.
    if (!(amount() > 0) && !active(brightness()) && !active(contrast()) && !active(saturation()))
        return input;
    // The slot must be filled before the pass is built from this filter. The extent comes from the
    // photo, so the size of the lookup image has no say in it.
    setInputImageAtIndex(1, mCurves.image());
    return KXCoreImage::imageFromKXCoreFilter(this, input->extent());
}

std::string KXCoreFilterCrossProcess::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("CrossProcess filter<%p, amount:%.2f, brightness:%.2f, contrast:%.2f, saturation:%.2f, "
                         "inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, amount(), brightness(), contrast(), saturation(), static_cast<void*>(inputImage()), e.x,
                         e.y, e.width, e.height);
}

KXCoreImageDesc KXCoreFilterCrossProcess::outputImageDesc() const
{
    return inputRootDesc();
}

// Slot 1 is the curve lookup: linear filtering blends neighbouring entries, and clamping keeps the
// darkest and brightest values on the end entries instead of wrapping round. Other slots keep the
// base class's sampling.
int KXCoreFilterCrossProcess::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    if (index != 1)
        return KXCoreFilter::setSamplerAttributesForIndex(index, sampler);
    KX_REQUIRE(sampler, kKXErrBadParam);
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    return kKXNoError;
}

void KXCoreFilterCrossProcess::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uAmount", amount());
    uniforms.set("uBrightness", brightness());
    uniforms.set("uContrast", contrast());
    uniforms.set("uSaturation", saturation());
}

int KXCoreFilterCrossProcess::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    // The defaults stand in for an empty table so that the call below has a valid one to take,
    // though the weight is 0 in that case.
    const CurveTable& table = mCurves.empty() ? defaultCurves() : mCurves.table();
    // One pass, as the kernel: separate steps would round an 8-bit photo after each of them, up to 3 levels off it.
    // The curves step joins only with an amount above 0, as on the GPU where it mixes in with weight 0, and only once
    // the lookup image that the first outputImage makes holds them.
    const float mixIn = amount() > 0 && !mCurves.empty() ? amount() : 0.0f;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsCrossProcess(inputPixels(), destination, &integerRect, table, mixIn, brightness(),
                                           contrast(), saturation(), nullptr));
}
