#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"

#include <QMatrix4x4>

/// A rotation of an image by quarter turns, as it is handed to everything in a document that must turn with it.
struct KXCoreRotateParams {
    /// What `rawOriginOffset` holds in both coordinates until it is set.
    static constexpr float kNoRawOriginOffset = 1'000'000;

    KXCoreRotateDirection direction = {};
    float angle = 0; ///< In degrees: 90, -90, 180 or 0.
    float width = 0;
    float height = 0;
    float rotatedWidth = 0;
    float rotatedHeight = 0;
    QMatrix4x4 matrix;   ///< Takes source coordinates to rotated ones.
    QMatrix4x4 rotation; ///< The turn alone, about the origin.

    /// For the caller that builds the value from orientations to fill.
    KXMetaDataOrientation fromOrientation = {};
    KXMetaDataOrientation toOrientation = {};

    /// Whether cached renderings are rotated too.
    bool rotateCachedItems = true;
    _KXPointF rawOriginOffset {kNoRawOriginOffset, kNoRawOriginOffset};

    /// Turns a source of the rectangle's size so that it again starts at the origin.
    void initialize(KXCoreRotateDirection newDirection, _KXRectF rect);

    /// Takes a sensor's coordinates to those of the photo in that orientation.
    void initializeAboutRawOrigin(KXMetaDataOrientation orientation, _KXRectF rect);

    _KXPointF mapPoint(_KXPointF point) const;
    _KXRectF mapRect(_KXRectF rect) const;

    void invert();

    /// The same turn for a scaled source. The orientations and the raw origin offset aren't carried over.
    KXCoreRotateParams createScaled(float scale) const;

    /// A rotated copy, which the caller owns, at the origin or where the source's bounds are mapped to.
    int createRotatedImage(__KXImage* source, bool originAtZero, __KXImage*& rotated) const;
};
