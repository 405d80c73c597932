#pragma once

#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterHomography.h"

inline constexpr CFStringRef kKXKeystoneTL = CFSTR("KeystoneTL");
inline constexpr CFStringRef kKXKeystoneTR = CFSTR("KeystoneTR");
inline constexpr CFStringRef kKXKeystoneBR = CFSTR("KeystoneBR");
inline constexpr CFStringRef kKXKeystoneBL = CFSTR("KeystoneBL");
inline constexpr CFStringRef kKXKeystoneInPlace = CFSTR("KeystoneInPlace");

/// Corrects keystone distortion: four corners marked on the full-resolution photo go onto an upright rectangle of
/// the size of the longer opposite edges, centred where the corners are. Corners are stored at scale 1 and scaled by
/// the filter's scale factor when used.
class KXCoreFilterKeystone final : public KXCoreFilterOf<KXCoreFilterKeystone, KXCoreFilterHomography> {
public:
    static const KXFilterDefinition kDefinition;
    /// A corner that holds this in both coordinates is unset.
    static constexpr _KXPointF kUnsetCorner {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};

    _KXPointF topLeft() const { return paramKXPointF(kKXKeystoneTL); }
    void setTopLeft(_KXPointF point) { setParamKXPointF(kKXKeystoneTL, point); }
    _KXPointF topRight() const { return paramKXPointF(kKXKeystoneTR); }
    void setTopRight(_KXPointF point) { setParamKXPointF(kKXKeystoneTR, point); }
    _KXPointF bottomLeft() const { return paramKXPointF(kKXKeystoneBL); }
    void setBottomLeft(_KXPointF point) { setParamKXPointF(kKXKeystoneBL, point); }
    _KXPointF bottomRight() const { return paramKXPointF(kKXKeystoneBR); }
    void setBottomRight(_KXPointF point) { setParamKXPointF(kKXKeystoneBR, point); }
    /// Whether the output keeps the input's extent.
    bool isInPlaceTransform() const { return paramBool(kKXKeystoneInPlace); }
    void setInPlaceTransformEnabled(bool enabled) { setParamBool(kKXKeystoneInPlace, enabled); }
    /// True when none of the four corners is unset.
    bool isKeystoneDefined() const;

    /// The scaled marked corners and the rectangle's corners, in the order top left, top right, bottom left, bottom
    /// right.
    void corners(Corners& from, Corners& to) const;
    QMatrix4x4 transformMatrix(bool normalised) const override;

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
};
