/*
 * Draws the keystone tool, with its corners and edges, over the canvas image. drawnFrame gathers
 * the corners, the edge choice and the parent layer's space into one struct, which setUniforms
 * passes to the kernel and applyToCPUImage to the CPU effect. drawnFrame doesn't check the
 * corners, so both callers ask isKeystoneDefined themselves.
 */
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
    // One unset corner is enough for false: with three corners placed and the bottom left still at
    // its initial value, the keystone isn't defined.
    bool defined = true;
    for (const _KXPointF& corner : {mTopLeft, mTopRight, mBottomRight, mBottomLeft})
        defined = defined && !KXPointFEqual(corner, kKXKeystoneUnsetPoint);
    return defined;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterKeystoneOverlay::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

void KXCoreFilterKeystoneOverlay::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterKeystoneOverlay* source = copyBase(from)) {
        // The copy points to the same parent layer, which neither filter owns, so the layer must
        // outlive both. The show flag is a parameter and not a member, hence its absence from this
        // list.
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

KXEffectsKeystoneFrame KXCoreFilterKeystoneOverlay::drawnFrame() const
{
    // The first number switches the left and right edges, the second the top and bottom ones.
    // Vertical only gives {1, 0} and horizontal only {0, 1}. With both flags set neither branch
    // applies, so all edges show, just as with none set.
    _KXVec2F edges {1, 1};
    if (mVerticalOnly && !mHorizontalOnly)
        edges = {1, 0};
    else if (mHorizontalOnly && !mVerticalOnly)
        edges = {0, 1};
    return {.space = KXOverlayFrame::toolSpace(mParentLayer),
            .showTool = showKeystoneTool(),
            .showEdges = edges,
            .topLeft = {mTopLeft.x, mTopLeft.y},
            .topRight = {mTopRight.x, mTopRight.y},
            .bottomLeft = {mBottomLeft.x, mBottomLeft.y},
            .bottomRight = {mBottomRight.x, mBottomRight.y}};
}

void KXCoreFilterKeystoneOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    // Without all four corners nothing is drawn.
    if (!isKeystoneDefined())
        return;
    const KXEffectsKeystoneFrame frame = drawnFrame();
    KXOverlayFrame::setLayerUniforms(uniforms, frame.space);
    // The kernel takes the flag as a number, 1 for shown and 0 for hidden.
    uniforms.set("uShowTool", frame.showTool ? 1.0f : 0.0f);
    uniforms.set("uShowEdge", frame.showEdges);
    uniforms.set("uTopLeftPt", frame.topLeft);
    uniforms.set("uTopRightPt", frame.topRight);
    uniforms.set("uBottomLeftPt", frame.bottomLeft);
    uniforms.set("uBottomRightPt", frame.bottomRight);
}

int KXCoreFilterKeystoneOverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    KXEffectsKeystoneFrame frame = drawnFrame();
    // An unset corner holds the largest float, which is no usable position, so the whole frame is
    // replaced by a default one before the effect sees it.
    if (!isKeystoneDefined())
        frame = {};
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsKeystoneOverlay(inputPixels(), destination, &integerRect, progress, frame));
}
