#pragma once

// What the frame overlays of the tool layers share: the no-frame rectangle, the frame's parameter entry, and the
// uniforms that take image positions to the parent layer's local pixels.

#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Base/KXFilterUniforms.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterTransformOverlay.h"
#include "Platform/Effects/KXEffectsToolOverlays.h"

#include <numbers>

namespace KXOverlayFrame {

constexpr _KXRectF kNoRect {-500000, -500000, 1000000, 1000000};
constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180;

inline KXFilterParam frameParam()
{
    return typedParam<_KXRectF>(
        kKXTransformOverlayCropRect, "Transform Rect", "KXRectF",
        {.initial = kNoRect, .identity = kNoRect, .min = _KXRectF {0, 0, 0, 0}, .max = kNoRect});
}

inline _KXRectF scaled(_KXRectF r, float s)
{
    return {r.x * s, r.y * s, r.width * s, r.height * s};
}

/// The parent layer's ratio, and the step from image positions to its local pixels.
inline KXEffectsToolSpace toolSpace(const IKXCoreOverlayLayer* layer)
{
    KXEffectsToolSpace space;
    if (layer) {
        const _KXRectF frame = layer->frame();
        const _KXRectF roi = layer->overlayImageROI();
        space.drawOffset = {frame.x - roi.x, frame.y - roi.y};
        space.devicePixelRatio = layer->devicePixelRatio();
    }
    return space;
}

inline void setLayerUniforms(KXFilterUniforms& uniforms, const KXEffectsToolSpace& space)
{
    uniforms.set("uDevicePixelRatio", space.devicePixelRatio);
    uniforms.set("uDrawOffset", space.drawOffset);
}

inline void setLayerUniforms(KXFilterUniforms& uniforms, const IKXCoreOverlayLayer* layer)
{
    setLayerUniforms(uniforms, toolSpace(layer));
}

inline std::string describeOverlay(const KXCoreFilter& filter, _KXRectF r, _KXRectF e)
{
    return KXUtilsFormat("TRANSFORM OVERLAY filter<%p, rect:(l:%.2f t:%.2f w:%.2f h:%.2f), inputImage:<%p, "
                         "extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(&filter), r.x, r.y, r.width, r.height,
                         static_cast<void*>(filter.inputImageAtIndex(0)), e.x, e.y, e.width, e.height);
}

} // namespace KXOverlayFrame
