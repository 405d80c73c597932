#pragma once

#include <glm/common.hpp>
#include <glm/vec3.hpp>

#include <algorithm>

/// The colour and tone functions that CPU paths share. They are the twins of those in
/// Common/KXCoreImage/Filters/Base/ColorMath.glsl, which explains them: change both together.
namespace KXColorMath {

inline float maxChannel(glm::vec3 rgb)
{
    return std::max(std::max(rgb.r, rgb.g), rgb.b);
}

inline float minChannel(glm::vec3 rgb)
{
    return std::min(std::min(rgb.r, rgb.g), rgb.b);
}

inline float smootherstep(float x)
{
    return ((6 * x - 15) * x + 10) * x * x * x;
}

inline float Exposure(float x, float exposure)
{
    const float shoulder = std::min(std::min(1.0f, 0.875f + 0.25f * exposure), 0.875f + 0.25f / exposure);
    return glm::clamp(exposure * x / (1 + (exposure - 1) * shoulder * x), 0.0f, 1.0f);
}

inline glm::vec3 Exposure(glm::vec3 rgb, float exposure)
{
    const float high = maxChannel(rgb);
    const float low = minChannel(rgb);
    const float newHigh = Exposure(high, exposure);
    if (!(high > low))
        return glm::vec3(newHigh);

    const float lightness = std::min(1.0f, smootherstep(5 * (high + low)));
    const float newLow = glm::mix(newHigh - (high - low), Exposure(low, exposure), lightness);
    return newLow + (rgb - low) * ((newHigh - newLow) / (high - low));
}

} // namespace KXColorMath
