#pragma once

#include "Platform/Effects/KXEffectsDriver.h"

#include <glm/geometric.hpp>
#include <glm/mat2x2.hpp>

#include <numbers>

// The C++ twin of the overlay kernels' drawing functions, line for line, so that a CPU path draws what its kernel
// draws. Positions, points and sizes are in drawing-space pixels.
//
// Compositing functions take the pixel drawn so far and return it with a shape laid over it: the colour at its own
// alpha, weighted by the shape's coverage. Coverage functions return (line, halo): the line fades out at the thickness
// (1 / k), its halo at twice that. A caller starts from v = (1, 1), multiplies v by (1, 1) minus each shape's pair, and
// lays the halo colour, then the line colour, over the pixel by 1 - v.

namespace KXEffectsOverlayDrawing {

inline constexpr float kFar = 10000000.0f;

/// The centre of pixel (x, y) in image coordinates, as the kernels see it.
inline glm::vec2 pixelCentre(int x, int y)
{
    return {float(x) + 0.5f, float(y) + 0.5f};
}

inline float glslSign(float v)
{
    return v > 0 ? 1.0f : v < 0 ? -1.0f : 0.0f;
}

inline float glslMod(float x, float y)
{
    return x - y * std::floor(x / y);
}

inline KXPixel overlayMix(KXPixel pixel, KXPixel color, float coverage)
{
    return glm::mix(pixel, glm::mix(pixel, color, color.a), coverage);
}

/// Far away where the foot of the perpendicular lies beyond an end, and for a segment whose ends coincide.
inline float segmentDistance(glm::vec2 position, glm::vec2 p, glm::vec2 q)
{
    const glm::vec2 r = q - p;
    const float rr = glm::dot(r, r);
    if (rr <= 0)
        return kFar;
    const float s = glm::dot(position - p, r) / rr;
    const glm::vec2 t = p + s * r;
    const float d = glm::length(position - t);
    if (glslSign(t.x - p.x) == glslSign(t.x - q.x) && glslSign(t.y - p.y) == glslSign(t.y - q.y))
        return kFar;
    return d;
}

inline KXPixel drawLine(glm::vec2 position, KXPixel pixel, glm::vec2 p, glm::vec2 q, float width, KXPixel color)
{
    return overlayMix(pixel, color, segmentDistance(position, p, q) <= 0.5f * width ? 1.0f : 0.0f);
}

inline KXPixel drawLineSmooth(glm::vec2 position, KXPixel pixel, glm::vec2 p, glm::vec2 q, float width, KXPixel color)
{
    return overlayMix(pixel, color, glm::clamp(width - segmentDistance(position, p, q), 0.0f, 1.0f));
}

inline KXPixel drawLineSmoothAlpha1(glm::vec2 position, KXPixel pixel, glm::vec2 p, glm::vec2 q, float width,
                                    KXPixel color)
{
    return KXPixel(glm::vec3(drawLineSmooth(position, pixel, p, q, width, color)), 1);
}

/// Four hard edges with square corners: top, right, bottom, left. `r` is x, y, width and height.
inline KXPixel frameRect(glm::vec2 position, KXPixel pixel, glm::vec4 r, float width, KXPixel color)
{
    pixel = drawLine(position, pixel, {r.x, r.y}, {r.x + r.z, r.y}, width, color);
    pixel = drawLine(position, pixel, {r.x + r.z, r.y}, {r.x + r.z, r.y + r.w}, width, color);
    pixel = drawLine(position, pixel, {r.x + r.z, r.y + r.w}, {r.x, r.y + r.w}, width, color);
    return drawLine(position, pixel, {r.x, r.y + r.w}, {r.x, r.y}, width, color);
}

/// Each edge starts half a width before its first corner, so that the corners are closed.
inline KXPixel frameRectClosed(glm::vec2 position, KXPixel pixel, glm::vec4 r, float width, KXPixel color)
{
    const float h = 0.5f * width;
    pixel = drawLine(position, pixel, {r.x - h, r.y}, {r.x + r.z, r.y}, width, color);
    pixel = drawLine(position, pixel, {r.x + r.z, r.y - h}, {r.x + r.z, r.y + r.w}, width, color);
    pixel = drawLine(position, pixel, {r.x + r.z + h, r.y + r.w}, {r.x, r.y + r.w}, width, color);
    return drawLine(position, pixel, {r.x, r.y + r.w + h}, {r.x, r.y}, width, color);
}

inline KXPixel frameRectCornersAlpha1(glm::vec2 position, KXPixel pixel, glm::vec2 topLeft, glm::vec2 bottomRight,
                                      float width, KXPixel color)
{
    pixel = drawLine(position, pixel, topLeft, {bottomRight.x, topLeft.y}, width, color);
    pixel = drawLine(position, pixel, {bottomRight.x, topLeft.y}, bottomRight, width, color);
    pixel = drawLine(position, pixel, bottomRight, {topLeft.x, bottomRight.y}, width, color);
    pixel = drawLine(position, pixel, {topLeft.x, bottomRight.y}, topLeft, width, color);
    return KXPixel(glm::vec3(pixel), 1);
}

inline bool insideRect(glm::vec2 position, glm::vec4 r)
{
    return (r.x - position.x) * (r.x + r.z - position.x) <= 0 && (r.y - position.y) * (r.y + r.w - position.y) <= 0;
}

inline KXPixel fillRect(glm::vec2 position, KXPixel pixel, glm::vec4 r, KXPixel color)
{
    return overlayMix(pixel, color, insideRect(position, r) ? 1.0f : 0.0f);
}

inline KXPixel fillRectPixelAlpha(glm::vec2 position, KXPixel pixel, glm::vec4 r, KXPixel color)
{
    return KXPixel(glm::vec3(fillRect(position, pixel, r, color)), pixel.a);
}

inline KXPixel frameCircle(glm::vec2 position, KXPixel pixel, glm::vec2 center, float radius, float width,
                           KXPixel color)
{
    const float d = std::abs(glm::length(position - center) - radius);
    return overlayMix(pixel, color, glm::clamp(width - d, 0.0f, 1.0f));
}

inline KXPixel frameCircleAlpha1(glm::vec2 position, KXPixel pixel, glm::vec2 center, float radius, float width,
                                 KXPixel color)
{
    return KXPixel(glm::vec3(frameCircle(position, pixel, center, radius, width, color)), 1);
}

inline glm::vec2 coverage(float k, float d)
{
    return {glm::clamp(1 - k * d, 0.0f, 1.0f), glm::clamp(1 - 0.5f * k * d, 0.0f, 1.0f)};
}

inline glm::vec2 circle(glm::vec2 p, glm::vec2 center, float radius, float k)
{
    return coverage(k, std::abs(glm::length(p - center) - radius));
}

inline glm::vec2 circleSolid(glm::vec2 p, glm::vec2 center, float radius, float k)
{
    return coverage(k, glm::length(p - center) - radius);
}

inline glm::vec2 line(glm::vec2 x, glm::vec2 p, glm::vec2 q, float k)
{
    const glm::vec2 r = q - p;
    const float rr = glm::dot(r, r);
    if (rr <= 0)
        return glm::vec2(0);
    const float s = glm::dot(x - p, r) / rr;
    const float within = s < 0 || s > 1 ? 0.0f : 1.0f;
    return coverage(k, glm::length(x - (p + s * r))) * within;
}

inline glm::vec2 lineInfinite(glm::vec2 p, glm::vec2 center, glm::vec2 direction, float k)
{
    const float s = glm::dot(p - center, direction);
    return coverage(k, glm::length(p - (center + s * direction)));
}

/// Dashes and gaps of ten thicknesses each; the offset keeps the count positive on both sides of the centre.
inline glm::vec2 lineInfiniteDashed(glm::vec2 p, glm::vec2 center, glm::vec2 direction, float k)
{
    const float s = glm::dot(p - center, direction);
    const float u = glslMod(std::floor(10000.0f + 0.1f * s * k), 2.0f);
    return coverage(k, glm::length(p - (center + s * direction))) * u;
}

inline glm::vec2 ellipse(glm::vec2 p, glm::vec2 center, glm::vec2 radius, const glm::mat2& rotation, float k)
{
    const glm::vec2 e = (rotation * (p - center)) / radius;
    return coverage(k, glm::length(radius * (glm::length(e) - 1.0f)));
}

/// Dashes of five thicknesses along the outline.
inline glm::vec2 ellipseDashed(glm::vec2 p, glm::vec2 center, glm::vec2 radius, const glm::mat2& rotation, float k)
{
    const float a
        = (std::atan2(p.y - center.y, p.x - center.x) + std::numbers::pi_v<float>)*(radius.x + radius.y) * 0.5f;
    const float u = glslMod(std::floor(0.2f * k * a), 2.0f);
    return ellipse(p, center, radius, rotation, k) * u;
}

/// The complement pair of a quadratic curve from p0 to p2 through p1 at its middle: (1, 1) where nothing is drawn.
inline glm::vec2 bezier(glm::vec2 q, glm::vec2 p0, glm::vec2 p1, glm::vec2 p2, float k)
{
    const glm::vec2 chord = p2 - p0;
    const float length0 = glm::length(chord);
    if (length0 <= 0)
        return glm::vec2(1);
    const glm::vec2 c = 2.0f * p1 - 0.5f * (p0 + p2);
    const glm::vec2 u = chord / length0;
    const glm::vec2 dq = q - p0;
    const glm::vec2 dc = c - p0;
    const glm::vec2 qr {u.x * dq.x + u.y * dq.y, -u.y * dq.x + u.x * dq.y};
    const glm::vec2 cr {u.x * dc.x + u.y * dc.y, -u.y * dc.x + u.x * dc.y};
    const glm::vec2 p2r {length0, 0};
    if (qr.x < 0 || qr.x > p2r.x)
        return glm::vec2(1);
    const glm::vec2 a = p2r - 2.0f * cr;
    const float t = std::abs(a.x) < 0.01f ? qr.x / (2 * cr.x)
                                          : (std::sqrt(std::max(cr.x * cr.x + a.x * qr.x, 0.0f)) - cr.x) / a.x;
    const float y = a.y * t * t + 2 * cr.y * t;
    const float d = std::abs(qr.y - y);
    return {glm::clamp(k * d, 0.0f, 1.0f), glm::clamp(0.5f * k * d, 0.0f, 1.0f)};
}

/// Turns v by the angle a: clockwise on a screen whose y points down.
inline glm::vec2 rotateBy(float a, glm::vec2 v)
{
    return {v.x * std::cos(a) + v.y * std::sin(a), -v.x * std::sin(a) + v.y * std::cos(a)};
}

} // namespace KXEffectsOverlayDrawing
