/*
 * Straightens a marked quadrilateral into an upright rectangle. The four stored corners are scaled
 * and become the source, a rectangle derived from them becomes the destination, and the base class
 * solves and applies the homography between the two. The whole picture is warped, not just the
 * marked part; the in-place flag decides whether the result keeps the input's extent or takes the
 * bounds of the warped picture.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterKeystone.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"

#include <algorithm>

const KXFilterDefinition KXCoreFilterKeystone::kDefinition {
    .className = "KXCoreFilterKeystone",
    .displayName = "Keystone",
    .name = "Keystone",
    .title = "KEYSTONE",
    .params = {
        typedParam<_KXPointF>(kKXKeystoneTL, "Keystone TopLeft", "KXPointF", {.initial = kUnsetCorner}),
        typedParam<_KXPointF>(kKXKeystoneTR, "Keystone TopRight", "KXPointF", {.initial = kUnsetCorner}),
        typedParam<_KXPointF>(kKXKeystoneBR, "Keystone BottomRight", "KXPointF", {.initial = kUnsetCorner}),
        typedParam<_KXPointF>(kKXKeystoneBL, "Keystone BottomLeft", "KXPointF", {.initial = kUnsetCorner}),
        hiddenParam(kKXKeystoneInPlace, false),
    },
    .fragment = KX_KERNEL(Homography_frag),
};

KX_REGISTER_FILTER(KXCoreFilterKeystone);

// One corner still at the unset value is enough to make this false.
bool KXCoreFilterKeystone::isKeystoneDefined() const
{
    const Corners marked {topLeft(), topRight(), bottomLeft(), bottomRight()};
    return std::none_of(marked.begin(), marked.end(),
                        [](_KXPointF corner) { return KXPointFEqual(corner, kUnsetCorner); });
}

void KXCoreFilterKeystone::corners(Corners& from, Corners& to) const
{
    const float s = scaleFactor();
    const _KXPointF tl = KXPointFScale(topLeft(), s);
    const _KXPointF tr = KXPointFScale(topRight(), s);
    const _KXPointF bl = KXPointFScale(bottomLeft(), s);
    const _KXPointF br = KXPointFScale(bottomRight(), s);
    // The rectangle takes the longer of each pair of opposite edges and is centred on the corners'
    // average. Corners (30, 0), (70, 0), (0, 40), (100, 40) have edges of 40 and 100 and sides of
    // 50, so the half sizes are 50 and 25 about (50, 20): x from 0 to 100, y from -5 to 45.
    const double halfW = 0.5 * std::max(KXPointFDistance(tl, tr), KXPointFDistance(bl, br));
    const double halfH = 0.5 * std::max(KXPointFDistance(tl, bl), KXPointFDistance(tr, br));
    const float cx = 0.25f * (tl.x + tr.x + bl.x + br.x);
    const float cy = 0.25f * (tl.y + tr.y + bl.y + br.y);
    const float left = float(cx - halfW), right = float(cx + halfW);
    const float top = float(cy - halfH), bottom = float(cy + halfH);
    // Both lists use the order top left, top right, bottom left, bottom right; a mismatch would
    // pair the wrong corners and twist the picture.
    from = {tl, tr, bl, br};
    to = {_KXPointF {left, top}, {right, top}, {left, bottom}, {right, bottom}};
}

QMatrix4x4 KXCoreFilterKeystone::transformMatrix(bool normalised) const
{
    Corners from, to;
    corners(from, to);
    if (!normalised)
        return solve(from, to);
    const _KXRectF e = inputExtent();
    // Source and destination are divided by the same input size, so this is the same warp in other
    // units. The class name is needed because the bool parameter hides the function of that name.
    return solve(KXCoreFilterHomography::normalised(from, e.width, e.height),
                 KXCoreFilterHomography::normalised(to, e.width, e.height));
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterKeystone::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, isInPlaceTransform() ? inputExtent() : mappedExtent());
}

std::string KXCoreFilterKeystone::description() const
{
    return describeHomography("KEYSTONE", "");
}
