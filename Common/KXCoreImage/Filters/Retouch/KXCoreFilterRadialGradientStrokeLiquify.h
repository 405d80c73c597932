#pragma once

#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreHierarchicalBorder.h"

#include <map>

/// One stroke of the liquify tool as a displacement map: each dab adds a pucker (mode 0), bloat (mode 1) or push
/// (mode 2) field, and the map gives for every pixel the offset, in pixels at 100 %, from which the liquify filter
/// takes its source pixel. Channel 0 is the offset in x, 1 in y, 2 the coverage. On the GPU the channels are half
/// floats (offsets in pixels, coverage as a count of dabs); on the CPU 16-bit integers (offset × map base, read as
/// signed; coverage 0 or 65535).
///
/// Once painting ends, the stroke keeps the traced outline of its area for each render scale (at most six). It is
/// used by one thread at a time.
class KXCoreFilterRadialGradientStrokeLiquify final
    : public KXCoreFilterOf<KXCoreFilterRadialGradientStrokeLiquify, KXCoreFilterRadialGradientStroke> {
public:
    static const KXFilterDefinition kDefinition;
    static constexpr float kDefaultMapBase = 64;
    /// The outlines kept at most.
    static constexpr size_t kMaxBorders = 6;

    explicit KXCoreFilterRadialGradientStrokeLiquify(bool painting = false);
    ~KXCoreFilterRadialGradientStrokeLiquify() override;

    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;

    bool isPainting() const { return mPainting; }
    float liquifyMapBase() const { return mMapBase; }
    void setLiquifyMapBase(float base) { mMapBase = base; }
    /// The bloat b of the mode and opacity, and the push P.
    float bloat() const;
    float push() const;
    /// The direction of travel at element `index`, times its relative strength.
    _KXPointF direction(size_t index) const;

    /// The outline traced at a render scale, or null.
    KXCoreHierarchicalBorder* border(float scale) const;
    size_t borderCount() const { return mBorders.size(); }
    static int32_t borderKey(float scale) { return int32_t(scale * 1000000.0f); }

    int endStroke() override;
    int moveStroke(_KXPointF offset) override;
    int applySize(int size) override;
    float brushRadiusFromRadiuses(float, float outer) const override { return outer; }
    float brushFeatherFromRadiuses(float inner, float outer) const override { return (outer - inner) / outer; }
    static float resizeAsFeather(float size, float) { return size; }

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    KXCoreImageDesc outputImageDesc() const override;
    int createInfo(CFMutableDictionaryPtr& info) const override;

    int bindGPU(QMatrix4x4& projection, KXGPUBlend& blend) override;
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    void clearBorderCache() { mBorders.clear(); }
    /// Traces the coverage of the map into the outline of the present scale.
    int createBorder(KXCoreImage* image);
    const KXKernel* vertexKernel() const override;
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;

private:
    std::map<int32_t, KXSharedPtrCpp<KXCoreHierarchicalBorder>> mBorders;
    bool mPainting = false;
    float mMapBase = kDefaultMapBase;
};
