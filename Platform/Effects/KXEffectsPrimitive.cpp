#include "Platform/Effects/KXEffectsPrimitive.h"

#include "Platform/Core/KXErrors.h"

#include <glm/exponential.hpp>

int KXEffectsSourceOverCheckerboard(const __KXImage* above, __KXImage* destination, _KXRect rect, float size,
                                    _KXVec3F color1, _KXVec3F color2, _KXPointF origin)
{
    const glm::vec3 first(color1.x, color1.y, color1.z);
    const glm::vec3 second(color2.x, color2.y, color2.z);
    const auto draw = [&](glm::ivec2 place, KXPixel pixel) {
        const glm::vec2 p = glm::vec2(place) + 0.5f - glm::vec2(origin.x, origin.y);
        const bool xEven = glm::mod(glm::floor(p.x / size), 2.0f) == 0;
        const bool yEven = glm::mod(glm::floor(p.y / size), 2.0f) == 0;
        const KXPixel checker(xEven == yEven ? second : first, 1);
        const float a = pixel.a;
        return checker * (1 - a) + KXPixel(glm::vec3(pixel) * a, a) * a;
    };
    return KXEffectsMapPixels(destination, rect, nullptr, draw, above);
}

int KXEffectsSourceOverSpot(const __KXImage* above, __KXImage* destination, _KXRect rect, _KXVec4F color, float opacity)
{
    const KXPixel spot(color.x * color.w, color.y * color.w, color.z * color.w, color.w);
    const auto draw = [=](KXPixel pixel) {
        const float a = pixel.a * opacity;
        return spot * (1 - a) + KXPixel(glm::vec3(pixel) * a, a) * a;
    };
    return KXEffectsMapPixels(destination, rect, nullptr, draw, above);
}

int KXEffectsMix(const KXEffectsInput& first, const KXEffectsInput& second, __KXImage* destination, _KXRect rect,
                 float t)
{
    const auto mix = [t](KXPixel a, KXPixel b) { return a * (1 - t) + b * t; };
    return KXEffectsMapPixels(destination, rect, nullptr, mix, first, second);
}

int KXEffectsModulate(const __KXImage* first, const __KXImage* second, const __KXImage* mask, __KXImage* destination,
                      _KXRect rect)
{
    const auto modulate = [](KXPixel a, KXPixel b, KXPixel m) { return glm::mix(a, b, m.r); };
    return KXEffectsMapPixels(destination, rect, nullptr, modulate, first, second, mask);
}

int KXEffectsAlphaPremultiply(const __KXImage* source, __KXImage* destination, _KXRect rect, bool inverse)
{
    const auto premultiply = [inverse](KXPixel c) {
        const float k = inverse ? (c.a > 0 ? 1 / c.a : 0) : c.a;
        return KXPixel(glm::vec3(c) * k, c.a);
    };
    return KXEffectsMapPixels(destination, rect, nullptr, premultiply, source);
}

int KXEffectsSetAlphaTo1(const __KXImage* source, __KXImage* destination, _KXRect rect, bool singleChannel)
{
    const auto opaque
        = [singleChannel](KXPixel c) { return singleChannel ? KXPixel(c.r, c.r, c.r, 1) : KXPixel(c.r, c.g, c.b, 1); };
    return KXEffectsMapPixels(destination, rect, nullptr, opaque, source);
}

int KXEffectsSobel5x5ForPixelSize(const __KXImage* source, __KXImage* destination, _KXRect rect, float pixelSize,
                                  __KXProgress* progress)
{
    static constexpr float kX[5][5]
        = {{-1, -2, 0, 2, 1}, {-4, -8, 0, 8, 4}, {-6, -12, 0, 12, 6}, {-4, -8, 0, 8, 4}, {-1, -2, 0, 2, 1}};
    static constexpr float kY[5][5]
        = {{1, 4, 6, 4, 1}, {2, 8, 12, 8, 2}, {0, 0, 0, 0, 0}, {-2, -8, -12, -8, -2}, {-1, -4, -6, -4, -1}};
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(source);
    const auto sobel = [&](glm::ivec2 place) {
        const glm::vec2 center = glm::vec2(place) + 0.5f;
        glm::vec3 gx(0);
        glm::vec3 gy(0);
        KXPixel middle;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const KXPixel sample = input.sample(center + glm::vec2(dx, dy) * pixelSize);
                gx += glm::vec3(sample) * kX[dy + 2][dx + 2];
                gy += glm::vec3(sample) * kY[dy + 2][dx + 2];
                if (dx == 0 && dy == 0)
                    middle = sample;
            }
        }
        return KXPixel(glm::sqrt(gx * gx + gy * gy), middle.a);
    };
    return KXEffectsMapPixels(destination, rect, progress, sobel);
}
