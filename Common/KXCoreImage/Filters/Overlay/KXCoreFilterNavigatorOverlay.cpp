/*
 * Frames a rectangle over the canvas image, by kernel or on the CPU, from the rectangle and device
 * pixel ratio kept as parameters. The output grows to hold the whole rectangle, and the sampler
 * setting supplies the pixels beyond the canvas.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterNavigatorOverlay.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"
#include "Platform/Effects/KXEffectsOverlay.h"

// The ratio reaches the kernel through its uniform name; the rectangle has none and is packed by
// setUniforms(). Its default is a million pixels a side, centred on the origin, and counts in the
// output extent until setRect() replaces it.
const KXFilterDefinition KXCoreFilterNavigatorOverlay::kDefinition {
    .className = "KXCoreFilterNavigatorOverlay",
    .displayName = "NavigatorOverlay",
    .name = "NavigatorOverlay",
    .title = "NAVIGATOR OVERLAY",
    .params = {
        hiddenParam(kKXNavigatorDevicePixelRatio, 1.0f, "uDevicePixelRatio"),
        hiddenParam(kKXNavigatorOverlayRect, _KXRectF {-500000, -500000, 1000000, 1000000}),
    },
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(NavigatorOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterNavigatorOverlay);

KXCoreFilterNavigatorOverlay::KXCoreFilterNavigatorOverlay() = default;

KXSharedPtrCpp<KXCoreImage> KXCoreFilterNavigatorOverlay::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, KXRectFSupersect(inputExtent(), rect()));
}

std::string KXCoreFilterNavigatorOverlay::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("NAVIGATOR OVERLAY filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImageAtIndex(0)), e.x, e.y, e.width,
                         e.height);
}

int KXCoreFilterNavigatorOverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    KX_REQUIRE(inputPixels(), kKXErrGeneric);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // The parameter rect, the area to fill, hides the method of that name, so the frame's
    // rectangle needs this->.
    return KXEffectsNavigatorFrame(inputPixels(), destination, &integerRect, progress, this->rect(),
                                   devicePixelRatio());
}

// The index is ignored: whichever input is asked about gets the same setting.
int KXCoreFilterNavigatorOverlay::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    // Beyond the canvas image the output repeats its edge pixels.
    sampler->setLinear(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    return kKXNoError;
}

void KXCoreFilterNavigatorOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    const _KXRectF r = rect();
    uniforms.set("uROIRect", _KXVec4F {r.x, r.y, r.width, r.height});
}
