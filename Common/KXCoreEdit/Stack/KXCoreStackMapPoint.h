#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"

#include <vector>

class IKXCoreStackCtrlr;
class KXCoreImage;

/// Converts points, point lists, rectangles, angles and scale between the coordinates of the unedited photo and those
/// of the edited image. It computes no geometry itself: it builds, once, a chain of lazy images in which every stack
/// controller that moves geometry adds its map-point image, and lets the image engine map through that chain. After
/// any change of geometry the owner calls `reset`, since the chain is kept until then.
///
/// The creators are borrowed and kept in ascending order of render weight. Not locked: the thread that edits the
/// stacks uses it.
class KXCoreStackMapPoint final : public CBaseCore {
public:
    /// 1005 for null, 1006 for a creator already there; it goes before the first one of no lower weight.
    int addTransformImageCreator(IKXCoreStackCtrlr* creator);
    int removeTransformImageCreator(IKXCoreStackCtrlr* creator);
    const std::vector<IKXCoreStackCtrlr*>& transformImageCreators() const { return mCreators; }

    /// Builds the chain from a spot-colour base, the heaviest creator first. A failure leaves the chain as it was.
    int setupMapPointImages();
    /// Drops the chain, so that the next mapping builds it again; the creators stay.
    void reset();
    void setMapPointImageBottom(KXCoreImage* image);
    void setMapPointImageTop(KXCoreImage* image);
    KXCoreImage* mapPointImageBottom() const { return mBottom.get(); }
    KXCoreImage* mapPointImageTop() const { return mTop.get(); }

    // Forward goes from the photo to the edited image, backward the other way. A chain that cannot be built maps
    // every value to itself (a point list gets the failure code).
    _KXPointF mapPointForward(_KXPointF point);
    _KXPointF mapPointBackward(_KXPointF point);
    int mapPointsForward(int count, _KXPointF* points);
    int mapPointsBackward(int count, _KXPointF* points);
    _KXRectF mapRectForward(_KXRectF rect);
    _KXRectF mapRectBackward(_KXRectF rect);
    float mapAngleForward(float angle);
    float mapAngleBackward(float angle);
    float scalingFactorForward();

private:
    /// 0 when the chain is there or was built now.
    int ensureChain();

    KXSharedPtrCpp<KXCoreImage> mBottom;
    KXSharedPtrCpp<KXCoreImage> mTop;
    std::vector<IKXCoreStackCtrlr*> mCreators;
};
