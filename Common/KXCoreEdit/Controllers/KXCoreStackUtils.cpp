/*
 * Answers questions of orientation and size for the layer code: it turns images, maps rectangles
 * through a canvas turn, and gives angles, texture limits and display names. The functions keep no
 * state between calls. Only the texture test looks beyond its arguments, to the GPU device's
 * limit.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackUtils.h"

#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

int KXCoreCreateOrientedImage(KXMetaDataOrientation orientation, __KXImage* source, __KXImage*& image)
{
    image = nullptr;
    const KXImageDataSourceType type = KXImageGetDataSourceType(source);
    // The mirrored orientations are a turn followed by a flip left to right.
    const auto turnThenFlip = [&](auto turn) {
        // The intermediate image is released when the lambda returns, whether or not the flip
        // succeeds.
        KXSharedPtrC<__KXImage> turned;
        KX_TRY(turn(source, type, turned.out()));
        KX_TRY(KXImageFlipHorizontal(turned.get(), type, &image));
        // A lambda with a deduced return type needs the same type from every return, hence the
        // cast.
        return int(kKXNoError);
    };
    switch (orientation) {
    case kKXMetaDataOrientationRotate90CCW: return KX_LOGGED(KXImageRotate90CCW(source, type, &image));
    case kKXMetaDataOrientationRotate90CW: return KX_LOGGED(KXImageRotate90CW(source, type, &image));
    case kKXMetaDataOrientationRotate180: return KX_LOGGED(KXImageRotate180(source, type, &image));
    case kKXMetaDataOrientationFlipHorizontal: return KX_LOGGED(KXImageFlipHorizontal(source, type, &image));
    // A half turn takes (x, y) to (W-1-x, H-1-y), and the flip restores x, leaving only top and
    // bottom exchanged. A clockwise turn followed by the flip likewise takes (x, y) to (y, x), the
    // transpose.
    case kKXMetaDataOrientationFlipVertical: return turnThenFlip(KXImageRotate180);
    case kKXMetaDataOrientationTranspose: return turnThenFlip(KXImageRotate90CW);
    case kKXMetaDataOrientationTransverse: return turnThenFlip(KXImageRotate90CCW);
    // The caller gets a reference of its own here too, so it releases the result in the same way
    // in every case.
    default: image = KXRetainC(source).detach(); return kKXNoError;
    }
}

_KXRectF KXCoreRotateLayerInCanvas(KXCoreRotateDirection direction, _KXRectF canvas, _KXRectF layer)
{
    // Only the canvas size is read, so the layer is measured from the canvas corner, with y
    // running downwards. In a 100 by 50 canvas the layer {10, 5, 20, 15} becomes {30, 10, 15, 20}
    // clockwise, {5, 70, 15, 20} counter-clockwise and {70, 30, 20, 15} after a half turn.
    const float W = canvas.width;
    const float H = canvas.height;
    switch (direction) {
    case kKXCoreRotate90CW: return {H - layer.y - layer.height, layer.x, layer.height, layer.width};
    case kKXCoreRotate90CCW: return {layer.y, W - layer.x - layer.width, layer.height, layer.width};
    case kKXCoreRotate180: return {W - layer.x - layer.width, H - layer.y - layer.height, layer.width, layer.height};
    default: return layer;
    }
}

float KXCoreStackUtils::calcRotateAngle(KXCoreRotateDirection direction)
{
    switch (direction) {
    case kKXCoreRotate90CW: return 90.0f;
    case kKXCoreRotate90CCW: return -90.0f;
    case kKXCoreRotate180: return 180.0f;
    default: return 0.0f;
    }
}

bool KXCoreStackUtils::canUseBasePixelTextures(bool enabled, _KXRect rect)
{
    return canUseBasePixelTextures(enabled, KXRectToKXRectF(rect));
}

bool KXCoreStackUtils::canUseBasePixelTextures(bool enabled, _KXRectF rect)
{
    const float side = float(KXGPUDeviceMgr::maxTextureSize());
    // The comparison is strict: with a limit of 16384, a side of 16383 passes and one of 16384
    // does not.
    return enabled && side > rect.width && side > rect.height;
}

QString KXCoreStackUtils::createDescription(KXMetaDataOrientation orientation)
{
    switch (orientation) {
    case kKXMetaDataOrientationNormal: return "Normal";
    case kKXMetaDataOrientationRotate180: return "180 Degrees";
    case kKXMetaDataOrientationRotate90CW: return "90 Degrees Clockwise";
    case kKXMetaDataOrientationRotate90CCW: return "90 Degrees Counter Clockwise";
    // The mirrored orientations have no name of their own and end here as well.
    default: return "Unknown";
    }
}
