#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterKeystoneOverlay.h"

<<<<<<< HEAD
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Overlay/KXOverlayFrame.h"
=======
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"

#include <algorithm>
>>>>>>> c921c66 (Tool overlays drawn on the GPU: transform frame and handles, level line, keystone corners and edges, grid and tile grid, navigator frame and text tool frame, over one library of drawing functions in which a segment whose ends meet draws nothing and a grid without spacing rules nothing)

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

<<<<<<< HEAD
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
=======
bool KXCoreFilterKeystoneOverlay::isKeystoneDefined() const
{
    return std::none_of(std::begin(mCorners), std::end(mCorners),
                        [](_KXPointF corner) { return corner.x == kUnset.x && corner.y == kUnset.y; });
>>>>>>> c921c66 (Tool overlays drawn on the GPU: transform frame and handles, level line, keystone corners and edges, grid and tile grid, navigator frame and text tool frame, over one library of drawing functions in which a segment whose ends meet draws nothing and a grid without spacing rules nothing)
}

void KXCoreFilterKeystoneOverlay::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterKeystoneOverlay* source = copyBase(from)) {
<<<<<<< HEAD
        mParentLayer = source->mParentLayer;
        mTopLeft = source->mTopLeft;
        mTopRight = source->mTopRight;
        mBottomLeft = source->mBottomLeft;
        mBottomRight = source->mBottomRight;
=======
        std::copy(std::begin(source->mCorners), std::end(source->mCorners), std::begin(mCorners));
>>>>>>> c921c66 (Tool overlays drawn on the GPU: transform frame and handles, level line, keystone corners and edges, grid and tile grid, navigator frame and text tool frame, over one library of drawing functions in which a segment whose ends meet draws nothing and a grid without spacing rules nothing)
        mVerticalOnly = source->mVerticalOnly;
        mHorizontalOnly = source->mHorizontalOnly;
    }
}

<<<<<<< HEAD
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
=======
void KXCoreFilterKeystoneOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    setSpaceUniforms(uniforms);
    // Unset corners draw nothing.
    const bool defined = isKeystoneDefined();
    uniforms.set("uShowTool", defined && showKeystoneTool() ? 1.0f : 0.0f);
>>>>>>> c921c66 (Tool overlays drawn on the GPU: transform frame and handles, level line, keystone corners and edges, grid and tile grid, navigator frame and text tool frame, over one library of drawing functions in which a segment whose ends meet draws nothing and a grid without spacing rules nothing)
    _KXVec2F edges {1, 1};
    if (mVerticalOnly && !mHorizontalOnly)
        edges = {1, 0};
    else if (mHorizontalOnly && !mVerticalOnly)
        edges = {0, 1};
    uniforms.set("uShowEdge", edges);
<<<<<<< HEAD
    uniforms.set("uTopLeftPt", _KXVec2F {mTopLeft.x, mTopLeft.y});
    uniforms.set("uTopRightPt", _KXVec2F {mTopRight.x, mTopRight.y});
    uniforms.set("uBottomLeftPt", _KXVec2F {mBottomLeft.x, mBottomLeft.y});
    uniforms.set("uBottomRightPt", _KXVec2F {mBottomRight.x, mBottomRight.y});
=======
    const auto corner = [&](int index) { return defined ? mCorners[index] : _KXPointF {0, 0}; };
    uniforms.set("uTopLeftPt", corner(0));
    uniforms.set("uTopRightPt", corner(1));
    uniforms.set("uBottomLeftPt", corner(2));
    uniforms.set("uBottomRightPt", corner(3));
>>>>>>> c921c66 (Tool overlays drawn on the GPU: transform frame and handles, level line, keystone corners and edges, grid and tile grid, navigator frame and text tool frame, over one library of drawing functions in which a segment whose ends meet draws nothing and a grid without spacing rules nothing)
}
