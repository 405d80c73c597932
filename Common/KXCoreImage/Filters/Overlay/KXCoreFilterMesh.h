#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// A square mesh of soft lines on transparent black over a rectangle, for the host to lay over the canvas, as while
/// warping. Lines lie at whole multiples of the spacing in image pixels, counted from the drawing space's origin, so
/// the mesh keeps its spacing at every zoom.
class KXCoreFilterMesh final : public KXCoreFilterOf<KXCoreFilterMesh> {
public:
    static const KXFilterDefinition kDefinition;

    _KXRectF extent() const { return mExtent; }
    void setExtent(_KXRectF extent) { mExtent = extent; }
    _KXVec4F color() const { return mColor; }
    void setColor(_KXVec4F color) { mColor = color; }
    /// The half-width of a line, in pixels: fully the colour on the line, transparent this far from it.
    float thickness() const { return mThickness; }
    void setThickness(float thickness) { mThickness = thickness; }
    /// The distance between lines, in image pixels. A spacing or thickness of 0 or less draws no lines.
    float spacing() const { return mSpacing; }
    void setSpacing(float spacing) { mSpacing = spacing; }

    bool needsInputImage() const override { return false; }
    const char* missingData() const override { return KXRectFEmpty(mExtent) ? "the rectangle of its grid" : nullptr; }
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return mExtent; }
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// The spacing in output pixels and the reciprocal thickness, each 0 where no lines are drawn.
    float drawnSpacing() const;
    float inverseThickness() const;

    _KXRectF mExtent {0, 0, 0, 0};
    _KXVec4F mColor {1, 1, 1, 1};
    float mThickness = 1;
    float mSpacing = 100;
};
