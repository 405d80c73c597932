/*
 * Blurs with a single two-dimensional kernel on the GPU, or with one call to the effects library
 * on the CPU. Both paths take their deviation from `sigma`, so the scale factor reaches them
 * alike, and the reach worked out from it sizes both the kernel and the region that it reads.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterCorrectedGaussianBlur2D.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsBlur.h"

const KXFilterDefinition KXCoreFilterCorrectedGaussianBlur2D::kDefinition {
    .className = "KXCoreFilterCorrectedGaussianBlur2D",
    .displayName = "Gaussian Blur",
    .name = "CorrectedGaussianBlur2D",
    .params = {floatParam(kKXGaussianBlurRadius, "Radius", {.initial = 0, .identity = 0, .min = 0, .max = 1.5f})},
    .fragment = KX_KERNEL(CorrectedGaussianBlur2D_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterCorrectedGaussianBlur2D);

KXCoreFilterCorrectedGaussianBlur2D::KXCoreFilterCorrectedGaussianBlur2D()
{
    // Samples beyond the picture repeat its edge; `roiForRect` relies on this when it cuts the
    // region at the input's extent.
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
}

_KXRectF KXCoreFilterCorrectedGaussianBlur2D::roiForRect(int, _KXRectF rect) const
{
    // The negative inset grows the rect: with a reach of 3, columns 10 to 20 need 7 to 23.
    const auto reach = float(KXEffectsCorrectedGaussianReach(sigma()));
    return KXRectFIntersect(KXRectFInset(rect, -reach, -reach), inputExtent(0));
}

void KXCoreFilterCorrectedGaussianBlur2D::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXCoreImage* input = inputImage();
    const _KXRectF texture = input ? input->textureExtent() : _KXRectF {0, 0, 1, 1};
    // One texel in normalised coordinates, 0.005 for a width of 200. The 1 by 1 stand-by keeps the
    // division defined without an input.
    uniforms.set("uPixelStep", _KXVec2F {float(1.0 / double(texture.width)), float(1.0 / double(texture.height))});
    uniforms.set("uPixelRadius", KXEffectsCorrectedGaussianReach(sigma()));
    uniforms.set("uSigma", sigma());
}

int KXCoreFilterCorrectedGaussianBlur2D::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Without its picture there is nothing to blur, and the tile is left as it was. The deviation is the one that the
    // kernel blurs with.
    if (!inputPixels())
        return kKXNoError;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KXEffectsGaussianBlurTrue(inputPixels(), destination, &integerRect, nullptr, sigma());
}
