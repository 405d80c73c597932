#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupHeal.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterHealingStroke.h"

#include <QMatrix4x4>

#include <map>

class KXCoreFilterRadialGradientStroke;
class KXCoreHierarchicalBorder;
class KXCoreSparseMesh;

/// One stroke of the healing brush: a brush stroke painted over a blemish (the destination), repaired from another
/// part of the photo (the source), which may be moved, scaled and turned afterwards. The stroke filter holds the dabs
/// and draws the stroke's mask; the healing filter of item 0 blends the source in through a membrane on a sparse mesh
/// over the stroke's border. That mesh is costly, so it is kept for each render scale until the stroke moves.
///
/// The heal group sets the gamma flags around a render. No lock: the stack's thread uses it.
class KXCoreStackBundleHealingStroke final : public KXCoreStackBundle, public IKXCoreStackHealingStroke {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundleHealingStroke();
    ~KXCoreStackBundleHealingStroke() override;

    KXCoreFilterHealingStroke* healingFilter() const;
    KXCoreStackItem* healingStackItem() const { return stackItemAtIndex(0); }
    /// Borrowed; null before the host gave one.
    KXCoreFilterRadialGradientStroke* strokeFilter() const { return mStrokeFilter.get(); }
    void setStrokeFilter(KXCoreFilterRadialGradientStroke* filter);

    int brushSize() const { return mBrushSize; }
    int featherPercent() const { return mFeatherPercent; }
    bool hasFeatherPercent() const { return mBrushSize != 0; }
    void setBrushSizeAndFeatherPercent(int size, int percent);
    /// The feather percent's, or the stroke filter's when no brush size was recorded.
    float feather() const;
    void setFeather(float feather);

    float opacity() const;
    void setOpacity(float opacity);
    HealMode healMode() const;
    void setHealMode(HealMode mode);
    _KXPointF transformScale() const;
    void setTransformScale(_KXPointF scale);
    float transformRotateAngle() const;
    void setTransform100(_KXPointF destOffset, float angle, _KXPointF scale);
    _KXPointF sourceOffset100() const;
    void setSourceOffset100(_KXPointF offset);
    _KXPointF destOffset100() const;
    void setDestOffset100(_KXPointF offset);
    _KXPointF sourceOffsetScaled(float scale) const { return KXPointFScale(sourceOffset100(), scale); }
    _KXPointF destOffsetScaled(float scale) const { return KXPointFScale(destOffset100(), scale); }
    KXHealPosInfo posInfo100() const;
    _KXRectF strokeExtent100() const;
    QMatrix4x4 transformMatrix(float scale) const;
    QMatrix4x4 transformMatrixNoRotate(float scale) const;
    QMatrix4x4 transformMatrixOverlay(float scale) const;
    void restartHeal();

    bool applyGamma() const { return mApplyGamma; }
    bool removeGamma() const { return mRemoveGamma; }
    void setApplyGamma(bool apply) override { mApplyGamma = apply; }
    void setRemoveGamma(bool remove) override { mRemoveGamma = remove; }
    /// The border of the mesh kept for that scale; null without one.
    KXCoreHierarchicalBorder* strokeBorder(float scale) const;
    /// Takes the other stroke's meshes for the scales that this one lacks.
    int mergeMesh(KXCoreStackBundle* source) override;
    void mergeMesh(KXCoreStackBundleHealingStroke* other);
    /// The stroke's extent and its source and destination offsets, as text; strokes of copies of a layer pair by it.
    QString createUniqueKey() const override;
    /// Logs what the stroke holds.
    void dump() const;

    /// Point mappings through the stack controller given as the context; 0 without one.
    static int MapPointsBackward(int count, _KXPointF* points, void* context);
    static int MapPointsForward(int count, _KXPointF* points, void* context);
    /// Whether the part of the stroke inside `rect`, and that part moved by each offset, fit the device's textures.
    static bool strokeFitsCurrentDeviceAt100(KXCoreFilterRadialGradientStroke* stroke, _KXRectF rect,
                                             _KXPointF offsetA = {}, _KXPointF offsetB = {});

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    int reloadInfo(CFDictionaryRef info) override;
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                         KXCoreImage*& out) override;
    bool mobileSafe() override { return true; }
    bool rebuildMaps() override { return true; }

protected:
    /// The stroke's mask for the request, cropped to the filtered image.
    int createStrokeImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out);

private:
    struct MeshEntry {
        KXSharedPtrCpp<KXCoreSparseMesh> mesh;
        int borderArraySize = 0;
    };
    static int32_t meshKey(float scale);
    int loadStroke(CFDictionaryRef info);

    KXSharedPtrCpp<KXCoreImage> mStrokeImage; // Only `dump` reads it.
    KXSharedPtrCpp<KXCoreFilterRadialGradientStroke> mStrokeFilter;
    std::map<int32_t, MeshEntry> mMeshes;
    bool mApplyGamma = false;
    bool mRemoveGamma = false;
    int mFeatherPercent = 0;
    int mBrushSize = 0;
};
