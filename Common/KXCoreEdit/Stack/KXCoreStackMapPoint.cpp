/*
 * Answers mapping requests by asking the two ends of an image chain. A mapping call first goes
 * through ensureChain, which runs setupMapPointImages when mTop is missing, and then asks mTop to
 * map relative to mBottom. Adding or removing a creator changes the list but not a chain that is
 * already built, so it shows in mappings after the next reset or setupMapPointImages. The creators
 * are raw pointers, so one must be removed before it is destroyed.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackMapPoint.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

int KXCoreStackMapPoint::addTransformImageCreator(IKXCoreStackCtrlr* creator)
{
    KX_REQUIRE(creator, kKXErrBadParam);
    KX_REQUIRE(std::find(mCreators.begin(), mCreators.end(), creator) == mCreators.end(), kKXErrBadData);
    const int weight = creator->renderWeight();
    // Among equal weights the newcomer goes in front, so the reverse walk in setupMapPointImages
    // reaches it after the older ones. With weights 10 and 30 listed, a new 30 gives 10, new 30,
    // old 30, and the chain is built old 30, new 30, 10.
    const auto place = std::find_if(mCreators.begin(), mCreators.end(),
                                    [&](IKXCoreStackCtrlr* other) { return other->renderWeight() >= weight; });
    mCreators.insert(place, creator);
    return kKXNoError;
}

int KXCoreStackMapPoint::removeTransformImageCreator(IKXCoreStackCtrlr* creator)
{
    std::erase(mCreators, creator);
    return kKXNoError;
}

int KXCoreStackMapPoint::setupMapPointImages()
{
    KXCoreStackCreateImageParams params;
    const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
    KXSharedPtrCpp<KXCoreImage> base = fill->outputImage();
    KX_REQUIRE(base, kKXErrFailed);
    // With no creators the top stays the same image as the bottom.
    KXSharedPtrCpp<KXCoreImage> current = base;
    for (auto creator = mCreators.rbegin(); creator != mCreators.rend(); ++creator) {
        KXSharedPtrCpp<KXCoreImage> next;
        KX_TRY((*creator)->createMapPointImage(params, current, next.outRef()));
        current = std::move(next);
    }
    // Both ends are replaced after the last step that can fail, so a failed build cannot pair a
    // new bottom with an old top.
    mBottom = std::move(base);
    mTop = std::move(current);
    return kKXNoError;
}

void KXCoreStackMapPoint::reset()
{
    mTop.reset();
    mBottom.reset();
}

void KXCoreStackMapPoint::setMapPointImageBottom(KXCoreImage* image)
{
    mBottom = KXSharedPtrCpp<KXCoreImage>::retain(image);
}

void KXCoreStackMapPoint::setMapPointImageTop(KXCoreImage* image)
{
    mTop = KXSharedPtrCpp<KXCoreImage>::retain(image);
}

int KXCoreStackMapPoint::ensureChain()
{
    // A top set through setMapPointImageTop counts as a chain too, and is not rebuilt.
    if (mTop)
        return kKXNoError;
    return setupMapPointImages();
}

_KXPointF KXCoreStackMapPoint::mapPointForward(_KXPointF point)
{
    return ensureChain() == kKXNoError ? mTop->mapPointForward(mBottom, point) : point;
}

_KXPointF KXCoreStackMapPoint::mapPointBackward(_KXPointF point)
{
    return ensureChain() == kKXNoError ? mTop->mapPoint(mBottom, point) : point;
}

int KXCoreStackMapPoint::mapPointsForward(int count, _KXPointF* points)
{
    KX_TRY(ensureChain());
    return mTop->mapPointsForward(mBottom, count, points);
}

int KXCoreStackMapPoint::mapPointsBackward(int count, _KXPointF* points)
{
    KX_TRY(ensureChain());
    return mTop->mapPoints(mBottom, count, points);
}

_KXRectF KXCoreStackMapPoint::mapRectForward(_KXRectF rect)
{
    return ensureChain() == kKXNoError ? mTop->mapRectForward(mBottom, rect) : rect;
}

_KXRectF KXCoreStackMapPoint::mapRectBackward(_KXRectF rect)
{
    return ensureChain() == kKXNoError ? mTop->mapRect(mBottom, rect) : rect;
}

float KXCoreStackMapPoint::mapAngleForward(float angle)
{
    return ensureChain() == kKXNoError ? mTop->mapAngleForward(mBottom, angle) : angle;
}

float KXCoreStackMapPoint::mapAngleBackward(float angle)
{
    return ensureChain() == kKXNoError ? mTop->mapAngleBackward(mBottom, angle) : angle;
}

float KXCoreStackMapPoint::scalingFactorForward()
{
    return ensureChain() == kKXNoError ? mTop->scalingFactorForward(mBottom) : 1.0f;
}
