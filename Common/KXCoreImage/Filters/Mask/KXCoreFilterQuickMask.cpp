/*
 * Implements two filters for masks made by selecting an object. The first just carries images and
 * describes itself. The second stretches a small mask over a settable extent and mixes two colours
 * by the mask's first channel. Its colours come from colors(), which feeds both the shader
 * variables and the CPU loop, so the two paths agree on them; promptsRect holds the mapping from
 * extent to mask on which the regions to read are based.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterQuickMask.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsMask.h"

namespace {

// Runs from -500000 to 500000 on both axes. It is the extent until setExtent is called; left so, a
// mask 1000 texels wide would give one texel to 1000 pixels.
constexpr _KXRectF kEverywhere {-500000, -500000, 1000000, 1000000};
constexpr _KXVec4F kWhite {1, 1, 1, 1};
constexpr _KXVec4F kBlack {0, 0, 0, 1};

} // namespace

const KXFilterDefinition KXCoreFilterQuickMask::kDefinition {
    .className = "KXCoreFilterQuickMask",
    .displayName = "QuickMask",
    .name = "QuickMask",
};

KX_REGISTER_FILTER(KXCoreFilterQuickMask);

std::string KXCoreFilterQuickMask::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("IDENTITY filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

const KXFilterDefinition KXCoreFilterSegmentAnything::kDefinition {
    .className = "KXCoreFilterSegmentAnythingClassName",
    .displayName = "Segment Anything",
    .name = "SegmentAnything",
    .params =
        {
            intParam(kKXSegmentAnythingBrushMode, "Paint Mode",
                     {.initial = int(kKXBrushModePaintOut),
                      .min = int(kKXBrushModePaintIn),
                      .max = int(kKXBrushModePaintOut)}),
            typedParam<_KXRectF>(kKXSegmentAnythingExtent, "Extent", "KXRectF",
                                 {.initial = kEverywhere, .identity = kEverywhere, .min = _KXRectF {},
                                  .max = kEverywhere}),
        },
    .fragment = KX_KERNEL(SegmentAnything_frag),
};

// Registered under the className above, which isn't the name of the C++ class.
KX_REGISTER_FILTER_AS(KXCoreFilterSegmentAnything, "KXCoreFilterSegmentAnythingClassName");

std::string KXCoreFilterSegmentAnything::description() const
{
    KX_LOGGED(kKXErrUnexpected);
    return {};
}

// The output takes its size from the extent parameter, not from the mask, which may be much
// smaller.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterSegmentAnything::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, extent());
}

// The base copies first, so with a filter of another class its state has been taken over by the
// time the mismatch is logged. This class adds no members that would need copying.
void KXCoreFilterSegmentAnything::copy(const KXCoreFilter* from)
{
    KXCoreFilter::copy(from);
    if (!dynamic_cast<const KXCoreFilterSegmentAnything*>(from))
        KX_LOGGED(kKXErrUnexpected);
}

// With an extent of 4000 × 3000 and a mask of 1000 × 750, both at the origin, the rectangle (400,
// 300, 800, 600) falls on (100, 75, 200, 150). Fractions are kept. An empty mask or extent gives
// an empty rectangle, which also avoids dividing by zero.
_KXRectF KXCoreFilterSegmentAnything::promptsRect(_KXRectF rect) const
{
    const _KXRectF to = inputExtent(0);
    const _KXRectF from = extent();
    if (KXRectFEmpty(to) || KXRectFEmpty(from))
        return {};
    return {to.x + (rect.x - from.x) * to.width / from.width, to.y + (rect.y - from.y) * to.height / from.height,
            rect.width * to.width / from.width, rect.height * to.height / from.height};
}

_KXRectF KXCoreFilterSegmentAnything::roiForRect(int, _KXRectF rect) const
{
    // A texel more on each side, which linear sampling at the edge of the part reads.
    return KXRectFOutset(promptsRect(rect), 1);
}

KXCoreImageDesc KXCoreFilterSegmentAnything::outputImageDesc() const
{
    KXCoreImageDesc desc;
    desc.setToOneChannel16();
    return desc;
}

// Clamping repeats the mask's edge texels, so that the picture's border doesn't blend with
// something outside the mask.
int KXCoreFilterSegmentAnything::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    KX_REQUIRE(sampler, kKXErrBadParam);
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    return kKXNoError;
}

// On false neither colour has been written, so callers must check the result before using them.
bool KXCoreFilterSegmentAnything::colors(_KXVec4F& prompts, _KXVec4F& outside) const
{
    switch (brushMode()) {
    case kKXBrushModePaintIn: prompts = kWhite, outside = kBlack; return true;
    case kKXBrushModePaintOut: prompts = kBlack, outside = kWhite; return true;
    default: return false;
    }
}

int KXCoreFilterSegmentAnything::updateShaderVariables(KXGPUShaderVariables* variables) const
{
    KX_TRY(KXCoreFilter::updateShaderVariables(variables));
    _KXVec4F prompts;
    _KXVec4F outside;
    KX_REQUIRE(colors(prompts, outside), kKXErrBadData);
    KXFilterUniforms uniforms(*variables);
    uniforms.set("uPromptsColor", prompts);
    uniforms.set("uOutsideColor", outside);
    return kKXNoError;
}

int KXCoreFilterSegmentAnything::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    _KXVec4F prompts;
    _KXVec4F outside;
    KX_REQUIRE(colors(prompts, outside), kKXErrBadData);
    const __KXImage* mask = inputPixels();
    KX_REQUIRE(mask, kKXErrNoObject);
    // The kernel's twin: the mask sampled where the extent's pixel falls on it, its edge repeated beyond.
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(mask);
    const _KXRectF from = extent();
    const _KXRectF to = inputExtent(0);
    const glm::vec2 scale(to.width / from.width, to.height / from.height);
    return KX_LOGGED(KXEffectsMapPixels(destination, KXRectFToKXRectISQ(rect), progress, [&](glm::ivec2 place) {
        // Half a pixel is added to sample at the pixel's centre, with the same mapping as
        // promptsRect: at a scale of 0.25 and both origins at 0, pixel 400 reads the mask at
        // 100.125.
        const glm::vec2 centre = (glm::vec2(place) + 0.5f - glm::vec2(from.x, from.y)) * scale + glm::vec2(to.x, to.y);
        // A mask value of 0 gives the outside colour and 1 the object's; 0.25 when painting out
        // gives 0.75.
        return glm::mix(KXPixelMake(outside), KXPixelMake(prompts), input.sample(centre).r);
    }));
}
