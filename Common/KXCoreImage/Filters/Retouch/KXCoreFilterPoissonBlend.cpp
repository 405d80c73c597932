#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPoissonBlend.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Core/KXUtils.h"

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
constexpr float kReach = 3;

} // namespace

KXSharedPtrCpp<KXCoreImage> KXCoreFilterPoissonBlend::outputImage()
{
    const KXSharedPtrCpp<KXCoreImage> saved = inputImageAtIndexShared(0);
    if (!saved) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    const _KXRectF extent = saved->extent();
    const int passes = std::max(iterations(), 1);
    KXSharedPtrCpp<KXCoreImage> node;
    for (int pass = 0; pass < passes; ++pass) {
        node = KXCoreImage::imageFromKXCoreFilter(this, extent);
        if (!node)
            break;
        setInputImageAtIndex(0, node.get());
    }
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
    return index == 2 ? rect : KXRectFOutset(rect, kReach);
}

void KXCoreFilterPoissonBlend::setUniforms(KXFilterUniforms& uniforms) const
{
    KXFilterUniforms vertex = uniforms.vertexStage();
    for (int index = 0; index < 3; ++index) {
        static const char* const kNames[] = {"uBaseTexRect", "uLayerTexRect", "uMaskTexRect"};
        const KXCoreImage* image = inputImageAtIndex(index);
        vertex.set(kNames[index], image ? image->textureExtent() : _KXRectF {});
    }
    uniforms.set("uBleedEnabled", bleedEnabled());
}

int KXCoreFilterPoissonBlend::applyToCPUImage(__KXImage*, _KXRectF, __KXProgress*) const
{
    if (!inputPixels(0))
        KX_LOGGED(kKXErrUnexpected);
    return kKXErrUnexpected;
}
