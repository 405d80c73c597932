#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFData.h"

#include <map>
#include <memory>
#include <vector>

class KXCoreImage;
struct __KXImage;

/// The closed outline of a mask's painted region, and the geometric questions that membrane interpolation asks of it:
/// is a point inside or on it, and which of its samples matter for a point inside (hierarchical boundary sampling: fine
/// near the point and where a sample subtends a large angle, coarse elsewhere). "Local" coordinates are the rendered
/// mask's pixels; "world" coordinates add the mask's origin.
///
/// Filled once by `initWithImage`, then only read; any thread may read it then, except that the first
/// `borderVecInWorld` builds its cache.
class KXCoreHierarchicalBorder : public CBaseCore {
public:
    KXCoreHierarchicalBorder() = default;
    ~KXCoreHierarchicalBorder() override;

    /// Renders the mask, traces the outline of its set pixels (any plane not 0, or only plane `channel` when it is 0
    /// or more) and keeps every 2^`sampleLevel`-th traced point. 1006 when no pixel is set.
    int initWithImage(KXCoreImage* image, int sampleLevel, int channel);

    const std::vector<_KXPointF>* borderVec() const { return &mBorder; }
    KXCoreImage* image() const { return mImage.get(); }
    const std::vector<_KXPointF>* borderVecInWorld();
    /// (max x + 1, max y + 1) over the border; (1, 1) for an empty one.
    _KXPointF borderSize() const;
    /// Appends the adaptive subset of the border for `p`: a sub-polygon in trace order that always holds point 0.
    int borderSubsetForPoint(_KXPointF p, std::vector<_KXPointF>* out) const;
    bool isInteriorPoint(_KXPointF p) const;
    bool isInteriorPointWS(_KXPointF p) const;
    /// True for every traced pixel, also those that the sampling dropped.
    bool isPointOnBorder(_KXPointF p) const;
    _KXPointF localToWorldPointF(_KXPointF p) const;
    _KXPointF worldToLocalPointF(_KXPointF p) const;
    /// 40 units below the first border point, in world coordinates.
    _KXPointF representativePointWS() const;
    /// The border's points as pairs of 32-bit floats; null for an empty border.
    CFDataPtr createBorderDataRef() const;
    void dump() const;
    static void dumpBorder(const std::vector<_KXPointF>* border);

    /// The pairing key by which traced points (and mesh vertices) are told apart.
    static float pointKey(_KXPointF p);

private:
    int trace(const __KXImage* pixels);
    int borderAtLevel(int level, std::vector<int>* out) const;
    bool borderPointNeedsRefinement(_KXPointF p, int index, int level) const;
    int findNearestBorderPointIndex(_KXPointF p) const;
    _KXPointF findNearestBorderPoint(_KXPointF p) const;
    void insertPoint(_KXPointF p);
    static int isPointLeftOfLine(_KXPointF p, _KXPointF a, _KXPointF b);
    int maxLevel() const;

    const int32_t mLevelBase = 16;
    KXSharedPtrCpp<KXCoreImage> mImage;
    _KXPointF mOrigin {};
    _KXSize mSize {};
    std::map<float, _KXPointF> mPointSet;
    std::vector<_KXPointF> mBorder;
    std::unique_ptr<std::vector<_KXPointF>> mWorldBorder;
};
