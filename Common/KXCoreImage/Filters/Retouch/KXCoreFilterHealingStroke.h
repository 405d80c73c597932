#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreSparseMesh.h"

#include <atomic>

inline constexpr CFStringRef kKXHealingStrokeSourceOffset = CFSTR("HealingStrokeSourceOffset");
inline constexpr CFStringRef kKXHealingStrokeDestOffset = CFSTR("HealingStrokeDestOffset");
inline constexpr CFStringRef kKXHealingStrokeMode = CFSTR("HealingStrokeMode");
inline constexpr CFStringRef kKXHealingStrokeOpacity = CFSTR("HealingStrokeOpacity");
inline constexpr CFStringRef kKXHealingStrokeTransformScale = CFSTR("HealingStrokeTransformScale");
inline constexpr CFStringRef kKXHealingStrokeRotateAngle = CFSTR("HealingStrokeRotateAngleKey");

/// An offset that hasn't been chosen yet.
inline constexpr _KXPointF kKXHealingStrokeUnsetOffset {1000000, 1000000};

enum HealMode : int32_t {
    kHealModeHeal = 0,  ///< Source pixels corrected by the membrane.
    kHealModeClone = 1, ///< Source pixels as they are.
    kHealModeCopy = 2,  ///< The stroke's pixels drawn again at the destination.
    kHealModeMove = 3,  ///< As copy, and the vacated area healed by a second filter.
};

/// Where a stroke's patch lies, at 100 %.
struct KXHealPosInfo {
    _KXPointF destOffset;
    float rotateAngle;
    _KXPointF scale;
    _KXPointF center;
    _KXRectF rect;
};

/// What a mesh vertex holds for the membrane: its border points, their normalised mean-value weights, and the
/// membrane there (in units of the full pixel range).
class MeshNodeData : public CBaseCore {
public:
    std::vector<float> weights;
    std::vector<_KXPointF> borderPoints;
    _KXVec4F membrane {};
};

/// One stroke of the healing and cloning brush. Inputs: 0 the base image, 1 the stroke's brush mask (first channel),
/// 2 the border-info atlas that it builds itself. It replaces the stroke's area by pixels from another place of the
/// base; in heal mode they are corrected by a membrane, interpolated over a sparse mesh of the stroke from the
/// differences between destination and source along the stroke's border, so the patch takes on its surroundings.
///
/// Offsets are in pixels at 100 % and scaled by the filter's scale factor for rendering. The mesh, its weights and the
/// atlas are built on the first render and shared with copies; the CPU path keeps its vertex membranes in storage of
/// its own call, so copies that share a mesh may render at once. Set up on one thread, as every filter.
class KXCoreFilterHealingStroke final : public KXCoreFilterOf<KXCoreFilterHealingStroke> {
public:
    enum FilterMode : int32_t {
        kFilterModeBlend = 0,       ///< The corrected source blended over the destination by mask times opacity.
        kFilterModeSource = 1,      ///< The corrected source alone.
        kFilterModeDestination = 2, ///< The destination alone.
    };

    static const KXFilterDefinition kDefinition;

    KXCoreFilterHealingStroke();
    ~KXCoreFilterHealingStroke() override;

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    const char* missingData() const override
    {
        return baseImage() && strokeImage() ? nullptr : "a stroke and the picture that it heals";
    }
    std::string description() const override;
    std::string graphvizInfo() const override;
    KXCoreImageDesc outputImageDesc() const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    int maxCPUThreads() const override { return 1; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    int inputImageCountForRender(KXGPUDeviceType type) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType type) const override;
    void setScaleFactor(float scaleFactor) override;
    int loadInfo(CFDictionaryRef info) override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    int applyTransform(const QMatrix4x4& matrix) override { return applyTransform(matrix, strokeImage()); }
    /// Moves both offsets as the matrix moves the image's extent.
    int applyTransform(const QMatrix4x4& matrix, KXCoreImage* image);
    int containerRectChanged(_KXRectF oldRect, _KXRectF newRect);

    // Inputs and set-up.
    KXCoreImage* baseImage() const { return inputImageAtIndex(0); }
    KXCoreImage* strokeImage() const { return inputImageAtIndex(1); }
    KXCoreImage* borderInfoAtlasImage() const { return inputImageAtIndex(2); }
    void setBorderInfoAtlasImage(KXCoreImage* image) { setInputImageAtIndex(2, image); }
    void setBaseImage(KXCoreImage* image);
    void setStrokeImage(KXCoreImage* image);
    /// The owner hands in the base, the stroke and a mesh (with its border array size) it cached at this scale.
    void setInputs(KXCoreImage* base, KXCoreImage* stroke, float scale, KXCoreSparseMesh* mesh, int maxBorderArraySize);
    void setApplyGamma(bool apply) { mApplyGamma = apply; }
    void setRemoveGamma(bool remove) { mRemoveGamma = remove; }
    /// Picks the offsets anew, and drops the mesh and the patch transform.
    void restartHeal();

    KXCoreSparseMesh* sparseMesh() const;
    KXCoreHierarchicalBorder* border() const { return mSparseMesh ? mSparseMesh->border() : nullptr; }
    int maxBorderArraySize() const;

    // Parameters.
    _KXPointF sourceOffset100() const { return paramKXPointF(kKXHealingStrokeSourceOffset); }
    void setSourceOffset100(_KXPointF offset) { setParamKXPointF(kKXHealingStrokeSourceOffset, offset); }
    _KXPointF destOffset100() const { return paramKXPointF(kKXHealingStrokeDestOffset); }
    void setDestOffset100(_KXPointF offset) { setParamKXPointF(kKXHealingStrokeDestOffset, offset); }
    _KXPointF sourceOffsetScaled() const { return KXPointFScale(sourceOffset100(), scaleFactor()); }
    _KXPointF destOffsetScaled() const { return KXPointFScale(destOffset100(), scaleFactor()); }
    HealMode healMode() const { return HealMode(paramInt(kKXHealingStrokeMode)); }
    void setHealMode(HealMode mode) { setParamInt(kKXHealingStrokeMode, mode); }
    float opacity() const { return paramFloat(kKXHealingStrokeOpacity); }
    void setOpacity(float opacity) { setParamFloat(kKXHealingStrokeOpacity, opacity); }
    _KXPointF transformScale() const { return paramKXPointF(kKXHealingStrokeTransformScale); }
    void setTransformScale(_KXPointF scale) { setParamKXPointF(kKXHealingStrokeTransformScale, scale); }
    float transformRotateAngle() const { return paramFloat(kKXHealingStrokeRotateAngle); }
    void setTransformRotateAngle(float degrees) { setParamFloat(kKXHealingStrokeRotateAngle, degrees); }

    _KXRectF strokeExtent100() const;
    KXHealPosInfo posInfo100() const;
    QMatrix4x4 transformMatrix(float scale) const { return transformMatrixImpl(scale, true, true); }
    QMatrix4x4 transformMatrixNoRotate(float scale) const { return transformMatrixImpl(scale, false, true); }
    QMatrix4x4 transformMatrixOverlay(float scale) const { return transformMatrixImpl(scale, true, false); }
    bool needsTransform() const;

private:
    const KXKernel* vertexKernel() const override;
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;

    void setInputsHeal(KXCoreImage* base, KXCoreImage* stroke, float scale, KXCoreSparseMesh* mesh,
                       int maxBorderArraySize);
    void setInputsMove(KXCoreImage* base, KXCoreImage* stroke, float scale, KXCoreSparseMesh* mesh,
                       int maxBorderArraySize);
    void setInputsCommon(KXCoreImage* base, KXCoreImage* stroke, float scale, KXCoreSparseMesh* mesh);
    void setSparseMesh(KXCoreSparseMesh* mesh) { mSparseMesh = KXRetain(mesh); }
    void setMoveHealingStrokeFilter(KXCoreFilterHealingStroke* filter) { mMoveHealingStrokeFilter = KXRetain(filter); }
    /// The membrane at a world point inside a face, from the `membrane` fields of its vertices' data.
    _KXVec4F _interpolateMembrane(_KXPointF point, const KXCoreSparseMesh::MeshFace* face) const;
    /// Stores a progress object's cancel request in the filter that `context` is; a null context is ignored.
    static void _progressCancelCB(__KXProgress* progress, void* context, bool cancel);
    void setFilterMode(FilterMode mode) { mFilterMode = mode; }
    KXCoreFilterHealingStroke* makeMoveHealingStrokeFilter();
    void reset();
    void computeSrcPos(KXCoreImage* base, KXCoreImage* stroke);
    QMatrix4x4 transformMatrixImpl(float scale, bool rotate, bool keepSign) const;

    int primeOutputImage();
    int computeWeights();
    bool atlasFitsCurrentDevice() const;
    KXSharedPtrCpp<KXCoreImage> createBorderInfoAtlas() const;
    int createHealImage(FilterMode mode, KXSharedPtrCpp<KXCoreImage>& out);
    int createTransformedHealImage(FilterMode mode, KXSharedPtrCpp<KXCoreImage>& out);
    int createTransformedStroke(KXCoreImage* stroke, KXSharedPtrCpp<KXCoreImage>& out) const;
    int createHealTransformed(KXCoreImage* base, KXSharedPtrCpp<KXCoreImage>& out);
    template <class T>
    int applyHealToPixels(const __KXImage* base, const __KXImage* stroke, __KXImage* destination, _KXRect rect,
                          float maximum, __KXProgress* progress) const;

    int32_t mMaxBorderArraySize = 0;
    KXSharedPtrCpp<KXCoreSparseMesh> mSparseMesh;
    mutable std::atomic<bool> mCancelled {false};
    bool mApplyGamma = false;
    bool mRemoveGamma = false;
    FilterMode mFilterMode = kFilterModeBlend;
    KXSharedPtrCpp<KXCoreFilterHealingStroke> mMoveHealingStrokeFilter;
};

/// tan(θ/2) of the unsigned angle θ between two vectors; 0 when they point in opposite directions.
float tanHalfAngle(_KXVec2F a, _KXVec2F b);
