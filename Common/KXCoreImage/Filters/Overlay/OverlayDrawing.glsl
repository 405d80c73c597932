// The drawing functions of the overlay kernels. Positions, points and sizes are in drawing-space pixels.
//
// Compositing functions take the pixel drawn so far and return it with a shape laid over it: the colour at its own
// alpha, weighted by the shape's coverage. Their variants differ only in the alpha they leave: the plain form the mix's
// alpha, "...Alpha1" an alpha of 1, "...PixelAlpha" the alpha of the pixel before.
//
// Coverage functions return (line, halo): the line fades out at the thickness (1 / k), its halo at twice that. A caller
// starts from v = (1, 1), multiplies v by (1, 1) minus each shape's pair, and lays the halo colour, then the line colour,
// over the pixel by 1 - v.

#include "Platform/Effects/KXEffectsPi.glsl"

const float kOverlayFar = 10000000.0;

// The pixel's centre in image coordinates, exactly: interpolated positions differ in their last bits from one tile to
// the next, and hard-edged shapes test distances of exactly half a pixel.
vec2 overlayPixelCentre(vec2 position)
{
    return floor(position) + vec2(0.5);
}

vec4 overlayMix(vec4 pixel, vec4 color, float coverage)
{
    return mix(pixel, mix(pixel, color, color.a), coverage);
}

// The distance from the segment p-q; far away where the foot of the perpendicular lies beyond an end, and for a
// segment whose ends coincide, which draws nothing.
float overlaySegmentDistance(vec2 position, vec2 p, vec2 q)
{
    vec2 r = q - p;
    float rr = dot(r, r);
    if (rr <= 0.0)
        return kOverlayFar;
    float s = dot(position - p, r) / rr;
    vec2 t = p + s * r;
    float d = length(position - t);
    if (sign(t.x - p.x) == sign(t.x - q.x) && sign(t.y - p.y) == sign(t.y - q.y))
        d = kOverlayFar;
    return d;
}

vec4 DrawLine(vec2 position, vec4 pixel, vec2 p, vec2 q, float width, vec4 color)
{
    return overlayMix(pixel, color, overlaySegmentDistance(position, p, q) <= 0.5 * width ? 1.0 : 0.0);
}

vec4 DrawLineAlpha1(vec2 position, vec4 pixel, vec2 p, vec2 q, float width, vec4 color)
{
    return vec4(DrawLine(position, pixel, p, q, width, color).rgb, 1.0);
}

vec4 DrawLineSmooth(vec2 position, vec4 pixel, vec2 p, vec2 q, float width, vec4 color)
{
    return overlayMix(pixel, color, clamp(width - overlaySegmentDistance(position, p, q), 0.0, 1.0));
}

vec4 DrawLineSmoothAlpha1(vec2 position, vec4 pixel, vec2 p, vec2 q, float width, vec4 color)
{
    return vec4(DrawLineSmooth(position, pixel, p, q, width, color).rgb, 1.0);
}

// Four hard edges with square corners: top, right, bottom, left.
vec4 FrameRect(vec2 position, vec4 pixel, vec4 r, float width, vec4 color)
{
    pixel = DrawLine(position, pixel, r.xy, vec2(r.x + r.z, r.y), width, color);
    pixel = DrawLine(position, pixel, vec2(r.x + r.z, r.y), vec2(r.x + r.z, r.y + r.w), width, color);
    pixel = DrawLine(position, pixel, vec2(r.x + r.z, r.y + r.w), vec2(r.x, r.y + r.w), width, color);
    return DrawLine(position, pixel, vec2(r.x, r.y + r.w), r.xy, width, color);
}

// Each edge starts half a width before its first corner, so that the corners are closed.
vec4 FrameRectClosed(vec2 position, vec4 pixel, vec4 r, float width, vec4 color)
{
    float h = 0.5 * width;
    pixel = DrawLine(position, pixel, vec2(r.x - h, r.y), vec2(r.x + r.z, r.y), width, color);
    pixel = DrawLine(position, pixel, vec2(r.x + r.z, r.y - h), vec2(r.x + r.z, r.y + r.w), width, color);
    pixel = DrawLine(position, pixel, vec2(r.x + r.z + h, r.y + r.w), vec2(r.x, r.y + r.w), width, color);
    return DrawLine(position, pixel, vec2(r.x, r.y + r.w + h), r.xy, width, color);
}

vec4 FrameRectCornersAlpha1(vec2 position, vec4 pixel, vec2 topLeft, vec2 bottomRight, float width, vec4 color)
{
    pixel = DrawLine(position, pixel, topLeft, vec2(bottomRight.x, topLeft.y), width, color);
    pixel = DrawLine(position, pixel, vec2(bottomRight.x, topLeft.y), bottomRight, width, color);
    pixel = DrawLine(position, pixel, bottomRight, vec2(topLeft.x, bottomRight.y), width, color);
    pixel = DrawLine(position, pixel, vec2(topLeft.x, bottomRight.y), topLeft, width, color);
    return vec4(pixel.rgb, 1.0);
}

bool overlayInsideRect(vec2 position, vec4 r)
{
    return (r.x - position.x) * (r.x + r.z - position.x) <= 0.0 && (r.y - position.y) * (r.y + r.w - position.y) <= 0.0;
}

vec4 FillRect(vec2 position, vec4 pixel, vec4 r, vec4 color)
{
    return overlayMix(pixel, color, overlayInsideRect(position, r) ? 1.0 : 0.0);
}

vec4 FillRectPixelAlpha(vec2 position, vec4 pixel, vec4 r, vec4 color)
{
    return vec4(FillRect(position, pixel, r, color).rgb, pixel.a);
}

vec4 FrameCircle(vec2 position, vec4 pixel, vec2 center, float radius, float width, vec4 color)
{
    float d = abs(length(position - center) - radius);
    return overlayMix(pixel, color, clamp(width - d, 0.0, 1.0));
}

vec4 FrameCircleAlpha1(vec2 position, vec4 pixel, vec2 center, float radius, float width, vec4 color)
{
    return vec4(FrameCircle(position, pixel, center, radius, width, color).rgb, 1.0);
}

vec2 overlayCoverage(float k, float d)
{
    return vec2(clamp(1.0 - k * d, 0.0, 1.0), clamp(1.0 - 0.5 * k * d, 0.0, 1.0));
}

vec2 DrawCircle(vec2 p, vec2 center, float radius, float k)
{
    return overlayCoverage(k, abs(length(p - center) - radius));
}

vec2 DrawCircleSolid(vec2 p, vec2 center, float radius, float k)
{
    return overlayCoverage(k, length(p - center) - radius);
}

vec2 DrawLine(vec2 x, vec2 p, vec2 q, float k)
{
    vec2 r = q - p;
    float rr = dot(r, r);
    if (rr <= 0.0)
        return vec2(0.0);
    float s = dot(x - p, r) / rr;
    return overlayCoverage(k, length(x - (p + s * r))) * step(0.0, s) * step(s, 1.0);
}

vec2 DrawLineInfinite(vec2 p, vec2 center, vec2 direction, float k)
{
    float s = dot(p - center, direction);
    return overlayCoverage(k, length(p - (center + s * direction)));
}

// Dashes and gaps of ten thicknesses each; the offset keeps the count positive on both sides of the centre.
vec2 DrawLineInfiniteDashed(vec2 p, vec2 center, vec2 direction, float k)
{
    float s = dot(p - center, direction);
    float u = mod(floor(10000.0 + 0.1 * s * k), 2.0);
    return overlayCoverage(k, length(p - (center + s * direction))) * u;
}

vec2 DrawEllipse(vec2 p, vec2 center, vec2 radius, mat2 rotation, float k)
{
    vec2 e = (rotation * (p - center)) / radius;
    return overlayCoverage(k, length(radius * (length(e) - 1.0)));
}

// Dashes of five thicknesses along the outline.
vec2 DrawEllipseDashed(vec2 p, vec2 center, vec2 radius, mat2 rotation, float k)
{
    float a = (atan(p.y - center.y, p.x - center.x) + kPi) * (radius.x + radius.y) * 0.5;
    float u = mod(floor(0.2 * k * a), 2.0);
    return DrawEllipse(p, center, radius, rotation, k) * u;
}

// The complement pair of a quadratic curve from p0 to p2 through p1 at its middle: (1, 1) where nothing is drawn.
vec2 DrawBezier(vec2 q, vec2 p0, vec2 p1, vec2 p2, float k)
{
    vec2 chord = p2 - p0;
    float length0 = length(chord);
    if (length0 <= 0.0)
        return vec2(1.0);
    vec2 c = 2.0 * p1 - 0.5 * (p0 + p2);
    vec2 u = chord / length0;
    vec2 dq = q - p0;
    vec2 dc = c - p0;
    vec2 qr = vec2(u.x * dq.x + u.y * dq.y, -u.y * dq.x + u.x * dq.y);
    vec2 cr = vec2(u.x * dc.x + u.y * dc.y, -u.y * dc.x + u.x * dc.y);
    vec2 p2r = vec2(length0, 0.0);
    if (qr.x < 0.0 || qr.x > p2r.x)
        return vec2(1.0);
    vec2 a = p2r - 2.0 * cr;
    float t = abs(a.x) < 0.01 ? qr.x / (2.0 * cr.x) : (sqrt(max(cr.x * cr.x + a.x * qr.x, 0.0)) - cr.x) / a.x;
    float y = a.y * t * t + 2.0 * cr.y * t;
    float d = abs(qr.y - y);
    return vec2(clamp(k * d, 0.0, 1.0), clamp(0.5 * k * d, 0.0, 1.0));
}

// Turns v by the angle a: clockwise on a screen whose y points down.
vec2 rotateBy(float a, vec2 v)
{
    return vec2(v.x * cos(a) + v.y * sin(a), -v.x * sin(a) + v.y * cos(a));
}
