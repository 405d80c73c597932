/*
 * Turns a mask and a refine brush's stroke into a trimap, and refines the mask against the photo
 * with such a trimap, all on the CPU. Both refinements share one applyToCPUImage, which works out
 * the region, calls the derived class's matte on a copy of the mask and writes the result out.
 * They differ in the matting function, its settings, its reach and the key of the stroke
 * rectangle. A filter whose inputs lack pixels returns without an error and leaves the destination
 * alone.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRefineMask.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsMatte.h"
#include "Platform/Effects/KXEffectsTrimap.h"

namespace {

// Spans -500000 to 500000 on both axes and marks a stroke rectangle that was not set. The numbers
// are exact in a float, so applyToCPUImage can test for it with ==.
constexpr _KXRectF kUnset {-500000, -500000, 1000000, 1000000};

std::string describeInput(const char* title, const KXCoreFilter* filter, const KXCoreImage* input)
{
    const _KXRectF e = input ? input->extent() : _KXRectF {};
    return KXUtilsFormat("%s filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", title,
                         static_cast<const void*>(filter), static_cast<const void*>(input), e.x, e.y, e.width,
                         e.height);
}

/// A copy of the description of an input, or the filter's own rule without one.
KXCoreImageDesc descOfInput(const KXCoreFilter& filter, int index)
{
    // Without that input the richest of the others serves, so that a render gets as far as saying what is missing.
    const KXCoreImage* input = filter.inputImageAtIndex(index);
    const KXCoreImageDesc* desc = input ? input->rootDesc() : nullptr;
    // The qualified call bypasses virtual dispatch; a plain outputImageDesc() would come straight
    // back here and recurse without end.
    return desc ? *desc : filter.KXCoreFilter::outputImageDesc();
}

} // namespace

const KXFilterDefinition KXCoreFilterTrimap::kDefinition {
    .className = "KXCoreFilterTrimap",
    .displayName = "Trimap",
    .name = "Trimap",
};

KX_REGISTER_FILTER(KXCoreFilterTrimap);

std::string KXCoreFilterTrimap::description() const
{
    return describeInput("IDENTITY", this, inputImage());
}

KXCoreImageDesc KXCoreFilterTrimap::outputImageDesc() const
{
    return descOfInput(*this, 0);
}

int KXCoreFilterTrimap::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* mask = inputPixels(0);
    const __KXImage* stroke = inputPixels(1);
    if (!mask || !stroke)
        return kKXNoError;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    // Limits the trimap to the part of the stroke being rendered: an extent of {80, 80, 50, 50} in
    // the rectangle {0, 0, 100, 100} leaves {80, 80, 20, 20}.
    const _KXRect strokeArea = KXRectFToKXRectISQ(KXRectFIntersect(inputExtent(1), rect));
    // The mask is copied first and the trimap written over it; the other way round, the copy would
    // wipe the trimap out.
    KX_TRY(KXImageBlit(mask, area, destination, area));
    return KX_LOGGED(KXEffectsSetTrimap(mask, destination, stroke, strokeArea, 0));
}

const KXFilterDefinition KXCoreFilterRefineMask::kDefinition {
    .className = "KXCoreFilterRefineMask",
    .displayName = "RefineMask",
    .name = "RefineMask",
    .params = {hiddenParam(kKXRefineStrokeRect, kUnset)},
    .inputs = {"the photo", "the trimap", "the stroke", "the mask"},
};

KX_REGISTER_FILTER(KXCoreFilterRefineMask);

template <class Derived>
std::string KXCoreFilterRefineMaskBase<Derived>::description() const
{
    return describeInput("IDENTITY", this, this->inputImage());
}

template <class Derived>
KXCoreImageDesc KXCoreFilterRefineMaskBase<Derived>::outputImageDesc() const
{
    return descOfInput(*this, 3);
}

template <class Derived>
int KXCoreFilterRefineMaskBase<Derived>::loadInfo(CFDictionaryRef info)
{
    const int status = KXCoreFilter::loadInfo(info);
    // Tested after loading, because only then is it known whether the info held the key. Without
    // it the region falls back to the stroke image's bounds.
    if (!this->hasParam(strokeRectKey()))
        setStrokeRect(kUnset);
    return KX_LOGGED(status);
}

template <class Derived>
_KXRectF KXCoreFilterRefineMaskBase<Derived>::roiForRect(int index, _KXRectF rect) const
{
    // The matting's windows read the photo, the trimap and the mask around each pixel; the stroke only bounds it.
    if (index == 2)
        return this->inputExtent(2);
    // With a reach of 16 the rectangle {100, 100, 50, 50} grows to {84, 84, 82, 82} before it is
    // cut to the input's extent. In the V2 filter the reach follows the locality: 8 gives 16, and
    // 100 is clamped to 64 and gives 128.
    return KXRectFIntersect(this->inputExtent(index), KXRectFOutset(rect, float(reach())));
}

template <class Derived>
int KXCoreFilterRefineMaskBase<Derived>::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* image = this->inputPixels(0);
    const __KXImage* trimap = this->inputPixels(1);
    const __KXImage* stroke = this->inputPixels(2);
    const __KXImage* mask = this->inputPixels(3);
    if (!image || !trimap || !stroke || !mask)
        return kKXNoError;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    const _KXRect region
        = KXRectIntersect(strokeRect() == kUnset ? KXImageGetBounds(stroke) : KXRectFToKXRectISQ(strokeRect()), area);
    const _KXRect copied
        = KXRectIntersect(KXRectIntersect(KXImageGetBounds(mask), area), KXImageGetBounds(destination));
    // Where the stroke does not touch the rectangle there is nothing to refine, so the mask passes
    // through without the cost of a copy.
    if (KXRectEmpty(region))
        return KX_LOGGED(KXImageBlit(mask, copied, destination, copied));

    // The matte goes into a copy of the mask, so that the input stays as it came and every render gives the same.
    KXImagePtr refined;
    KX_TRY(KXImageCreateLike(mask, KXImageGetBounds(mask), refined.out()));
    KX_TRY(KXImageBlit(mask, KXImageGetBounds(mask), refined, KXImageGetBounds(mask)));
    // A failure up to here returns before the destination has been written.
    KX_TRY(matte(image, stroke, trimap, refined, region));
    return KX_LOGGED(KXImageBlit(refined, copied, destination, copied));
}

void KXCoreFilterRefineMask::copy(const KXCoreFilter* from)
{
    // The flags are a plain member, not a parameter, so they are copied by hand, and only when
    // copyBase returns a source.
    if (const auto* source = copyBase(from))
        setFlags(source->flags());
}

int KXCoreFilterRefineMask::matte(const __KXImage* image, const __KXImage* stroke, const __KXImage* trimap,
                                  __KXImage* mask, _KXRect rect) const
{
    return KXEffectsGenerateMatte(image, nullptr, stroke, trimap, mask, &rect, flags(), nullptr);
}

const KXFilterDefinition KXCoreFilterRefineMaskV2::kDefinition {
    .className = "KXCoreFilterRefineMaskV2",
    .displayName = "RefineMaskV2",
    .name = "RefineMaskV2",
    .params = {hiddenParam(kKXRefineStrokeRectV2, kUnset)},
    .inputs = {"the photo", "the trimap", "the stroke", "the mask"},
};

KX_REGISTER_FILTER(KXCoreFilterRefineMaskV2);

void KXCoreFilterRefineMaskV2::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        setFlags(source->flags());
        // A tuning member added to the class needs its own line here, or copies will keep its
        // initial value.
        mAlgorithmMode = source->mAlgorithmMode;
        mSensitivity = source->mSensitivity;
        mLocality = source->mLocality;
        mSmoothness = source->mSmoothness;
        mNoise = source->mNoise;
    }
}

int KXCoreFilterRefineMaskV2::matte(const __KXImage* image, const __KXImage* stroke, const __KXImage* trimap,
                                    __KXImage* mask, _KXRect rect) const
{
    return KXEffectsGenerateMatteNonLocal(image, stroke, trimap, mask, &rect, flags(), mAlgorithmMode,
                                          float(mSensitivity), mLocality, float(mSmoothness), float(mNoise));
}

// The template's member functions are defined in this source file, so they are instantiated here
// for use elsewhere. These lines must follow the definitions, and a further refinement needs one
// of its own.
template class KXCoreFilterRefineMaskBase<KXCoreFilterRefineMask>;
template class KXCoreFilterRefineMaskBase<KXCoreFilterRefineMaskV2>;
