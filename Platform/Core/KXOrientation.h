#pragma once

#include "Platform/Core/KXGeometry.h"

/// Where a layer lies on its canvas: scaled and rotated about `center`, then moved by `origin`.
struct KXOrientation {
    _KXPointF origin;
    _KXPointF scale {1, 1}; ///< A negative scale mirrors.
    _KXPointF center;
    float angle = 0; ///< Degrees, clockwise.

    friend constexpr bool operator==(const KXOrientation&, const KXOrientation&) = default;
};

constexpr KXOrientation KXOrientationIdentity()
{
    return {};
}

/// The EXIF orientations, each named for what must be done to the stored pixels to show them upright.
enum KXMetaDataOrientation : int32_t {
    kKXMetaDataOrientationUnknown = 0,
    kKXMetaDataOrientationNormal = 1,
    kKXMetaDataOrientationFlipHorizontal = 2,
    kKXMetaDataOrientationRotate180 = 3,
    kKXMetaDataOrientationFlipVertical = 4,
    kKXMetaDataOrientationTranspose = 5,
    kKXMetaDataOrientationRotate90CW = 6,
    kKXMetaDataOrientationTransverse = 7,
    kKXMetaDataOrientationRotate90CCW = 8,
};

enum KXCoreRotateDirection : int32_t {
    kKXCoreRotateUnknown = 0,
    kKXCoreRotateNone = 1,
    kKXCoreRotate90CW = 2,
    kKXCoreRotate90CCW = 3,
    kKXCoreRotate180 = 4,
};

// These functions treat every value outside 1 to 8 as the normal orientation.

constexpr bool KXMetaDataOrientationIsValid(int value)
{
    return value >= kKXMetaDataOrientationNormal && value <= kKXMetaDataOrientationRotate90CCW;
}
/// True when the orientation exchanges width and height.
constexpr bool KXMetaDataOrientationSwapsAxes(KXMetaDataOrientation orientation)
{
    return orientation >= kKXMetaDataOrientationTranspose && orientation <= kKXMetaDataOrientationRotate90CCW;
}
/// The size that stored pixels of `size` have when upright.
constexpr _KXSize KXMetaDataOrientSize(KXMetaDataOrientation orientation, _KXSize size)
{
    return KXMetaDataOrientationSwapsAxes(orientation) ? _KXSize {size.height, size.width} : size;
}
/// True for the orientations that mirror left and right before they turn.
bool KXMetaDataOrientationIsMirrored(KXMetaDataOrientation orientation);
/// The orientation that does `first` and then `second`.
KXMetaDataOrientation KXMetaDataOrientationCombine(KXMetaDataOrientation first, KXMetaDataOrientation second);
/// The orientation that undoes this one.
KXMetaDataOrientation KXMetaDataOrientationInvert(KXMetaDataOrientation orientation);
/// The orientation of a photo after it is turned further in `direction`.
KXMetaDataOrientation KXMetaDataCalculateOrientation(KXMetaDataOrientation orientation,
                                                     KXCoreRotateDirection direction);
/// The turn that leads from one orientation to the other, leaving any mirroring aside.
KXCoreRotateDirection KXMetaDataCalcRotateDirection(KXMetaDataOrientation from, KXMetaDataOrientation to);
