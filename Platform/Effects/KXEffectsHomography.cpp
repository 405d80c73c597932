/*
 * Maps destination positions back through a homography and hands that mapping to the general
 * distortion as its callback, with the context shared by all threads.
 */
#include "Platform/Effects/KXEffectsHomography.h"

#include "Platform/Effects/KXEffectsGeometry.h"

_KXPointF KXEffectsHomographySourcePosition(_KXPointF p, const void* context)
{
    const auto& c = *static_cast<const KXEffectsHomographyContext*>(context);
    const float* m = c.inverse;
    const float nx = p.x * c.reciprocalWidth;
    const float ny = p.y * c.reciprocalHeight;
    const float x = m[0] * nx + m[1] * ny + m[3];
    const float y = m[4] * nx + m[5] * ny + m[7];
    // The projective weight varies with position, so both coordinates are divided by it before
    // scaling back: with an identity matrix and width 200, 50 becomes 0.25 and returns as 50.
    const float w = m[12] * nx + m[13] * ny + m[15];
    return {x / w * c.width, y / w * c.height};
}

int KXEffectsHomographyWarp(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                            const KXEffectsHomographyContext& context, bool clampToEdge, __KXProgress* progress)
{
    return KXEffectsDistortImage(source, destination, rect, KXEffectsHomographySourcePosition, &context, progress,
                                 clampToEdge);
}
