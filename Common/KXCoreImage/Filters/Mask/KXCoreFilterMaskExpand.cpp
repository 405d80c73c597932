/*
 * Expands a mask by jump flooding, in three kinds of pass that must run in order. The seed pass
 * turns the mask into a field of positions, flood passes with shrinking jumps spread them, and the
 * final pass makes a mask from the field and the amount. KXCoreFilterMaskExpand::outputImage
 * builds this chain, feeding each pass the image before it. Fields are four-channel 32-bit floats,
 * while the result returns to the mask's own format.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterMaskExpand.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsMask.h"

#include <cmath>

namespace {

/// Seeds and fields hold positions, which half floats would round beyond 2048 and 8 or 16 bits would wrap.
KXCoreImageDesc fieldDesc()
{
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUFormat::R32G32B32A32_SFLOAT);
    desc.setStorageFormat(KXGPUFormat::R32G32B32A32_SFLOAT);
    return desc;
}

/// Outside a texture every sample is transparent black: no seed.
void readNoSeedOutside(KXCoreFilter& filter)
{
    filter.setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToBorder);
    filter.setSamplerBorderColor({0, 0, 0, 0});
    // Nearest sampling matters because blending two stored positions would give a point where no
    // seed lies.
    filter.setSamplerMagFilter(KXGPUSamplerDesc::Filter::Nearest);
    filter.setSamplerMinFilter(KXGPUSamplerDesc::Filter::Nearest);
}

/// The mask that a seed pass reads and that the final pass writes is 8 or 16 bits.
bool isMaskDepth(int depth)
{
    return depth == 8 || depth == 16;
}

/// Runs a CPU pass. Its pixel loops run on the shared row driver, which answers a code thrown inside them as that code
/// and an allocation that failed there as kKXErrMemory; anything thrown that is not a code fails a pass as
/// kKXErrGeneric.
template <class Pass>
int passStatus(const Pass& pass)
{
    const int status = pass();
    return status == kKXErrMemory ? kKXErrGeneric : status;
}

} // namespace

const KXFilterDefinition KXCoreFilterMaskExpandSeed::kDefinition {
    .className = "KXCoreFilterMaskExpandSeed",
    .displayName = "MaskExpandSeed",
    .name = "MaskExpandSeed",
    .fragment = KX_KERNEL(MaskExpandSeed_frag),
};

KX_REGISTER_FILTER(KXCoreFilterMaskExpandSeed);

KXCoreFilterMaskExpandSeed::KXCoreFilterMaskExpandSeed()
{
    readNoSeedOutside(*this);
    setOutputImageDesc(fieldDesc());
}

void KXCoreFilterMaskExpandSeed::setUniforms(KXFilterUniforms& uniforms) const
{
    if (const KXCoreImage* input = inputImage())
        uniforms.set("uMaskTexExtent", input->textureExtent());
}

int KXCoreFilterMaskExpandSeed::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    return KX_LOGGED(passStatus([&] {
        KX_REQUIRE(isMaskDepth(inputPixels()->depth()), kKXErrBadParam);
        // A field pixel fills four planes, while the mask needs just one to be read.
        KX_REQUIRE(KXImageGetNumPlanes(destination) >= 4 && KXImageGetNumPlanes(inputPixels()) >= 1, kKXErrBadParam);
        const _KXRect integerRect = KXRectFToKXRectISQ(rect);
        return KXEffectsMaskExpandSeed(inputPixels(), destination, &integerRect, nullptr);
    }));
}

const KXFilterDefinition KXCoreFilterMaskExpandJFA::kDefinition {
    .className = "KXCoreFilterMaskExpandJFA",
    .displayName = "MaskExpandJFA",
    .name = "MaskExpandJFA",
    .fragment = KX_KERNEL(MaskExpandJFA_frag),
};

KX_REGISTER_FILTER(KXCoreFilterMaskExpandJFA);

KXCoreFilterMaskExpandJFA::KXCoreFilterMaskExpandJFA()
{
    readNoSeedOutside(*this);
    setOutputImageDesc(fieldDesc());
}

void KXCoreFilterMaskExpandJFA::copy(const KXCoreFilter* from)
{
    // The jump is a plain member that the base copy does not know. outputImage reuses one flood
    // filter for several passes, so a copy that lost the jump would flood at the wrong distance.
    if (const auto* source = copyBase(from))
        mJumpDistance = source->mJumpDistance;
}

_KXRectF KXCoreFilterMaskExpandJFA::roiForRect(int index, _KXRectF rect) const
{
    // A pass looks as far as its jump to each side, so a tile needs that margin: one from 100 to
    // 164 with a jump of 16 reads 84 to 180. The margin is cut at the input's edge, beyond which
    // there is no seed.
    return KXRectFIntersect(KXRectFOutset(rect, float(mJumpDistance)), inputExtent(index));
}

void KXCoreFilterMaskExpandJFA::setUniforms(KXFilterUniforms& uniforms) const
{
    if (const KXCoreImage* input = inputImage())
        uniforms.set("uDistTexExtent", input->textureExtent());
    // The CPU path passes the same jump, so both look equally far.
    uniforms.set("uJumpDistance", mJumpDistance);
}

int KXCoreFilterMaskExpandJFA::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    return KX_LOGGED(passStatus([&] {
        // The kernel samples any input, one without transparency as opaque: so does the CPU path.
        KX_REQUIRE(KXImageGetNumPlanes(destination) == 4 && KXImageGetNumPlanes(inputPixels()) >= 1, kKXErrBadParam);
        const _KXRect integerRect = KXRectFToKXRectISQ(rect);
        return KXEffectsMaskExpandFlood(inputPixels(), destination, &integerRect, mJumpDistance, nullptr);
    }));
}

const KXFilterDefinition KXCoreFilterMaskExpand::kDefinition {
    .className = "KXCoreFilterMaskExpand",
    .displayName = "MaskExpand",
    .name = "MaskExpand",
    .params =
        {
            floatParam(kKXExpandAmount, "Amount", {.initial = 0, .identity = 0}),
            intParam(kKXExpandType, "Type", {.initial = Soft}),
        },
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(MaskExpand_frag),
};

KX_REGISTER_FILTER(KXCoreFilterMaskExpand);

KXCoreFilterMaskExpand::KXCoreFilterMaskExpand()
{
    readNoSeedOutside(*this);
}

std::vector<int> KXCoreFilterMaskExpand::jumpDistances() const
{
    const _KXRectF e = inputExtent(0);
    const double largest = std::max(std::ceil(double(e.width)), std::ceil(double(e.height)));
    // The first jump is about half the longer side: 1000 by 600 gives 499. An empty extent gives
    // (0 - 1) / 2, which truncates to 0, so the clamp below keeps its bounds in order and no pass
    // runs.
    const int start = (int(largest) - 1) / 2;
    // An amount from an archive may be anything; no jump is longer than the image is wide.
    const double reach = std::ceil(double(amount()) * scaleFactor());
    // The cap saves passes that reach further than the amount needs. An infinite amount falls back
    // to the full start, while NaN and minus infinity give 0 and so no jumps; a negative reach
    // gives none either.
    const int cap = std::isfinite(reach) ? int(std::clamp(reach, -1.0, double(start))) : (reach > 0 ? start : 0);
    std::vector<int> distances;
    // Jumps halve down to 1. For an amount of 20 at a scale of 0.5 the reach is 10, and a large
    // image gets 10, 5, 2 and 1, which add up to 18 and so cover it.
    for (int jump = std::min(start, cap); jump > 0; jump >>= 1)
        distances.push_back(jump);
    return distances;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterMaskExpand::outputImage()
{
    // An amount this close to zero changes nothing and would make amountInverse divide by almost
    // nothing. The negated test also sends NaN back as the plain mask.
    if (!(std::abs(double(amount())) > 0.001))
        return inputImageAtIndexShared(0);
    KXCoreFilterMaskExpandSeed seed;
    seed.setInputImage(inputImage());
    KXSharedPtrCpp<KXCoreImage> current = seed.outputImage();
    KXCoreFilterMaskExpandJFA flood;
    for (const int jump : jumpDistances()) {
        flood.setJumpDistance(jump);
        // The first pass reads the seeds and each later one the field before it; the jumps must
        // run from large to small for the positions to spread and then settle.
        flood.setInputImage(current.get());
        current = flood.outputImage();
    }
    // The finished field becomes the second input, replacing whatever was set there. This has to
    // come before the image is made from this filter, as the final pass reads the field from that
    // input.
    setInputImageAtIndex(1, current.get());
    // The result covers the mask's own rectangle; growth beyond it is cut off.
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent(0));
}

KXCoreImageDesc KXCoreFilterMaskExpand::outputImageDesc() const
{
    // Input 0 is the mask. Its root description is used so that the output has the mask's format
    // and not the field's wide floats; without one the base class decides.
    const KXCoreImage* mask = inputImage();
    const KXCoreImageDesc* desc = mask ? mask->rootDesc() : nullptr;
    return desc ? *desc : KXCoreFilter::outputImageDesc();
}

float KXCoreFilterMaskExpand::amountInverse() const
{
    // The amount is brought to the render scale before it is inverted: 20 at a scale of 0.5 is 10
    // pixels, so the factor is 0.1 and a distance of 10 becomes 1. It relies on outputImage having
    // turned away amounts near zero.
    return float(1 / (double(scaleFactor()) * amount()));
}

void KXCoreFilterMaskExpand::setUniforms(KXFilterUniforms& uniforms) const
{
    if (const KXCoreImage* field = inputImageAtIndex(1))
        uniforms.set("uDistTexExtent", field->textureExtent());
    uniforms.set("uAmountInv", amountInverse());
    uniforms.set("uOffset", 0.0f);
    uniforms.set("uType", int(type()));
}

int KXCoreFilterMaskExpand::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    return KX_LOGGED(passStatus([&] {
        // The CPU pass works from the field alone and does not read the mask's pixels again.
        KX_REQUIRE(KXImageGetNumPlanes(inputPixels(1)) >= 4 && KXImageGetNumPlanes(destination) >= 1, kKXErrBadParam);
        KX_REQUIRE(isMaskDepth(destination->depth()), kKXErrBadParam);
        // The type is a plain integer parameter without a range, so a value other than the two
        // known ones fails here before anything is written.
        KX_REQUIRE(type() == Soft || type() == Hard, kKXErrNotImplemented);
        const _KXRect integerRect = KXRectFToKXRectISQ(rect);
        return KXEffectsMaskExpand(inputPixels(1), destination, &integerRect, amountInverse(), type() == Hard, nullptr);
    }));
}
