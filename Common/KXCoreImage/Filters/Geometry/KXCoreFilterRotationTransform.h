#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXRotationAngle = CFSTR("RotationAngle");
inline constexpr CFStringRef kKXRotationCenter = CFSTR("RotationCenter");

/// The centre that stands for none: the filter then turns about the centre of its input's extent.
inline constexpr _KXPointF kKXRotationNoCenter {1000000, 1000000};

/// Rotates an image by an angle in degrees, clockwise on the screen, about its own centre or a given one. Outside the
/// turned rectangle of the input the output is transparent.
class KXCoreFilterRotationTransform final : public KXCoreFilterOf<KXCoreFilterRotationTransform> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterRotationTransform();

    float angle() const { return paramFloat(kKXRotationAngle); }
    void setAngle(float degrees) { setParamFloat(kKXRotationAngle, degrees); }
    /// At 100 %.
    _KXPointF center() const { return paramKXPointF(kKXRotationCenter); }
    void setCenter(_KXPointF center) { setParamKXPointF(kKXRotationCenter, center); }
    bool hasCenter() const;
    /// On the CPU, what the turned input leaves uncovered becomes opaque white. Not archived.
    void setRasterizingMask(bool rasterizing) { mRasterizingMask = rasterizing; }
    /// The centre of `rect` when there is no centre, else the centre at the filter's scale.
    _KXPointF rotationCenter(_KXRectF rect) const;
    /// Takes input positions to output positions, for the input at `index`.
    QMatrix4x4 rotationMatrix(int index = 0) const;

    void copy(const KXCoreFilter* from) override;
    int loadInfo(CFDictionaryRef info) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    /// With an alpha plane, for what it leaves uncovered.
    KXCoreImageDesc outputImageDesc() const override;
    std::string description() const override;
    std::string graphvizInfo() const override;

    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    _KXPointF mapPointForward(int index, _KXPointF point) const override;
    _KXPointF mapPointBackward(int index, _KXPointF point) const override;
    int mapPointsForward(int index, int count, _KXPointF* points) const override;
    int mapPointsBackward(int index, int count, _KXPointF* points) const override;
    _KXRectF mapRectForward(int index, _KXRectF rect) const override;
    _KXRectF mapRectBackward(int index, _KXRectF rect) const override;
    float mapAngleForward(int index, float angle) const override;
    float mapAngleBackward(int index, float angle) const override;

    KXGPUSpirvCode* vertexListingSpirV() const override { return defaultVertexListingSpirV(); }
    KXGPUSpirvCode* fragmentListingSpirV() const override { return defaultFragmentListingSpirV(); }
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    int updateShaderVariables(KXGPUShaderVariables* variables) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool mRasterizingMask = false;
};
