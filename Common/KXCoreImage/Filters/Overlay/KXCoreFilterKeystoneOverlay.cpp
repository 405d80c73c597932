#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterKeystoneOverlay.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Overlay/KXOverlayFrame.h"

const KXFilterDefinition KXCoreFilterKeystoneOverlay::kDefinition {
    .className = "KXCoreFilterKeystoneOverlay",
    .displayName = "Keystone Overlay",
    .name = "FilterKeystoneOverlay",
    .title = "KEYSTONE OVERLAY",
    .params = {boolParam(kKXKeystoneOverlayShowTool, "Show Tool", {.initial = false})},
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(KeystoneOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterKeystoneOverlay);

KXCoreFilterKeystoneOverlay::KXCoreFilterKeystoneOverlay() = default;

bool KXCoreFilterKeystoneOverlay::isKeystoneDefined() const
{
    bool defined = true;
    for (const _KXPointF& corner : {mTopLeft, mTopRight, mBottomRight, mBottomLeft})
        defined = defined && !KXPointFEqual(corner, kKXKeystoneUnsetPoint);
    return defined;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterKeystoneOverlay::outputImage()
{
    if (!inputImage()) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

void KXCoreFilterKeystoneOverlay::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterKeystoneOverlay* source = copyBase(from)) {
        mParentLayer = source->mParentLayer;
        mTopLeft = source->mTopLeft;
        mTopRight = source->mTopRight;
        mBottomLeft = source->mBottomLeft;
        mBottomRight = source->mBottomRight;
        mVerticalOnly = source->mVerticalOnly;
        mHorizontalOnly = source->mHorizontalOnly;
    }
}

std::string KXCoreFilterKeystoneOverlay::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("KEYSTONE OVERLAY filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImageAtIndex(0)), e.x, e.y, e.width,
                         e.height);
}

void KXCoreFilterKeystoneOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    // Without all four corners nothing is drawn.
    if (!isKeystoneDefined())
        return;
    KXOverlayFrame::setLayerUniforms(uniforms, mParentLayer);
    uniforms.set("uShowTool", showKeystoneTool() ? 1.0f : 0.0f);
    _KXVec2F edges {1, 1};
    if (mVerticalOnly && !mHorizontalOnly)
        edges = {1, 0};
    else if (mHorizontalOnly && !mVerticalOnly)
        edges = {0, 1};
    uniforms.set("uShowEdge", edges);
    uniforms.set("uTopLeftPt", _KXVec2F {mTopLeft.x, mTopLeft.y});
    uniforms.set("uTopRightPt", _KXVec2F {mTopRight.x, mTopRight.y});
    uniforms.set("uBottomLeftPt", _KXVec2F {mBottomLeft.x, mBottomLeft.y});
    uniforms.set("uBottomRightPt", _KXVec2F {mBottomRight.x, mBottomRight.y});
}
