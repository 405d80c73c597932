#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXOrientation.h"

#include <QString>

struct __KXImage;

/// Turns the stored pixels as the EXIF orientation asks, which brings a photo upright: quarter and half turns, and the
/// four mirrored orientations (2 flips left to right, 4 top to bottom, 5 transposes, 7 transverses). Keeps the
/// source's data-source type. Orientation 1 or an unknown one hands back the source with one more retain.
int KXCoreCreateOrientedImage(KXMetaDataOrientation orientation, __KXImage* source, __KXImage*& image);

/// Where a layer rectangle lies in the canvas after the canvas turns; both rectangles are from before the turn.
_KXRectF KXCoreRotateLayerInCanvas(KXCoreRotateDirection direction, _KXRectF canvas, _KXRectF layer);

/// Stateless answers about orientations and texture limits.
class KXCoreStackUtils {
public:
    /// Degrees: 90 for a clockwise quarter turn, -90 counter-clockwise, 180 for a half turn, else 0.
    static float calcRotateAngle(KXCoreRotateDirection direction);
    /// Whether pixels of this size may live as one GPU texture: the device's largest texture side exceeds both sides.
    static bool canUseBasePixelTextures(bool enabled, _KXRect rect);
    static bool canUseBasePixelTextures(bool enabled, _KXRectF rect);
    static QString createDescription(KXMetaDataOrientation orientation);
};
