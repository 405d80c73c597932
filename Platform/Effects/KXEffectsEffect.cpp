/*
 * Recolours photos on the CPU: one effect tints along a linear or radial gradient, the other lays
 * a repeating grain tile over the picture. Both entry points check their arguments, work out what
 * is constant for the call, then give KXEffectsMapPixels a lambda that makes one pixel from its
 * place and source value. Alpha passes through unchanged, and no state outlives a call.
 */
#include "Platform/Effects/KXEffectsEffect.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsColorMath.h"
#include "Platform/Effects/KXEffectsDriver.h"

#include <numbers>

using namespace KXColorMath;

namespace {

glm::vec3 vec3(const _KXVec3F& color)
{
    return {color.x, color.y, color.z};
}

glm::vec3 overlay(glm::vec3 below, glm::vec3 above)
{
    // For below under 0.5 this is 2ab; from 0.5 up the step term turns it into 1 - 2(1 - a)(1 -
    // b). The halves meet at below = 0.5, where both give a, and an above of 0.5 leaves below
    // unchanged.
    return 2.0f * above * below
         + glm::step(glm::vec3(0.5f), below) * (2.0f * (above + below) - 4.0f * above * below - 1.0f);
}

} // namespace

glm::vec3 KXEffectsPhotoFilterGradient(int gradientType, float A, float W)
{
    switch (gradientType) {
    case 1:
    case 2: {
        const float angle = float(double(A) * std::numbers::pi / 180);
        // With A = 0 and W = 20 this is (0.05, 0, 0), so a pixel 10 to the right of the origin
        // gets d = 0.5 and weight 0.75.
        return {std::cos(angle) / W, std::sin(angle) / W, 0};
    }
    case 3:
    case 4: return {0, 0, 1 / W};
    // A zero gradient keeps d at 0, so the whole picture gets the even mix of both colours.
    default: return {0, 0, 0};
    }
}

int KXEffectsPhotoFilter(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int gradientType,
                         float saturation, float polarize, KXBlendMode blendMode, _KXPointF origin, float A, float W,
                         const _KXVec3F* color1, float amount1, const _KXVec3F* color2, float amount2)
{
    KX_REQUIRE(source && destination && color1 && color2, kKXErrBadParam);
    using Blend = glm::vec3 (*)(glm::vec3 below, glm::vec3 above);
    Blend blend = nullptr;
    switch (blendMode) {
    case kKXBlendModeOverlay: blend = overlay; break;
    case kKXBlendModeSoftLight: blend = [](glm::vec3 b, glm::vec3 a) { return b * (b + 2.0f * a * (1.0f - b)); }; break;
    case kKXBlendModeColor: blend = ColorBlend601; break;
    case kKXBlendModeMultiply: blend = [](glm::vec3 b, glm::vec3 a) { return a * b; }; break;
    case kKXBlendModeNormal: blend = [](glm::vec3, glm::vec3 a) { return a; }; break;
    default: return KX_LOGGED(kKXErrBadParam);
    }
    const glm::vec3 gradient = KXEffectsPhotoFilterGradient(gradientType, A, W);
    const glm::vec2 center(origin.x, origin.y);
    const glm::vec3 first = vec3(*color1);
    const glm::vec3 second = vec3(*color2);
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [=](glm::ivec2 place, KXPixel pixel) {
            glm::vec3 rgb = Saturation(glm::vec3(pixel), saturation);
            // Blends x with 3x² - 2x³ by polarize. At polarize 1, 0.25 falls to 0.156 while 0, 0.5
            // and 1 stay put.
            rgb = rgb * ((1.0f - polarize) + rgb * (3.0f * polarize - rgb * 2.0f * polarize));
            const glm::vec2 offset = glm::vec2(place) + 0.5f - center;
            const float d = glm::dot(offset, glm::vec2(gradient)) + gradient.z * (glm::length(offset) - A);
            const float m = std::clamp(0.5f + 0.5f * d, 0.0f, 1.0f);
            const glm::vec3 color = glm::mix(second, first, m);
            const float amount = glm::mix(amount2, amount1, m);
            return KXPixel(glm::mix(rgb, blend(rgb, color), amount), pixel.a);
        },
        source);
}

int KXEffectsApplyFilmGrainTileWithScale(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                         const __KXImage* tile, float amount, float size, float scale)
{
    KX_REQUIRE(source && destination && tile, kKXErrBadParam);
    const _KXRect sourceBounds = KXImageGetBounds(source);
    const glm::vec2 anchor(float(sourceBounds.x), float(sourceBounds.y));
    const _KXRect tileBounds = KXImageGetBounds(tile);
    // The tile's size is the divisor of the wrap below, so it can't be zero.
    KX_REQUIRE(!KXRectEmpty(tileBounds), kKXErrBadParam);
    const float step = size * scale;
    KX_REQUIRE(step > 0 && std::isfinite(step), kKXErrBadParam);
    const KXEffectsInput grain(tile);
    const glm::vec2 period(float(tileBounds.width), float(tileBounds.height));
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [&](glm::ivec2 place, KXPixel pixel) {
            // The tile repeats, and is sampled between its pixels as a sampler that repeats would.
            const glm::vec2 position = (glm::vec2(place) + 0.5f - anchor) / step;
            // Texel centres lie at halves, so subtracting a half makes the floor the upper-left of
            // the four neighbours and the remainder their weights.
            const glm::vec2 texel = position - 0.5f;
            const glm::vec2 corner = glm::floor(texel);
            const glm::vec2 weight = texel - corner;
            const auto at = [&](float dx, float dy) {
                // glm::mod takes the sign of the period, so a corner of -1 in a tile 4 wide wraps
                // to 3, and places before the anchor work too.
                const glm::vec2 wrapped = glm::mod(corner + glm::vec2(dx, dy), period);
                return grain.texel(tileBounds.x + int(wrapped.x), tileBounds.y + int(wrapped.y)).r;
            };
            const float g
                = glm::mix(glm::mix(at(0, 0), at(1, 0), weight.x), glm::mix(at(0, 1), at(1, 1), weight.x), weight.y);
            const glm::vec3 rgb(pixel);
            return KXPixel(glm::mix(rgb, overlay(rgb, glm::vec3(g)), amount), pixel.a);
        },
        source);
}
