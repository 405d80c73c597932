// The drawing functions that the tool overlays share. Each lays `color` over `pixel` with the colour's alpha as its
// opacity, weighted by how much of the shape covers the position; alpha is mixed like the colours.

vec4 overlayMix(vec4 pixel, vec4 color, float coverage)
{
    return mix(pixel, mix(pixel, color, color.a), coverage);
}

// A hard-edged segment `width` wide, its ends cut square at p and q.
vec4 DrawLine(vec2 pos, vec4 pixel, vec2 p, vec2 q, float width, vec4 color)
{
    vec2 r = q - p;
    float s = dot(pos - p, r) / max(dot(r, r), 1e-12);
    vec2 t = p + s * r;
    float d = length(pos - t);
    if (sign(t.x - p.x) == sign(t.x - q.x) && sign(t.y - p.y) == sign(t.y - q.y))
        d = 10000000.0;
    return overlayMix(pixel, color, d <= 0.5 * width ? 1.0 : 0.0);
}

// The four edges of (x, y, w, h) with square corners.
vec4 FrameRect(vec2 pos, vec4 pixel, vec4 r, float width, vec4 color)
{
    pixel = DrawLine(pos, pixel, r.xy, vec2(r.x + r.z, r.y), width, color);
    pixel = DrawLine(pos, pixel, vec2(r.x + r.z, r.y), vec2(r.x + r.z, r.y + r.w), width, color);
    pixel = DrawLine(pos, pixel, vec2(r.x + r.z, r.y + r.w), vec2(r.x, r.y + r.w), width, color);
    return DrawLine(pos, pixel, vec2(r.x, r.y + r.w), r.xy, width, color);
}

// The same with closed corners: each edge starts half a width before its first corner.
vec4 FrameRectClosed(vec2 pos, vec4 pixel, vec4 r, float width, vec4 color)
{
    float h = 0.5 * width;
    pixel = DrawLine(pos, pixel, vec2(r.x - h, r.y), vec2(r.x + r.z, r.y), width, color);
    pixel = DrawLine(pos, pixel, vec2(r.x + r.z, r.y - h), vec2(r.x + r.z, r.y + r.w), width, color);
    pixel = DrawLine(pos, pixel, vec2(r.x + r.z + h, r.y + r.w), vec2(r.x, r.y + r.w), width, color);
    return DrawLine(pos, pixel, vec2(r.x, r.y + r.w + h), r.xy, width, color);
}

// (x, y, w, h) filled, its edges included.
vec4 FillRect(vec2 pos, vec4 pixel, vec4 r, vec4 color)
{
    bool inside = (r.x - pos.x) * (r.x + r.z - pos.x) <= 0.0 && (r.y - pos.y) * (r.y + r.w - pos.y) <= 0.0;
    return overlayMix(pixel, color, inside ? 1.0 : 0.0);
}

// Turns v by the angle a: clockwise on a screen whose y points down.
vec2 rotateBy(float a, vec2 v)
{
    return vec2(v.x * cos(a) + v.y * sin(a), -v.x * sin(a) + v.y * cos(a));
}
