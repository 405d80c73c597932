#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <vector>

inline constexpr CFStringRef kKXPointSetPoints = CFSTR("PointSet");
inline constexpr CFStringRef kKXPointSetColor = CFSTR("PointColor");
inline constexpr CFStringRef kKXPointSetSize = CFSTR("PointSize");
inline constexpr CFStringRef kKXPointSetTransform = CFSTR("PointTransform");

/// Draws a set of points, each a square of a common size and colour, placed through a transform, over transparent
/// black. It has no input.
class KXCoreFilterPointSet final : public KXCoreFilterOf<KXCoreFilterPointSet> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterPointSet();

    /// Null or empty changes nothing.
    void setPoints(const std::vector<_KXPointF>* points);
    std::vector<_KXPointF> pointsVec() const;
    CFDataRef pointsDataRef() const { return paramCFData(kKXPointSetPoints); }
    _KXVec4F pointColor() const { return paramKXVec4F(kKXPointSetColor); }
    void setPointColor(_KXVec4F color) { setParamKXVec4F(kKXPointSetColor, color); }
    float pointSize() const { return paramFloat(kKXPointSetSize); }
    void setPointSize(float size) { setParamFloat(kKXPointSetSize, size); }
    QMatrix4x4 transform() const { return paramQMatrix4x4(kKXPointSetTransform); }
    void setTransform(const QMatrix4x4& transform) { setParamQMatrix4x4(kKXPointSetTransform, transform); }
    /// Of the points, with the largest coordinates not below 0.
    _KXRectF bounds() const { return mBounds; }

    void copy(const KXCoreFilter* from) override;
    bool needsInputImage() const override { return false; }
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    /// Draws what the kernel draws: each pixel whose centre lies in a point's square takes the colour.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;
    _KXRectF calcBounds() const;

    _KXRectF mBounds;
};
