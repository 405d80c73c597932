#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXMatrix.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

struct __KXProgress;

/// The double exposure's compositing over `rect`, on the CPU: `layer`, the texture already placed over the photo
/// (transparent where the texture doesn't reach), recoloured by hue, saturation and brightness, laid in `mode` over
/// the photo exposed by the factor `exposure` where the depth is far, at min(mask, opacity). The mask is the subject
/// or the depth raised to `depthMasking`, perhaps inverted; `depthBackground` bends the depth for the exposure. A
/// missing mask reads as 1 (near; all subject). Inputs are read clamped to their edges.
int KXEffectsDoubleExposure(const __KXImage* photo, __KXImage* destination, const __KXImage* layer,
                            const __KXImage* depth, const __KXImage* subject, const _KXRect* rect, float depthMasking,
                            float depthBackground, bool useDepth, bool useSubject, bool invert, float exposure,
                            KXBlendMode mode, float opacity, float hue, float saturation, float brightness);
/// The double exposure's depth view: the depth raised to `depthBackground`, in grey, opaque.
int KXEffectsDoubleExposureDepthView(const __KXImage* depth, __KXImage* destination, const _KXRect* rect,
                                     float depthBackground);
