/*
 * Runs a windowed contrast test over the photo, in the kernel or on the CPU, with the same
 * threshold() for both. The window radius decides how much input roiForRect() asks for beyond the
 * drawn rectangle and how far the kernel reads, so the two must stay in step.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterFocusPeaking.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Effects/KXEffectsOverlay.h"

namespace {

/// The window reaches this many pixels each way.
constexpr int kWindowRadius = 2;

} // namespace

const KXFilterDefinition KXCoreFilterFocusPeaking::kDefinition {
    .className = "KXCoreFilterFocusPeaking",
    .displayName = "FocusPeaking",
    .name = "FocusPeaking",
    .title = "FOCUS PEAKING",
    .vertex = KX_KERNEL(FocusPeaking_vert),
    .fragment = KX_KERNEL(FocusPeaking_frag),
};

KX_REGISTER_FILTER(KXCoreFilterFocusPeaking);

KXCoreFilterFocusPeaking::KXCoreFilterFocusPeaking()
{
    // The window reads past the photo's edge, where the edge itself repeats.
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterFocusPeaking::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

std::string KXCoreFilterFocusPeaking::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("FOCUS PEAKING filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImageAtIndex(0)), e.x, e.y, e.width,
                         e.height);
}

_KXRectF KXCoreFilterFocusPeaking::roiForRect(int, _KXRectF rect) const
{
    // A 100 x 50 rectangle needs 104 x 54 pixels of input. With less, pixels near the border of a
    // rendered part would be judged by incomplete surroundings.
    return KXRectFOutset(rect, float(kWindowRadius));
}

// The CPU marks what the kernel marks, so that a CPU render of the canvas shows the peaking too.
int KXCoreFilterFocusPeaking::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    // Without input pixels there is nothing to compare, so the call ends with kKXErrGeneric before
    // the routine runs.
    KX_REQUIRE(inputPixels(), kKXErrGeneric);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KXEffectsFocusPeaking(inputPixels(), destination, &integerRect, progress, threshold());
}

void KXCoreFilterFocusPeaking::setUniforms(KXFilterUniforms& uniforms) const
{
    KXLog("KXCoreFocusPeaking::updateShaderVariables> scaleFactor:%f\n", double(scaleFactor()));
    // At a scale factor of 0.25 this is 0.75 * 0.1 + 0.1 = 0.175.
    uniforms.set("uThreshold", threshold());
    // Only the kernel is told the radius; KXEffectsFocusPeaking() takes just the threshold, so
    // changing kWindowRadius does not reach the CPU path.
    uniforms.set("uWindowRadius", kWindowRadius);
    const KXCoreImage* input = inputImageAtIndex(0);
    // An empty rectangle stands in when there is no input image.
    const _KXRectF r = input ? input->textureExtent() : _KXRectF {};
    uniforms.set("uTexRect", r);
    // The vertex stage has uniforms of its own, so the rectangle is set for each stage, from the
    // same value.
    KXFilterUniforms vertex = uniforms.vertexStage();
    vertex.set("uTexRect", r);
}
