/*
 * Builds an orthographic matrix from a rectangle, with an optional flip of y.
 */
#include "Common/KXCoreImage/GPU/KXGPUProjection.h"

QMatrix4x4 KXGPUMakeOrthoMatrix(_KXRectF rect, bool flip)
{
    // With these planes z passes through unchanged.
    constexpr float kNearPlane = 1;
    constexpr float kFarPlane = -1;

    QMatrix4x4 matrix;
    // Qt multiplies on the right, so the scale set first acts last, on the projected y.
    if (flip)
        matrix.scale(1, -1);
    matrix.ortho(KXRectFGetMinX(rect), KXRectFGetMaxX(rect), KXRectFGetMinY(rect), KXRectFGetMaxY(rect), kNearPlane,
                 kFarPlane);
    return matrix;
}
