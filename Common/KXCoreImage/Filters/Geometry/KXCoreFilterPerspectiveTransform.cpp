/*
 * Moves the four corners of the input's extent and solves the projective matrix that carries the
 * old corners to the new ones. The parameters feed corners(), and transformMatrix() hands both
 * sets of corners to solve(), either as they are or normalised. outputImage() returns the input
 * itself when the tilt is negligible, and otherwise an image built from this filter over the
 * mapped extent.
 */
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterPerspectiveTransform.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"

const KXFilterDefinition KXCoreFilterPerspectiveTransform::kDefinition {
    .className = "KXCoreFilterPerspectiveTransform",
    .displayName = "Perspective Transform",
    .name = "PerspectiveTransform",
    .title = "PERSPECTIVE TRANSFORM",
    .params = {
        floatParam(kKXPerspectiveTransformMaxDeflectionAmount, "Max Deflection Amount",
                   {.initial = 0.1f, .min = 0, .max = 1}),
        floatParam(kKXPerspectiveTransformVerticalAmount, "Vertical Amount",
                   {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXPerspectiveTransformHorizontalAmount, "Horizontal Amount",
                   {.initial = 0, .identity = 0, .min = -1, .max = 1}),
    },
    .fragment = KX_KERNEL(Homography_frag),
};

KX_REGISTER_FILTER(KXCoreFilterPerspectiveTransform);

void KXCoreFilterPerspectiveTransform::corners(Corners& from, Corners& to) const
{
    const _KXRectF e = inputExtent();
    const float m = maxDeflection();
    // For a 200 by 100 input at the origin, a maximum of 0.1 and a vertical amount of 0.5 give dV
    // = 10: the top edge shrinks to 10..190 and the bottom edge grows to -10..210. A negative
    // amount swaps the two roles.
    const float dV = m * (verticalAmount() * e.width);
    const float dH = m * (horizontalAmount() * e.height);
    const float x = e.x, y = e.y, w = e.width, h = e.height;
    from = {_KXPointF {x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
    // Listed in the same corner order as `from`, since the corners are paired by position. A
    // positive dH shortens the left edge by 2 * dH and lengthens the right edge by as much.
    to = {_KXPointF {x + dV, y + dH}, {x + w - dV, y - dH}, {x - dV, y + h - dH}, {x + w + dV, y + h + dH}};
}

QMatrix4x4 KXCoreFilterPerspectiveTransform::transformMatrix(bool normalised) const
{
    Corners from, to;
    corners(from, to);
    if (!normalised)
        return solve(from, to);
    // Both quads are normalised by the input's size, not each by its own, so the solved matrix
    // still holds the change of shape.
    const _KXRectF e = inputExtent();
    return solve(KXCoreFilterHomography::normalised(from, e.width, e.height),
                 KXCoreFilterHomography::normalised(to, e.width, e.height));
}

bool KXCoreFilterPerspectiveTransform::isIdentity() const
{
    return KXFloatsEqual(verticalAmount(), 0, 0.01f) && KXFloatsEqual(horizontalAmount(), 0, 0.01f);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterPerspectiveTransform::outputImage()
{
    if (!inputImage()) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    if (isIdentity())
        return inputImageAtIndexShared(0);
    return KXCoreImage::imageFromKXCoreFilter(this, mappedExtent());
}

std::string KXCoreFilterPerspectiveTransform::description() const
{
    return describeHomography("PERSPECTIVE TRANSFORM",
                              KXUtilsFormat(", verticalAmount:%.2f, horizontalAmount:%.2f maxDeflection:%.2f",
                                            verticalAmount(), horizontalAmount(), maxDeflection()));
}
