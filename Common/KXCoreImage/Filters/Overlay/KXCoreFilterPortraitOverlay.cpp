/*
 * Shows and edits the handles of the eye, mouth and skin enhancers over the canvas image. The
 * enhancers own the points; updateFacePoints() reads them into mFacePoints and maps them to
 * drawing space, and both hitTest() and outputImage() start with it. hitTest() answers with a part
 * code that drag() takes back to change the enhancer's parameters, so a drag shows once the points
 * are read again. drawnPoints() packs the cached state for the kernel and the CPU path alike.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterPortraitOverlay.h"

#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayPortraitLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayTarget.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreOverlayFilter.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterMouthEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSkinEnhancer.h"
#include "Platform/Effects/KXEffectsOverlay.h"

#include <algorithm>
#include <cmath>
#include <vector>

const KXFilterDefinition KXCoreFilterPortraitOverlay::kDefinition {
    .className = "KXCoreFilterPortraitOverlay",
    .displayName = "PortraitOverlay",
    .name = "PortraitOverlay",
    .title = "PORTRAIT OVERLAY",
    .params = {overlayRectParam(kKXPortraitOverlayExtent, "Extent")},
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(PortraitOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterPortraitOverlay);

namespace {

/// The enhancer parameter of each face point that comes straight from one; null where a point is derived or unset.
/// Points 0 to 9 are the eye enhancer's, 11 to 16 the mouth enhancer's.
constexpr std::array<CFStringRef, 17> kPointKeys {
    kKXEyeEnhancerLeftCenter,
    kKXEyeEnhancerLeftLeft,
    kKXEyeEnhancerLeftRight,
    kKXEyeEnhancerLeftTop,
    kKXEyeEnhancerLeftBottom,
    kKXEyeEnhancerRightCenter,
    kKXEyeEnhancerRightLeft,
    kKXEyeEnhancerRightRight,
    kKXEyeEnhancerRightTop,
    kKXEyeEnhancerRightBottom,
    nullptr,
    kKXMouthEnhancerLeft,
    kKXMouthEnhancerRight,
    kKXMouthEnhancerUpperTop,
    kKXMouthEnhancerUpperBottom,
    kKXMouthEnhancerLowerTop,
    kKXMouthEnhancerLowerBottom,
};

// Index 10 is the mouth's centre, which has no parameter and a null key, so loops over mouth keys
// start at 11. Indices 21 to 24 are the corners of the face box. Part codes double as these
// indices, so the order of kPointKeys can't change alone.
constexpr int kFirstMouthPoint = 10;
constexpr int kFirstFacePoint = 21;
/// Cosine of 45 degrees: a corner's drag is projected on the box's diagonal, so that the box stays square.
constexpr float kDiagonal = 0.70710677f;

bool isEyePoint(int index)
{
    return index < kFirstMouthPoint;
}

// The result is null without a view, and may be null when the view has no such enhancer; callers
// test it.
KXCoreFilter* enhancerOf(const IKXCoreOverlayPortraitLayer* view, int index)
{
    if (!view)
        return nullptr;
    if (isEyePoint(index))
        return view->eyes();
    return view->mouth();
}

// The shift is added to the stored value, so it has to be in the enhancer's own coordinates, not
// in drawing space.
void movePoint(KXCoreFilter* enhancer, CFStringRef key, _KXPointF by)
{
    const _KXPointF p = enhancer->paramKXPointF(key);
    enhancer->setParamKXPointF(key, {p.x + by.x, p.y + by.y});
}

} // namespace

// Takes a stored point through the stack's forward mapping and the view to the pixels the handles
// are drawn in. The magnification is split so that one factor is 1: at 0.5 the point is halved
// before worldToLocal(), at 3 it is tripled after it. Without a stack or a view that step is left
// out.
_KXPointF KXCoreFilterPortraitOverlay::toDrawingSpace(_KXPointF point) const
{
    const float mag = mParentView ? mParentView->overlayImageMag() : 1;
    const float lo = std::min(mag, 1.0f);
    const float hi = std::max(mag, 1.0f);
    IKXCoreStackCtrlr* const stack = mTargetBundle ? mTargetBundle->stackCtrlr() : nullptr;
    _KXPointF q = stack ? stack->mapPointForward(point, kKXCoreStackMapPointLevelAll) : point;
    q = {q.x * lo, q.y * lo};
    if (mParentView)
        q = mParentView->worldToLocal(q);
    return {q.x * hi, q.y * hi};
}

void KXCoreFilterPortraitOverlay::updateFacePoints()
{
    // Everything is cleared first, so an enhancer that has gone away leaves no old points or
    // enabled flags behind.
    mFacePoints.fill({0, 0});
    mLeftEyeEnabled = mRightEyeEnabled = mMouthEnabled = mMouthClosed = false;
    if (!mTargetBundle)
        return;
    KXCoreFilterEyeEnhancer* const eyes = mParentView ? mParentView->eyes() : nullptr;
    KXCoreFilterMouthEnhancer* const mouth = mParentView ? mParentView->mouth() : nullptr;
    KXCoreFilterSkinEnhancer* const face = mParentView ? mParentView->face() : nullptr;
    if (eyes) {
        for (int i = 0; i < kFirstMouthPoint; ++i)
            mFacePoints[size_t(i)] = eyes->paramKXPointF(kPointKeys[size_t(i)]);
        mLeftEyeEnabled = eyes->paramBool(kKXEyeEnhancerLeftEnabled);
        mRightEyeEnabled = eyes->paramBool(kKXEyeEnhancerRightEnabled);
    }
    if (mouth) {
        for (int i = kFirstMouthPoint + 1; i < int(kPointKeys.size()); ++i)
            mFacePoints[size_t(i)] = mouth->paramKXPointF(kPointKeys[size_t(i)]);
        const _KXPointF a = mFacePoints[11];
        const _KXPointF b = mFacePoints[12];
        // The centre is halfway between the mouth's corners as stored: (100, 200) and (140, 210)
        // give (120, 205). It has to be worked out before the mapping below.
        mFacePoints[kFirstMouthPoint] = {(a.x + b.x) / 2, (a.y + b.y) / 2};
        mMouthEnabled = mouth->paramBool(kKXMouthEnhancerMouthEnabled);
        mMouthClosed = mouth->paramBool(kKXMouthEnhancerMouthClosed);
    }
    if (face) {
        _KXRectF box = face->faceBounds();
        if (KXRectFEmpty(box)) {
            // A square of half the visible picture's shorter side, centred across it, its centre at 40 % of the height.
            const float lo = std::min(mParentView->overlayImageMag(), 1.0f);
            const _KXRectF r = KXRectFIntersect(
                KXRectFZoom(mParentView->overlayImageROI(), std::clamp(lo, 0.0f, 1.0f), 1), mParentView->imageBounds());
            // For a visible part of 800 by 600 at the origin, the side is 300 and the box is {250,
            // 90, 300, 300}.
            const float side = 0.5f * std::min(r.width, r.height);
            box = {r.x + 0.5f * r.width - 0.5f * side, r.y + 0.4f * r.height - 0.5f * side, side, side};
            // The default is written back to the enhancer, so drawing or hit testing alone can set
            // the face bounds, and a later drag starts from the box that was shown.
            face->setFaceBounds(box);
        }
        // The corners run from the top left through top right and bottom right to bottom left;
        // hitTest() relies on 21 and 23 being opposite.
        mFacePoints[21] = {box.x, box.y};
        mFacePoints[22] = {box.x + box.width, box.y};
        mFacePoints[23] = {box.x + box.width, box.y + box.height};
        mFacePoints[24] = {box.x, box.y + box.height};
    }
    // Unset points are mapped too and may no longer be (0, 0), so a test for an unset point has to
    // read the enhancer.
    for (_KXPointF& p : mFacePoints)
        p = toDrawingSpace(p);
    // With both enhancers present neither single-tool flag is set.
    mEyesTool = eyes && !mouth;
    mMouthTool = mouth && !eyes;
    mEditingFace = face != nullptr;
}

int KXCoreFilterPortraitOverlay::hitTest(_KXPointF point)
{
    if (!mTargetBundle)
        return kKXPortraitHitNone;
    updateFacePoints();
    // While neither eye is enabled, a centre still at (0, 0) is asked for wherever the pointer is,
    // the right eye before the left. The flag implies a view with an eye enhancer, so no null test
    // is needed here.
    if (mEyesTool && !mLeftEyeEnabled && !mRightEyeEnabled) {
        const KXCoreFilterEyeEnhancer* eyes = mParentView->eyes();
        if (KXPointFEqual(eyes->paramKXPointF(kKXEyeEnhancerRightCenter), {0, 0}))
            return kKXPortraitHitAddRightEye;
        if (KXPointFEqual(eyes->paramKXPointF(kKXEyeEnhancerLeftCenter), {0, 0}))
            return kKXPortraitHitAddLeftEye;
    }
    // The mouth works the same way: its left corner is asked for first, then its right.
    if (mMouthTool && !mMouthEnabled) {
        const KXCoreFilterMouthEnhancer* mouth = mParentView->mouth();
        if (KXPointFEqual(mouth->paramKXPointF(kKXMouthEnhancerLeft), {0, 0}))
            return kKXPortraitHitAddMouthLeft;
        if (KXPointFEqual(mouth->paramKXPointF(kKXMouthEnhancerRight), {0, 0}))
            return kKXPortraitHitAddMouthRight;
    }
    // The reach equals the handle radius in drawnPoints(): 8 pixels at a ratio of 2.
    const float t = 4 * (mParentView ? mParentView->devicePixelRatio() : 1);
    const _KXPointF q = toDrawingSpace(point);
    const FacePoints& p = mFacePoints;
    int faceResult = kKXPortraitHitNone;
    // The face answer is only remembered here, so that a corner handle within reach wins over the
    // inside or outside of the box.
    if (mEditingFace) {
        const bool inside = p[21].x < q.x && q.x < p[23].x && p[21].y < q.y && q.y < p[23].y;
        faceResult = inside ? kKXPortraitHitFaceInside : kKXPortraitHitFaceOutside;
    }
    // The lowest index within reach wins, so an eye's centre beats its edge points when they crowd
    // together. Left out are the codes for adding points, disabled parts, the inner lip points 14
    // and 15 of a closed mouth, and points that belong to another tool.
    for (int i = 0; i < kFacePointCount; ++i) {
        const bool skipped = (i >= kKXPortraitHitAddLeftEye && i <= kKXPortraitHitAddMouthRight)
                          || (i < 5 && !mLeftEyeEnabled) || (i >= 5 && i < kFirstMouthPoint && !mRightEyeEnabled)
                          || (i >= kFirstMouthPoint && i < kKXPortraitHitAddLeftEye && !mMouthEnabled)
                          || ((i == 14 || i == 15) && mMouthClosed) || (i < kFirstFacePoint && mEditingFace)
                          || (i >= kFirstFacePoint && (mEyesTool || mMouthTool));
        if (!skipped && std::hypot(p[size_t(i)].x - q.x, p[size_t(i)].y - q.y) <= t)
            return i;
    }
    if (faceResult != kKXPortraitHitNone)
        return faceResult;
    if (!mEyesTool)
        return kKXPortraitHitNone;
    // A missing eye is offered only clear of the other one: the right eye to the left of the left
    // eye's outer point, the left eye to the right of the right eye's. With that point at 300 and
    // a reach of 8, 291 adds the right eye and 292 doesn't.
    if (!mRightEyeEnabled && q.x < p[1].x - t)
        return kKXPortraitHitAddRightEye;
    if (mLeftEyeEnabled)
        return kKXPortraitHitNone;
    if (q.x > p[7].x + t)
        return kKXPortraitHitAddLeftEye;
    return kKXPortraitHitNone;
}

int KXCoreFilterPortraitOverlay::drag(_KXPointF& point, _KXPointF previous, int part)
{
    // The step is added to stored parameters as it is, so both points have to be in the space that
    // hitTest() takes, before toDrawingSpace().
    const _KXPointF d {point.x - previous.x, point.y - previous.y};
    if (part >= 0 && part < kKXPortraitHitAddLeftEye) {
        KXCoreFilter* const enhancer = enhancerOf(mParentView, part);
        if (!enhancer)
            return kKXNoError;
        // Dragging a centre moves the whole eye: the centre's key and the four after it. For the
        // mouth, the six stored points move and the centre follows from its corners.
        if (part == kKXPortraitHitLeftEye || part == kKXPortraitHitRightEye) {
            for (int i = part; i < part + 5; ++i)
                movePoint(enhancer, kPointKeys[size_t(i)], d);
        } else if (part == kKXPortraitHitMouth) {
            for (int i = kFirstMouthPoint + 1; i < kKXPortraitHitAddLeftEye; ++i)
                movePoint(enhancer, kPointKeys[size_t(i)], d);
        } else {
            movePoint(enhancer, kPointKeys[size_t(part)], d);
        }
        return kKXNoError;
    }
    if (part >= kKXPortraitHitAddLeftEye && part <= kKXPortraitHitAddMouthRight) {
        const bool eye = part <= kKXPortraitHitAddRightEye;
        KXCoreFilter* const enhancer = enhancerOf(mParentView, eye ? 0 : kFirstMouthPoint);
        if (!enhancer)
            return kKXNoError;
        static constexpr CFStringRef kAdded[]
            = {kKXEyeEnhancerLeftCenter, kKXEyeEnhancerRightCenter, kKXMouthEnhancerLeft, kKXMouthEnhancerRight};
        // A new point is placed at the pointer itself, not shifted by the step. The table's order
        // has to match the part codes, counted from kKXPortraitHitAddLeftEye.
        enhancer->setParamKXPointF(kAdded[part - kKXPortraitHitAddLeftEye], point);
        return kKXNoError;
    }
    KXCoreFilterSkinEnhancer* const face = mParentView ? mParentView->face() : nullptr;
    if (!face || part < kKXPortraitHitFaceTopLeft || part > kKXPortraitHitFaceInside)
        return kKXNoError;
    _KXRectF b = face->faceBounds();
    const float c = kDiagonal;
    switch (part) {
    case kKXPortraitHitFaceTopLeft: {
        // The two factors multiply to a half, so k is the mean of both steps. Dragging by (10, 6)
        // gives 8: a box {100, 100, 200, 200} becomes {108, 108, 192, 192}, and its bottom right
        // corner stays at (300, 300). The other corners likewise keep the opposite one fixed, with
        // the signs turned to their diagonal.
        const float k = (d.x * c + d.y * c) * c;
        b = {b.x + k, b.y + k, b.width - k, b.height - k};
        break;
    }
    case kKXPortraitHitFaceTopRight: {
        const float k = (d.y * c - d.x * c) * c;
        b = {b.x, b.y + k, b.width - k, b.height - k};
        break;
    }
    case kKXPortraitHitFaceBottomRight: {
        const float k = (d.x * c + d.y * c) * c;
        b = {b.x, b.y, b.width + k, b.height + k};
        break;
    }
    case kKXPortraitHitFaceBottomLeft: {
        const float k = (d.x * c - d.y * c) * c;
        b = {b.x + k, b.y, b.width - k, b.height - k};
        break;
    }
    // The one code left is the inside of the face, which moves the box without resizing it.
    default: b = {b.x + d.x, b.y + d.y, b.width, b.height}; break;
    }
    face->setFaceBounds(b);
    return kKXNoError;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterPortraitOverlay::outputImage()
{
    // The points are read here, on the caller's thread, and travel with the copy that the picture draws.
    updateFacePoints();
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

void KXCoreFilterPortraitOverlay::copy(const KXCoreFilter* from)
{
    // A copy carries the points already mapped and needs no update to draw, but drawnPoints()
    // still reads the magnification, pixel ratio and latest hit from mParentView at that time.
    if (const auto* source = copyBase(from)) {
        mTargetBundle = source->mTargetBundle;
        mParentView = source->mParentView;
        mEditingFace = source->mEditingFace;
        mEyesTool = source->mEyesTool;
        mMouthTool = source->mMouthTool;
        mLeftEyeEnabled = source->mLeftEyeEnabled;
        mRightEyeEnabled = source->mRightEyeEnabled;
        mMouthEnabled = source->mMouthEnabled;
        mMouthClosed = source->mMouthClosed;
        mFacePoints = source->mFacePoints;
    }
}

std::string KXCoreFilterPortraitOverlay::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("PORTRAIT OVERLAY filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

KXEffectsFacePoints KXCoreFilterPortraitOverlay::drawnPoints() const
{
    const float mag = mParentView ? mParentView->overlayImageMag() : 1;
    const float dpr = mParentView ? mParentView->devicePixelRatio() : 1;
    KXEffectsFacePoints face;
    // The drawing space begins at the canvas image's corner.
    const _KXRectF canvas = inputExtent();
    // A canvas corner at (40, 20) gives an offset of (-40, -20).
    face.drawOffset = {-canvas.x, -canvas.y};
    // Magnification below 1 is raised to 1 here, the same upper factor that toDrawingSpace()
    // applies last.
    face.magnify = std::max(mag, 1.0f);
    face.invThickness = 1 / dpr;
    face.handleRadius = 4 * dpr;
    // The list has a fixed length of 28; entries that mFacePoints doesn't fill stay at zero, and
    // the smaller size bounds the loop.
    face.points.assign(28, _KXVec2F {0, 0});
    for (size_t i = 0; i < std::min(mFacePoints.size(), face.points.size()); ++i)
        face.points[i] = {mFacePoints[i].x, mFacePoints[i].y};
    const int latest = mParentView ? mParentView->latestPointHit() : kKXPortraitHitNone;
    face.leftEye = mLeftEyeEnabled;
    face.rightEye = mRightEyeEnabled;
    face.mouth = mMouthEnabled;
    face.mouthClosed = mMouthClosed;
    // These flags mark a second point being placed, so they depend on the view's latest hit as
    // well as on the parts still being disabled.
    face.addingEyeLeft = !mLeftEyeEnabled && !mRightEyeEnabled && latest == kKXPortraitHitAddLeftEye;
    face.addingMouthRight = !mMouthEnabled && latest == kKXPortraitHitAddMouthRight;
    face.editingFace = mEditingFace;
    return face;
}

void KXCoreFilterPortraitOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXEffectsFacePoints face = drawnPoints();
    uniforms.set("uDrawOffset", face.drawOffset);
    uniforms.set("uMagnify", face.magnify);
    uniforms.set("uInvThickness", face.invThickness);
    uniforms.set("uHandleRadius", face.handleRadius);
    uniforms.set("uFacePoints", std::span<const _KXVec2F>(face.points));
    uniforms.set("uLeftEyeEnabled", face.leftEye);
    uniforms.set("uRightEyeEnabled", face.rightEye);
    uniforms.set("uMouthEnabled", face.mouth);
    uniforms.set("uMouthClosed", face.mouthClosed);
    uniforms.set("uAddingEyeLeft", face.addingEyeLeft);
    uniforms.set("uAddingMouthRight", face.addingMouthRight);
    uniforms.set("uEdittingFace", face.editingFace);
}

int KXCoreFilterPortraitOverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsFacePointsOverlay(inputPixels(), destination, &integerRect, progress, drawnPoints()));
}
