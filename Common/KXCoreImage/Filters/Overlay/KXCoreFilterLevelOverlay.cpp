/*
 * Draws the straighten tool's line between a start and an end point over the canvas image.
 * drawnLine packs the points, the show flag and the parent layer's space into one struct, read by
 * setUniforms for the kernel and by applyToCPUImage for the CPU effect. The points are passed on
 * unchecked; only the show flag says whether the tool is wanted.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterLevelOverlay.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Overlay/KXOverlayFrame.h"

const KXFilterDefinition KXCoreFilterLevelOverlay::kDefinition {
    .className = "KXCoreFilterLevelOverlay",
    .displayName = "Level Overlay",
    .name = "FilterLevelOverlay",
    .title = "LEVEL OVERLAY",
    .params = {boolParam(kKXLevelOverlayShowStraightenTool, "Show Straighten Tool", {.initial = false})},
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(LevelOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterLevelOverlay);

KXCoreFilterLevelOverlay::KXCoreFilterLevelOverlay() = default;

KXSharedPtrCpp<KXCoreImage> KXCoreFilterLevelOverlay::outputImage()
{
    // The output has exactly the input's extent, so a line reaching past the canvas doesn't
    // enlarge the image.
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

void KXCoreFilterLevelOverlay::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterLevelOverlay* source = copyBase(from)) {
        // The parent layer has to go along with the points, because drawnLine takes the tool's
        // space from it.
        mParentLayer = source->mParentLayer;
        mStart = source->mStart;
        mEnd = source->mEnd;
    }
}

std::string KXCoreFilterLevelOverlay::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("LEVEL OVERLAY filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImageAtIndex(0)), e.x, e.y, e.width,
                         e.height);
}

KXEffectsLevelLine KXCoreFilterLevelOverlay::drawnLine() const
{
    // The space is worked out anew on each call and not stored, so a changed parent layer counts
    // from the next drawing on.
    return {.space = KXOverlayFrame::toolSpace(mParentLayer),
            .show = showStraightenTool(),
            .start = {mStart.x, mStart.y},
            .end = {mEnd.x, mEnd.y}};
}

void KXCoreFilterLevelOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXEffectsLevelLine line = drawnLine();
    KXOverlayFrame::setLayerUniforms(uniforms, line.space);
    uniforms.set("uShowStraightenTool", line.show ? 1.0f : 0.0f);
    uniforms.set("uStraightenStartPt", line.start);
    uniforms.set("uStraightenEndPt", line.end);
}

int KXCoreFilterLevelOverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsLevelOverlay(inputPixels(), destination, &integerRect, progress, drawnLine()));
}
