#include "Platform/Effects/KXEffectsOverlay.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsDriver.h"

#include <glm/geometric.hpp>

namespace {

/// As the overlay kernels' drawing functions: far away where the foot of the perpendicular lies beyond an end, and
/// for a segment whose ends coincide.
float segmentDistance(glm::vec2 position, glm::vec2 p, glm::vec2 q)
{
    constexpr float kFar = 10000000.0f;
    const glm::vec2 r = q - p;
    const float rr = glm::dot(r, r);
    if (rr <= 0)
        return kFar;
    const glm::vec2 t = p + glm::dot(position - p, r) / rr * r;
    const auto sign = [](float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; };
    if (sign(t.x - p.x) == sign(t.x - q.x) && sign(t.y - p.y) == sign(t.y - q.y))
        return kFar;
    return glm::length(position - t);
}

KXPixel overlayMix(KXPixel pixel, KXPixel color, float coverage)
{
    return glm::mix(pixel, glm::mix(pixel, color, color.a), coverage);
}

KXPixel drawLine(glm::vec2 position, KXPixel pixel, glm::vec2 p, glm::vec2 q, float width, KXPixel color)
{
    return overlayMix(pixel, color, segmentDistance(position, p, q) <= 0.5f * width ? 1.0f : 0.0f);
}

KXPixel frameRect(glm::vec2 position, KXPixel pixel, _KXRectF r, float width, KXPixel color)
{
    const glm::vec2 a {r.x, r.y};
    const glm::vec2 b {r.x + r.width, r.y};
    const glm::vec2 c {r.x + r.width, r.y + r.height};
    const glm::vec2 d {r.x, r.y + r.height};
    pixel = drawLine(position, pixel, a, b, width, color);
    pixel = drawLine(position, pixel, b, c, width, color);
    pixel = drawLine(position, pixel, c, d, width, color);
    return drawLine(position, pixel, d, a, width, color);
}

} // namespace

int KXEffectsFocusPeaking(const __KXImage* source, __KXImage* destination, _KXRect rect, __KXProgress* progress,
                          float threshold)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    constexpr int kReach = 2;
    constexpr int kCount = (2 * kReach + 1) * (2 * kReach + 1);
    const _KXRect b = source->bounds();
    const KXPixel green {0, 1, 0, 1};
    return KXEffectsMapNeighbourhoods(
        destination, rect, progress,
        [&](const KXEffectsTile& tile, int x, int y) {
            const KXPixel o = tile.at(x, y);
            // The window would leave the source along its edges.
            if (x - b.x < kReach || x - b.x >= b.width - kReach || y - b.y < kReach || y - b.y >= b.height - kReach)
                return o;
            glm::vec3 sum {0};
            // In the kernel's order, so that a mean that meets the threshold is decided alike.
            for (int dx = -kReach; dx <= kReach; ++dx)
                for (int dy = -kReach; dy <= kReach; ++dy)
                    sum += glm::abs(glm::vec3(o) - glm::vec3(tile.at(x + dx, y + dy)));
            sum /= float(kCount);
            const float v = glm::max(sum.r, glm::max(sum.g, sum.b));
            return v < threshold - KXEffectsFocusPeakingTie ? o : glm::mix(o, green, 0.9f);
        },
        KXEffectsInput::clampedToEdge(source), {kReach, kReach});
}

int KXEffectsNavigatorFrame(const __KXImage* source, __KXImage* destination, _KXRect rect, __KXProgress* progress,
                            _KXRectF frame, float lineWidth)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(source);
    const _KXRectF inner {frame.x + lineWidth, frame.y + lineWidth, frame.width - 2 * lineWidth,
                          frame.height - 2 * lineWidth};
    return KXEffectsRunRows(destination, rect, progress, [&](std::span<KXPixel> pixels, int x, int y) {
        input.readRow(x, y, pixels);
        for (KXPixel& pixel : pixels) {
            // The kernel rounds the pixel's centre down across and up along.
            const glm::vec2 position {float(x++), float(y + 1)};
            pixel = frameRect(position, pixel, frame, lineWidth, {1, 1, 1, 1});
            pixel = frameRect(position, pixel, inner, lineWidth, {0, 0, 0, 0.8f});
        }
    });
}
