/*
 * Ages a photo in one pass that shifts its saturation and blends in tone curves, then lays film
 * grain over the result. `outputImage` builds that chain: it fills the curves if none are set,
 * binds their lookup image as input 1 and wraps the filter in an image. The GPU draws it with the
 * uniforms and sampler set here, while the CPU pass reads the same curves as a table.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterVintage.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsTone.h"

const KXFilterDefinition KXCoreFilterVintage::kDefinition {
    .className = "KXCoreFilterVintage",
    .displayName = "Vintage",
    .name = "Vintage",
    .params =
        {
            floatParam(kKXVintageAmount, "Amount", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXVintageSaturation, "Saturation", {.initial = -0.2f, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXVintageGrainAmount, "Grain Amount", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXVintageGrainSize, "Grain Size", {.initial = 1, .identity = 0, .min = 0.5f, .max = 2}),
        },
    .fragment = KX_KERNEL(Vintage_frag),
};

KX_REGISTER_FILTER(KXCoreFilterVintage);

const KXCoreCurveTable::Table& KXCoreFilterVintage::defaultCurves()
{
    static const KXCoreCurveTable::Table table = [] {
        KXCoreCurveTable::Table values {};
        for (int entry = 0; entry < 256; ++entry) {
            const float identity = float(entry) / 255;
            // Red and green stay straight; blue is flattened, raised in the shadows and lowered in
            // the highlights. Entry 0 gives 0.204 and entry 255 gives 0.804, while entry 128 gives
            // 0.205249 + 0.592886 * 125 / 250 = 0.5017, almost its identity.
            float blue = 0.203922f;
            if (entry >= 3 && entry <= 253)
                blue = 0.205249f + (0.798135f - 0.205249f) * float(entry - 3) / 250;
            else if (entry == 254)
                blue = 0.800694f;
            else if (entry == 255)
                blue = 0.803922f;
            values[size_t(entry * 3)] = identity;
            values[size_t(entry * 3 + 1)] = identity;
            values[size_t(entry * 3 + 2)] = blue;
        }
        return values;
    }();
    return table;
}

void KXCoreFilterVintage::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        // The grain pointer is shared, not cloned: both filters then hold the same grain filter,
        // or null if the source has made none.
        mCurves = source->mCurves;
        mGrain = source->mGrain;
    }
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterVintage::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> current = inputImageAtIndexShared(0);
    if (!current) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    // Fills an empty table and so keeps curves set earlier through `updateCurves`. It has to come
    // before `mCurves.image()` is bound below.
    if (mCurves.empty())
        updateCurves(defaultCurves());
    // Saturation acts in both directions, so it is compared with 0 rather than tested for being
    // positive.
    if (amount() > 0 || !(saturation() == 0)) {
        setInputImageAtIndex(1, mCurves.image());
        current = KXCoreImage::imageFromKXCoreFilter(this, current->extent());
    }
    if (!(grainAmount() > 0))
        return current;
    return KXCoreFilterFilmGrainOver(mGrain, current, scaleFactor(), grainAmount(), grainSize());
}

std::string KXCoreFilterVintage::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("Vintage filter<%p, amount:%.2f, saturation:%.2f, grain amount:%.2f, grain size:%.2f, "
                         "inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, amount(), saturation(), grainAmount(), grainSize(), static_cast<void*>(inputImage()),
                         e.x, e.y, e.width, e.height);
}

KXCoreImageDesc KXCoreFilterVintage::outputImageDesc() const
{
    return inputRootDesc();
}

int KXCoreFilterVintage::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    if (index != 1)
        return KXCoreFilter::setSamplerAttributesForIndex(index, sampler);
    KX_REQUIRE(sampler, kKXErrBadParam);
    // Linear sampling interpolates between neighbouring curve entries, and clamping keeps the
    // darkest and brightest values from wrapping to the other end of the table.
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    return kKXNoError;
}

void KXCoreFilterVintage::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uAmount", amount());
    uniforms.set("uSaturation", saturation());
}

int KXCoreFilterVintage::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    if (saturation() != 0) {
        KX_TRY(KXEffectsHueSaturationBrightness(source, destination, &area, 0, saturation(), 0));
        // The curves must work on the saturated pixels, so from here on they read and write the
        // destination in place.
        source = destination;
    }
    // The curves come from the lookup image, which the first outputImage makes; before it there are none to apply.
    if (amount() > 0 && !mCurves.empty())
        return KX_LOGGED(
            KXEffectsApplyCurvesInterleavedWithAmount(source, destination, &area, mCurves.table(), amount()));
    // With neither step active the destination still holds nothing of the photo, so it is copied;
    // after a saturation step the result is already there.
    return source == destination ? kKXNoError : KX_LOGGED(KXEffectsCopyImage(source, destination, &area));
}
