/*
 * Averages a mix of two images inside a mask, once for each pass. outputImage chains the passes by
 * feeding each node back as input 0 and then restores the original input, while roiForRect,
 * setUniforms and applyToCPUImage each describe or draw a single pass. The sampling reach is
 * shared between the region calculation and the CPU loop, so the two have to change together.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPoissonBlend.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Effects/KXEffectsDriver.h"

const KXFilterDefinition KXCoreFilterPoissonBlend::kDefinition {
    .className = "KXCoreFilterPoissonBlend",
    .displayName = "PoissonBlend",
    .title = "POISSON BLEND",
    .params
    = {hiddenParam<int>(kKXPoissonBlendIterations, 1), hiddenParam<float>(kKXPoissonBlendGain, 1.0f, "uGain"),
       hiddenParam<float>(kKXPoissonBlendPhase, 0.0f, "uPhase"), hiddenParam<bool>(kKXPoissonBlendBleedEnabled, false)},
    .inputs = {"the base image", "the layer image", "the mask"},
    .vertex = KX_KERNEL(PoissonBlend_vert),
    .fragment = KX_KERNEL(PoissonBlend_frag),
};

KX_REGISTER_FILTER(KXCoreFilterPoissonBlend);

namespace {

/// A pass reads three pixels around each output pixel.
constexpr int kTaps = 3;
// Follows kTaps, so that roiForRect asks for exactly the border which the averaging loop reads.
constexpr float kReach = kTaps;

} // namespace

KXSharedPtrCpp<KXCoreImage> KXCoreFilterPoissonBlend::outputImage()
{
    // Holds a reference to the original base, because the loop replaces input 0 and the base is
    // needed again at the end.
    const KXSharedPtrCpp<KXCoreImage> saved = inputImageAtIndexShared(0);
    if (!saved) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    const _KXRectF extent = saved->extent();
    // A count of zero or below still draws one pass.
    const int passes = std::max(iterations(), 1);
    KXSharedPtrCpp<KXCoreImage> node;
    for (int pass = 0; pass < passes; ++pass) {
        // The node has to keep the inputs of this moment, since input 0 is changed right after.
        // With three passes the first reads the saved base, the second the first node and the
        // third the second node.
        node = KXCoreImage::imageFromKXCoreFilter(this, extent);
        if (!node)
            break;
        setInputImageAtIndex(0, node.get());
    }
    // Also reached when a pass fails, so the filter gets its own base back either way; the result
    // is then null, even if earlier passes succeeded.
    setInputImageAtIndex(0, saved.get());
    return node;
}

std::string KXCoreFilterPoissonBlend::description() const
{
    const _KXRectF extent = inputExtent();
    return KXUtilsFormat("POISSON BLEND filter<%p inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         inputImage(), extent.x, extent.y, extent.width, extent.height);
}

_KXRectF KXCoreFilterPoissonBlend::roiForRect(int index, _KXRectF rect) const
{
    // The mask is read only at the pixel itself. The base and the layer need 3 more pixels on each
    // side, so a 100 by 100 area asks for 106 by 106. Each further pass widens the need again:
    // four passes reach 12 pixels.
    return index == 2 ? rect : KXRectFOutset(rect, kReach);
}

void KXCoreFilterPoissonBlend::setUniforms(KXFilterUniforms& uniforms) const
{
    KXFilterUniforms vertex = uniforms.vertexStage();
    for (int index = 0; index < 3; ++index) {
        static const char* const kNames[] = {"uBaseTexRect", "uLayerTexRect", "uMaskTexRect"};
        // Each input has its own texture rectangle, and the names above have to stay in input
        // order. An absent input sends an empty rectangle.
        const KXCoreImage* image = inputImageAtIndex(index);
        vertex.set(kNames[index], image ? image->textureExtent() : _KXRectF {});
    }
    uniforms.set("uBleedEnabled", bleedEnabled());
}

int KXCoreFilterPoissonBlend::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    // One pass, as the kernel draws it: each tap reads the texel at its place, the nearest edge texel beyond.
    const __KXImage* basePixels = inputPixels(0);
    const __KXImage* layerPixels = inputPixels(1);
    const __KXImage* maskPixels = inputPixels(2);
    KX_REQUIRE(destination && basePixels && layerPixels && maskPixels, kKXErrUnexpected);
    const KXEffectsInput base = KXEffectsInput::clampedToEdge(basePixels);
    const KXEffectsInput layer = KXEffectsInput::clampedToEdge(layerPixels);
    const KXEffectsInput mask = KXEffectsInput::clampedToEdge(maskPixels);
    const float mix = phase();
    const bool bleed = bleedEnabled();
    const int status
        = KXEffectsMapPixels(destination, KXRectFToKXRectISQ(rect), progress, [&](glm::ivec2 place) -> KXPixel {
              const KXPixel b = base.texel(place.x, place.y);
              // The mask works as a switch, not as a weight: 0 keeps the base pixel, and any other
              // value takes the full average.
              if (mask.texel(place.x, place.y).r == 0)
                  return b;
              KXPixel sum(0);
              for (int j = -kTaps; j <= kTaps; ++j) {
                  for (int i = -kTaps; i <= kTaps; ++i) {
                      const KXPixel p
                          = glm::mix(base.texel(place.x + i, place.y + j), layer.texel(place.x + i, place.y + j), mix);
                      // With bleeding the base's own gradient is taken over the layer's, which is none.
                      sum += bleed ? p + (b - p) : p;
                  }
              }
              // The window is 7 by 7, so the sum is divided by 49, and alpha comes from the base
              // pixel unaveraged. With phase 0.25, a base of 0.2 and a layer of 0.6 enter the sum
              // as 0.3.
              return KXPixel(glm::vec3(sum) / float((2 * kTaps + 1) * (2 * kTaps + 1)), b.a);
          });
    // A cancelled render is an ordinary outcome and is returned without a log entry.
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}
