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
    if (!inputImage()) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

void KXCoreFilterLevelOverlay::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterLevelOverlay* source = copyBase(from)) {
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

void KXCoreFilterLevelOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    KXOverlayFrame::setLayerUniforms(uniforms, mParentLayer);
    uniforms.set("uShowStraightenTool", showStraightenTool() ? 1.0f : 0.0f);
    uniforms.set("uStraightenStartPt", _KXVec2F {mStart.x, mStart.y});
    uniforms.set("uStraightenEndPt", _KXVec2F {mEnd.x, mEnd.y});
}
