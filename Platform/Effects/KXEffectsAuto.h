#pragma once

#include "Platform/Core/KXGeometry.h"

struct __KXImage;

// The analyses behind automatic development. They read a preview, whose pixels are encoded for display.

/// The darkest and the lightest levels of the picture (red, green, blue and luminance), and four corrections, each 0
/// for a picture that needs none: `midtones` (positive brightens), `contrast` (positive adds), `shadows` (positive
/// opens them up) and `highlights` (negative recovers them).
int KXEffectsAutoTone(const __KXImage* image, _KXVec4F* black, _KXVec4F* white, float* midtones, float* contrast,
                      float* shadows, float* highlights);

/// For each of red, green and blue, 256 floats: the curve that brings the channel's distribution in line with that of
/// the picture's luminance.
struct KXEffectsAutoColorCurves {
    float curves[3][256];
};
static_assert(sizeof(KXEffectsAutoColorCurves) == 3072);

int KXEffectsAutoColorMakeCurves(const __KXImage* image, KXEffectsAutoColorCurves* curves);

/// Changes an RGB triple in place as white balance at a temperature and a tint would.
using KXEffectsColorModelFunction = void (*)(float* rgb, float temperature, float tint);

/// The temperature and tint, each from -1 to 1, with which `model` makes the colours that the curves neutralise grey.
int KXEffectsTemperatureAndTintForCurvesWithFunction(const KXEffectsAutoColorCurves* curves, float* temperature,
                                                     float* tint, KXEffectsColorModelFunction model);
