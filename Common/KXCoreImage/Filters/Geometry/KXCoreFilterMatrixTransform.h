#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

/// What the affine and the general transform filters share: an image mapped through a 4 x 4 matrix M from input to
/// output coordinates, so that each output position p shows the input at M⁻¹·p, with the perspective divide. The
/// output can keep the input's frame, show a custom colour beyond the input and un-premultiply alpha.
class KXCoreFilterMatrixTransform : public KXCoreFilter {
public:
    QMatrix4x4 transform() const { return paramQMatrix4x4(mMatrixKey); }
    void setTransform(const QMatrix4x4& matrix) { setParamQMatrix4x4(mMatrixKey, matrix); }
    /// Whether the output keeps the input's extent, clipping what moves out of it.
    bool isInPlaceTransform() const { return paramBool(mInPlaceKey); }
    void setInPlaceTransformEnabled(bool enabled) { setParamBool(mInPlaceKey, enabled); }
    /// These three are not archived.
    bool removeAlphaPremultiply() const { return mRemoveAlphaPremultiply; }
    void setRemoveAlphaPremultiply(bool remove) { mRemoveAlphaPremultiply = remove; }
    bool hasCustomBorderColor() const { return mHasCustomBorderColor; }
    void setHasCustomBorderColor(bool has) { mHasCustomBorderColor = has; }
    _KXVec4F customBorderColor() const { return mCustomBorderColor; }
    void setCustomBorderColor(_KXVec4F color) { mCustomBorderColor = color; }

    /// M in coordinates divided by the input's size: S·M·S⁻¹ with S a scaling by the reciprocal size.
    QMatrix4x4 transformNorm() const;

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string name() const override;

    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    _KXPointF mapPointForward(int index, _KXPointF point) const override;
    _KXPointF mapPointBackward(int index, _KXPointF point) const override;
    int mapPointsForward(int index, int count, _KXPointF* points) const override;
    int mapPointsBackward(int index, int count, _KXPointF* points) const override;
    _KXRectF mapRectForward(int index, _KXRectF rect) const override;
    _KXRectF mapRectBackward(int index, _KXRectF rect) const override;
    float mapAngleForward(int index, float angle) const override;
    float mapAngleBackward(int index, float angle) const override;
    float scalingFactorForward(int index) const override;

    KXGPUSpirvCode* vertexListingSpirV() const override { return defaultVertexListingSpirV(); }
    KXGPUSpirvCode* fragmentListingSpirV() const override;
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    int updateShaderVariables(KXGPUShaderVariables* variables) const override;

protected:
    /// `snapsToPixels`: the output extent is the whole-pixel form of what M gives, and the quad is drawn over the
    /// rectangle as given. Otherwise the extent is kept as computed, and the quad snapped to whole pixels.
    KXCoreFilterMatrixTransform(CFStringRef matrixKey, CFStringRef inPlaceKey, bool snapsToPixels);

    /// What the kernels do after sampling, for the CPU paths: each pixel of `rect` whose position maps outside the
    /// input takes the custom colour when there is one, then the colour is divided by alpha when that is asked for.
    int finishOnCPU(__KXImage* destination, _KXRect rect) const;

    /// The matrix and the input's extent, row by row, after `title`.
    std::string describeMatrix(const char* title) const;
    /// Nine places with four decimals when `wide`, else two decimals.
    std::string graphvizMatrix(bool wide) const;

private:
    CFStringRef mMatrixKey;
    CFStringRef mInPlaceKey;
    bool mSnapsToPixels;
    bool mRemoveAlphaPremultiply = false;
    bool mHasCustomBorderColor = false;
    _KXVec4F mCustomBorderColor {0, 0, 0, 0};
    // Set by `vertexData` for the pass that draws this copy, and read by `updateShaderVariables`; not copied.
    mutable QMatrix4x4 mVertexToImage;
    mutable QMatrix4x4 mImageToTexture;
};
