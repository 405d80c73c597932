#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class IKXCoreOverlayLayer;
struct KXEffectsLevelLine;

inline constexpr CFStringRef kKXLevelOverlayShowStraightenTool = CFSTR("ShowStraightenTool");

/// The level tool's straighten line over the canvas image: a soft grey line between two points with a ring around
/// each end. The points are in the parent layer's local pixels, as stored; sizes are device-independent pixels times
/// the parent layer's ratio.
class KXCoreFilterLevelOverlay final : public KXCoreFilterOf<KXCoreFilterLevelOverlay> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterLevelOverlay();

    bool showStraightenTool() const { return paramBool(kKXLevelOverlayShowStraightenTool); }
    void setShowStraightenTool(bool show) { setParamBool(kKXLevelOverlayShowStraightenTool, show); }
    void setStraightenStartPt(_KXPointF point) { mStart = point; }
    void setStraightenEndPt(_KXPointF point) { mEnd = point; }
    /// Not owned.
    void setParentLayer(IKXCoreOverlayLayer* layer) { mParentLayer = layer; }

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;

    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// What the kernel and the CPU path draw.
    KXEffectsLevelLine drawnLine() const;

    IKXCoreOverlayLayer* mParentLayer = nullptr;
    _KXPointF mStart {0, 0};
    _KXPointF mEnd {0, 0};
};
