#pragma once

#include "Platform/Core/KXGeometry.h"

/// A colour as the user picks it: red, green, blue and alpha, each from 0 to 255. It starts as opaque black.
struct KXColor {
    static constexpr int32_t kFull = 255;

    int32_t red = 0;
    int32_t green = 0;
    int32_t blue = 0;
    int32_t alpha = kFull;

    /// The nearest colour to components from 0 to 1.
    static constexpr KXColor fromFloats(_KXVec3F rgb, float alpha = 1)
    {
        const auto nearest = [](float value) { return value > 0 ? int32_t(std::min(value, 1.0f) * kFull + 0.5f) : 0; };
        return {nearest(rgb.x), nearest(rgb.y), nearest(rgb.z), nearest(alpha)};
    }

    constexpr float redF() const { return float(red) / kFull; }
    constexpr float greenF() const { return float(green) / kFull; }
    constexpr float blueF() const { return float(blue) / kFull; }
    constexpr float alphaF() const { return float(alpha) / kFull; }
    constexpr _KXVec3F rgbF() const { return {redF(), greenF(), blueF()}; }
    constexpr _KXVec4F rgbaF() const { return {redF(), greenF(), blueF(), alphaF()}; }

    friend constexpr bool operator==(const KXColor&, const KXColor&) = default;
};
