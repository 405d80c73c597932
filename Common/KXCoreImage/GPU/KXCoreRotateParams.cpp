/*
 * Builds the matrices that take an image's coordinates to those of its quarter-turned copy, and
 * makes that copy. Both initializers start with setTurn, which leaves a bare turn about the
 * origin, and then add the shift that their kind of source needs. Mapping, inverting and
 * createRotatedImage use the result, so an initializer has to run first.
 */
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"

#include "Platform/Core/KXErrors.h"

namespace {

// In degrees, positive for clockwise where y points down. Any other direction counts as no turn.
float angleOf(KXCoreRotateDirection direction)
{
    switch (direction) {
    case kKXCoreRotate90CW: return 90;
    case kKXCoreRotate90CCW: return -90;
    case kKXCoreRotate180: return 180;
    default: return 0;
    }
}

/// Sets all that doesn't depend on where the turned image is moved to, and leaves `matrix` as the turn alone.
void setTurn(KXCoreRotateParams& params, KXCoreRotateDirection direction, _KXSizeF size)
{
    params.direction = direction;
    params.angle = angleOf(direction);
    params.width = size.width;
    params.height = size.height;

    // A quarter turn exchanges the sides: 600 by 400 becomes 400 by 600.
    const bool swapsSides = direction == kKXCoreRotate90CW || direction == kKXCoreRotate90CCW;
    params.rotatedWidth = swapsSides ? size.height : size.width;
    params.rotatedHeight = swapsSides ? size.width : size.height;

    params.matrix.setToIdentity();
    params.matrix.rotate(params.angle, 0, 0, 1);
    // The turn adds to the rotation that the value holds, which is none for a new value.
    params.rotation.rotate(params.angle, 0, 0, 1);
}

} // namespace

void KXCoreRotateParams::initialize(KXCoreRotateDirection newDirection, _KXRectF rect)
{
    setTurn(*this, newDirection, rect.size());
    // Only the rectangle's size counts, not its origin. A clockwise quarter turn takes (x, y) to
    // (-y, x), so a 600 by 400 source lands between x = -400 and 0, and the shift is 400 to the
    // right.
    const _KXRectF turned = mapRect({0, 0, width, height});
    QMatrix4x4 backToOrigin;
    backToOrigin.translate(-turned.x, -turned.y);
    // With the shift on the left, it applies after the turn, in rotated coordinates.
    matrix = backToOrigin * matrix;
}

void KXCoreRotateParams::initializeAboutRawOrigin(KXMetaDataOrientation orientation, _KXRectF rect)
{
    setTurn(*this, KXMetaDataCalcRotateDirection(kKXMetaDataOrientationNormal, orientation), rect.size());
    switch (orientation) {
    case kKXMetaDataOrientationRotate90CCW: rawOriginOffset = {-width, 0}; break;
    case kKXMetaDataOrientationRotate90CW: rawOriginOffset = {0, -height}; break;
    case kKXMetaDataOrientationRotate180: rawOriginOffset = {-width, -height}; break;
    // The other orientations must not reach the translation, as the offset may still hold its
    // marker of 1,000,000.
    default: return;
    }
    // This translation applies before the turn, in source coordinates. For a half turn, (x, y)
    // first becomes (x - width, y - height) and then (width - x, height - y).
    matrix.translate(rawOriginOffset.x, rawOriginOffset.y);
}

_KXPointF KXCoreRotateParams::mapPoint(_KXPointF point) const
{
    const QPointF mapped = matrix.map(QPointF(point.x, point.y));
    return {float(mapped.x()), float(mapped.y())};
}

_KXRectF KXCoreRotateParams::mapRect(_KXRectF rect) const
{
    const QRectF mapped = matrix.mapRect(QRectF(rect.x, rect.y, rect.width, rect.height));
    return {float(mapped.x()), float(mapped.y()), float(mapped.width()), float(mapped.height())};
}

void KXCoreRotateParams::invert()
{
    // A half turn undoes itself, so its direction stays.
    if (direction == kKXCoreRotate90CW)
        direction = kKXCoreRotate90CCW;
    else if (direction == kKXCoreRotate90CCW)
        direction = kKXCoreRotate90CW;
    angle = -angle;
    std::swap(width, rotatedWidth);
    std::swap(height, rotatedHeight);
    matrix = matrix.inverted();
    rotation = rotation.inverted();
    std::swap(fromOrientation, toOrientation);
}

KXCoreRotateParams KXCoreRotateParams::createScaled(float scale) const
{
    KXCoreRotateParams scaled;
    // The shift depends on the size, so the matrix is built anew: at scale 0.5 a 600 by 400 source
    // turned clockwise moves by 200, not 400.
    scaled.initialize(direction, KXRectFScale({0, 0, width, height}, scale));
    scaled.rotateCachedItems = rotateCachedItems;
    return scaled;
}

int KXCoreRotateParams::createRotatedImage(__KXImage* source, bool originAtZero, __KXImage*& rotated) const
{
    rotated = nullptr;
    KX_REQUIRE(source, kKXErrNoObject);

    // Owns the copy until it is detached to the caller; if the rotation fails, `rotated` stays
    // null.
    KXImagePtr image;
    KX_TRY(KXImageCreateRotatedImage(source, direction, image.out()));
    const _KXRect bounds = source->bounds();
    const QPoint mappedOrigin = matrix.mapRect(QRect(bounds.x, bounds.y, bounds.width, bounds.height)).topLeft();
    image->setOrigin(originAtZero ? _KXPoint {} : _KXPoint {mappedOrigin.x(), mappedOrigin.y()});
    rotated = image.detach();
    return kKXNoError;
}
