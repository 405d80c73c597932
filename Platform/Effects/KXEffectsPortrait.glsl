// The per-pixel formulas of the portrait filters, written once for their kernels and their CPU paths: the kernels
// include this file as GLSL, and KXEffectsPortrait.cpp includes it as C++ over glm (see KXEffectsBlendModes.glsl for
// what both share). Positions are in the render space of the filter: image pixels divided by its scale factor.

// An out parameter: in GLSL `out T`, in C++ a reference.
#ifndef KX_OUT
#define KX_OUT(T) out T
#endif

#include "Platform/Effects/KXEffectsLumaChromaHue.glsl"

const float kPortraitEpsilon = 2.3283064e-10f;
// How much one value must exceed another for a test to count it larger. The two paths convert the photo into the
// working space in different precisions, so two channels that are equal in the file (a grey, r = b) differ there in
// their last bits (half floats on the GPU), each path its own way; a quarter of an 8-bit step decides them alike.
const float kPortraitTie = 1.0e-3f;

float portraitLuma(vec3 c)
{
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

// Raises values for beta > 0 and lowers them for beta < 0; 0 and 1 stay.
float portraitBrightness(float x, float beta)
{
    float b = 2.0f * beta;
    float a = b > 0.0f ? 1.0f / (1.0f + b) : 1.0f - b;
    return x / (a + (1.0f - a) * x);
}

vec3 portraitBrightness3(vec3 c, float beta)
{
    return vec3(portraitBrightness(c.r, beta), portraitBrightness(c.g, beta), portraitBrightness(c.b, beta));
}

// The largest channel moves up, the smallest down, the middle one keeps its relative place.
vec3 featureVibrance(vec3 c, float v)
{
    float mn = min(c.r, min(c.g, c.b));
    float mx = max(c.r, max(c.g, c.b));
    if (v <= 0.0f)
        return c + (c - vec3((mn + mx) * 0.5f)) * v;
    float med = c.r + c.g + c.b - mn - mx;
    float range = mx - mn;
    float rate = min(1.0f - mx, min(mn, range * 0.5f));
    float lo = mn - rate * v;
    float hi = mx + rate * v;
    float mid = hi - (hi - lo) * (mx - med) / max(range, kPortraitEpsilon);
    vec3 fmax = step(vec3(mx), c);
    vec3 fmin = step(c, vec3(mn));
    return fmax * hi + (vec3(1.0f) - fmax - fmin) * mid + fmin * lo;
}

// Scales the pixel by its largest channel's brightness curve.
vec3 featureLipBrightness(vec3 c, float a)
{
    float mx = max(c.r, max(c.g, c.b));
    if (mx <= 0.0f)
        return c;
    return c * min(portraitBrightness(mx, a) / mx, 1.0f / mx);
}

float featureLipLikelihood(vec3 c)
{
    float w = c.r > c.g && c.r > c.b ? 1.0f : 0.0f;
    float m = min(c.g, c.b);
    float s = 1.0f - m / max(c.r, kPortraitEpsilon);
    float range = max(c.r - m, kPortraitEpsilon);
    float rg = (c.g - m) / range;
    float rb = (c.b - m) / range;
    if (!(s > 0.08f))
        w = 0.0f;
    if (rb <= 0.0f && rg < 0.85f)
        w *= (s - 0.08f) * (0.85f - rg) * 1.2787724f;
    if (rg <= 0.0f && rb < 0.82f)
        w *= (s - 0.08f) * (0.82f - rb) * 1.3255568f;
    return sqrt(max(w, 0.0f));
}

float featureLipLikelihood2(vec3 c)
{
    return max(0.0f, c.r - min(c.g, c.b));
}

// 1 where red doesn't dominate, 0 where it exceeds the larger of green and blue by 10 % or more.
float featureEyeLikelihood(vec3 c)
{
    float m = min(c.g, c.b);
    float big = c.g + c.b - m;
    float w = c.r > big ? 1.0f : 0.0f;
    w *= min(1.0f, 1.0f - (1.1f - c.r / max(big, kPortraitEpsilon)) * 10.0f);
    return pow(max(1.0f - w, 0.0f), 0.25f);
}

// 1 for pure white, falling to 0 with saturation and darkness.
float featureWhiteness(vec3 c, float k1, float k2, float kL)
{
    float mn = min(c.r, min(c.g, c.b));
    float mx = max(max(c.r, max(c.g, c.b)), kPortraitEpsilon);
    float mid = c.r + c.g + c.b - mn - max(c.r, max(c.g, c.b));
    float s1 = (mx - mid) / mx;
    float s2 = (mx - mn) / mx;
    float l = portraitLuma(c);
    return max(0.0f, k1 - s1) * max(0.0f, k2 - s2) * max(0.0f, l - kL) / (k1 * k2 * (1.0f - kL));
}

// Turns the hue by p.x, scales the saturation by 1 + p.y and curves the brightness by p.z.
vec3 featureHSBAdjust(vec3 c, vec3 p)
{
    vec3 hsb = RGB2HSB(c);
    hsb.x = fract(hsb.x + p.x + 1.0f);
    hsb.y = min(1.0f, hsb.y * (1.0f + p.y));
    hsb.z = portraitBrightness(hsb.z, p.z);
    return HSB2RGB(hsb);
}

// One facial feature: `feature` 0 lip vibrance, 1 lip brightness, 2 lip hue, saturation and brightness, 3 eye vibrance,
// 4 teeth whitening, 5 eye whitening, 6 eye clarity. `t` is the temp image's colour of 4 to 6, `m` the region mask.
vec3 featureEnhance(int feature, vec3 c, vec3 t, float m, float amount, vec3 hsb)
{
    if (feature == 0)
        return mix(c, featureVibrance(c, amount), featureLipLikelihood(c) * m);
    if (feature == 1)
        return mix(c, featureLipBrightness(c, amount), featureLipLikelihood(c) * m);
    if (feature == 2)
        return mix(c, featureHSBAdjust(c, hsb), featureLipLikelihood2(c) * m);
    if (feature == 3)
        return mix(c, featureVibrance(c, amount), featureEyeLikelihood(c) * m);
    if (feature == 4)
        return mix(c, vec3(1.0f), featureWhiteness(t, 0.8f, 0.9f, 0.1f) * m * amount);
    if (feature == 5)
        return mix(c, vec3(1.0f), featureWhiteness(t, 0.6f, 0.8f, 0.0f) * m * amount);
    return mix(c, t, m * amount);
}

// The colour moved to one skin colour at the pixel's own luminance; `luma0` is the colour's luma, `lohi` its smallest
// and largest channels.
// invLohi holds 1 / (luma0 - lo) and 1 / (luma0 - hi).
vec3 portraitFillSkinColor(vec3 c, float amount, vec3 color, float luma0, vec2 lohi, vec2 invLohi)
{
    float y = portraitLuma(c);
    float g = y - luma0;
    float k = 1.0f;
    if (lohi.x + g < 0.0f) {
        k = y * invLohi.x;
        g = -lohi.x * k;
    } else if (lohi.y + g > 1.0f) {
        k = (y - 1.0f) * invLohi.y;
        g = 1.0f - lohi.y * k;
    }
    return mix(c, color * k + vec3(g), amount);
}

// Pulls shiny, nearly white pixels down a gray tone curve.
vec3 portraitReduceShine(vec3 c, float amount, float threshold, vec4 curve)
{
    float m = min(c.r, min(c.g, c.b));
    if (!(m < 1.0f && m > threshold))
        return c;
    float q = dot(curve, vec4(1.0f, m, m * m, m * m * m));
    float k = amount * (m - q) / (1.0f - m);
    return c - (vec3(1.0f) - c) * k;
}

// A dark spot takes the wide blur, carrying the pixel's fine texture.
vec3 portraitRemoveBlemish(vec3 c, vec3 wide, vec3 narrow, float amount)
{
    float bias = 1.0f / 65535.0f;
    float l0 = portraitLuma(c) + bias;
    float l1 = portraitLuma(wide) + bias;
    float l2 = portraitLuma(narrow) + bias;
    return mix(c, wide * (l0 / l2), l1 >= l0 ? amount : 0.0f);
}

// Red-eye pixels inside the mask become gray.
vec3 portraitRemoveEyeColor(vec3 c, float m, float threshold, float brightness)
{
    float a = (c.g + c.b) * 0.5f;
    float gray = a * brightness;
    // The red against the threshold times the mean of the others, not their quotient against the threshold (a GPU
    // divides within a few units of the last place), with the margin of a tie.
    bool red = a > 0.0f ? c.r > threshold * a + kPortraitTie : c.r > threshold + kPortraitTie;
    return mix(c, vec3(gray), red ? m : 0.0f);
}

// Channels far from the median move toward it; only the luminance of the result is kept.
vec3 portraitSmoothSkin(vec3 c, vec3 median, float amount, float threshold)
{
    vec3 d = abs(c - median);
    vec3 r = mix(c, median, step(vec3(threshold), d) * amount);
    float cb = -0.168736f * c.r - 0.331264f * c.g + 0.5f * c.b;
    float cr = 0.5f * c.r - 0.418688f * c.g - 0.081312f * c.b;
    float y = portraitLuma(r);
    return clamp(vec3(y + 1.402f * cr, y - 0.344136f * cb - 0.714136f * cr, y + 1.772f * cb), 0.0f, 1.0f);
}

// One side of a soft edge: the distance inside it over the feather, plus the bias. Without a feather the edge is hard
// (an infinite slope), and a point on the curve itself takes the bias, where 0 / 0 would have no value.
float portraitEdge(float inside, float feather, float bias)
{
    if (feather == 0.0f)
        return inside > 0.0f ? 1.0f : (inside < 0.0f ? 0.0f : clamp(bias, 0.0f, 1.0f));
    return clamp(inside / feather + bias, 0.0f, 1.0f);
}

// The region between two quadratic curves from p0 to p2 that pass through pUp and pDown halfway, with a soft edge of
// `feather` (its width) placed by `bias`: 0.5 centres it on the curve, 1 puts it just outside.
float portraitMaskBezier(vec2 q, vec2 p0, vec2 pUp, vec2 p2, vec2 pDown, float feather, float bias)
{
    vec2 axis = p2 - p0;
    float len = length(axis);
    if (!(len > 0.0f))
        return 0.0f;
    vec2 u = axis / len;
    vec2 c1 = 2.0f * pUp - (p0 + p2) * 0.5f - p0;
    vec2 c3 = 2.0f * pDown - (p0 + p2) * 0.5f - p0;
    vec2 x = q - p0;
    vec2 fq = vec2(dot(u, x), u.x * x.y - u.y * x.x);
    vec2 f1 = vec2(dot(u, c1), u.x * c1.y - u.y * c1.x);
    vec2 f3 = vec2(dot(u, c3), u.x * c3.y - u.y * c3.x);
    vec2 f2 = vec2(len, 0.0f);
    if (fq.x + feather < 0.0f || fq.x - feather > f2.x)
        return 0.0f;
    // Beyond a corner (inside the feather) a curve whose middle point lies off the middle turns back before reaching
    // q.x: the root is taken of at least 0, so such a pixel meets the curve at its turning point.
    vec2 a1 = f2 - 2.0f * f1;
    float t1 = abs(a1.x) < 0.01f ? fq.x / (2.0f * f1.x) : (sqrt(max(f1.x * f1.x + a1.x * fq.x, 0.0f)) - f1.x) / a1.x;
    float y1 = a1.y * t1 * t1 + 2.0f * f1.y * t1;
    vec2 a3 = f2 - 2.0f * f3;
    float t3 = abs(a3.x) < 0.01f ? fq.x / (2.0f * f3.x) : (sqrt(max(f3.x * f3.x + a3.x * fq.x, 0.0f)) - f3.x) / a3.x;
    float y3 = a3.y * t3 * t3 + 2.0f * f3.y * t3;
    return portraitEdge(fq.y - y1, feather, bias) * portraitEdge(y3 - fq.y, feather, bias);
}

// The face filter's geometry: `face` holds the centre, `axes` the direction along the face (xy) and across it (zw),
// `scales` 1 / face width, the slimming, the fill light and 1 / (0.2 × face width); each eye is a centre and a size.
vec2 portraitEyeForward(vec2 p, vec2 c, float size, float eyeScale)
{
    if (!(size != 0.0f))
        return p;
    float s = 1.0f + size;
    float r = length(p - c) * eyeScale;
    float f = r >= 1.0f ? 1.0f : (r <= 0.5f ? 2.0f - s : s - (s - 1.0f) / r);
    return c + (p - c) * f;
}

vec2 portraitEyeBackward(vec2 p, vec2 c, float size, float eyeScale)
{
    if (!(size != 0.0f))
        return p;
    float s = 1.0f + size;
    float r = length(p - c) * eyeScale;
    float f = r >= 1.0f ? 1.0f : (r < 1.0f - s * 0.5f ? 1.0f / (2.0f - s) : (s - 1.0f) / (s * r) + 1.0f / s);
    return c + (p - c) * f;
}

// The shared part of slimming: the inner reach a, the strength and the distance r from the axis in face widths.
void portraitSlimFrame(vec2 p, vec2 center, vec2 direction, vec2 normal, float faceScale, float slim, vec2 eyeMid,
                       KX_OUT(float) a, KX_OUT(float) size, KX_OUT(float) r, KX_OUT(float) u, KX_OUT(float) v)
{
    float t = 4.0f * faceScale * dot(direction, p - eyeMid);
    a = clamp(1.0f - t * t, 0.0f, 1.0f) * 0.25f;
    vec2 q = p - center;
    u = dot(normal, q);
    v = dot(direction, q);
    float g = clamp(2.0f - 2.0f * abs(v * faceScale), 0.0f, 1.0f);
    size = 1.0f - g * slim;
    r = abs(u * faceScale);
}

vec2 portraitFaceForward(vec2 p, vec2 center, vec2 direction, vec2 normal, float faceScale, float slim, vec2 eyeMid)
{
    float a;
    float size;
    float r;
    float u;
    float v;
    portraitSlimFrame(p, center, direction, normal, faceScale, slim, eyeMid, a, size, r, u, v);
    float factor = 1.0f;
    float b = 0.5f;
    if (r > a && r < 1.0f) {
        if (r <= b)
            factor = ((2.0f * b - a - b * size) + a * b * (size - 1.0f) / r) / (b - a);
        else
            factor = ((1.0f - 2.0f * b + b * size) + b * (1.0f - size) / r) / (1.0f - b);
    }
    return center + normal * u * factor + direction * v;
}

vec2 portraitFaceBackward(vec2 p, vec2 center, vec2 direction, vec2 normal, float faceScale, float slim, vec2 eyeMid)
{
    float a;
    float size;
    float r;
    float u;
    float v;
    portraitSlimFrame(p, center, direction, normal, faceScale, slim, eyeMid, a, size, r, u, v);
    float factor = 1.0f;
    float h = (2.0f - size) * 0.5f;
    if (r > a && r < 1.0f) {
        if (r <= h)
            factor = ((a * 0.5f) * (1.0f - size) / r + (0.5f - a)) / (h - a);
        else
            factor = ((size - 1.0f) * 0.5f / r + 0.5f) / (1.0f - h);
    }
    return center + normal * u * factor + direction * v;
}

// The fill light's weight: 1 inside an ellipse around the face centre, 0 beyond twice its size.
float portraitFaceValue(vec2 p, vec2 center, vec2 direction, vec2 normal, float faceScale)
{
    vec2 q = p - center;
    float w = length(vec2(1.95f * dot(normal, q), 1.3f * dot(direction, q))) * faceScale;
    return 1.0f - smoothstep(0.5f, 1.0f, w);
}

// The eye filter's weights of one eye at p: its region (v), the iris' share of it (1 − d), and the glow.
void portraitEyeWeights(vec2 p, vec2 c, vec2 l, vec2 r, vec2 t, vec2 b, vec2 horizontal, vec2 vertical, float feather,
                        float irisInner, float irisOuter, float smoothness, KX_OUT(float) region, KX_OUT(float) d,
                        KX_OUT(float) glow)
{
    region = portraitMaskBezier(p, l, t, r, b, feather, 0.5f);
    d = smoothstep(irisInner, irisOuter, length(p - c));
    vec2 q = p - (l + r) * 0.5f;
    float len = length(vec2(dot(q, horizontal), dot(q, vertical)));
    glow = smoothstep(0.0f, 1.0f, 1.0f - pow(len, smoothness));
}

// The dark-circle lightening below one eye, in units of the corner distance.
float portraitDarkCircle(vec2 p, vec2 center, vec2 direction, vec2 normal, float amount)
{
    vec2 r = p - center;
    float u = dot(r, direction);
    float v = dot(r, normal);
    return max(0.0f, 1.0f - (u * u + v * v)) * sqrt(max(0.0f, v)) * amount;
}

// How close a colour is to the skin colour (in hue, saturation and brightness), with the tolerance (t, √t, t^¼, 2t^¼).
float portraitSkinWeight(vec3 c, vec3 skinHSB, vec4 tolerance)
{
    vec3 hsb = RGB2HSB(c);
    float dh = 6.0f * abs(hsb.x - skinHSB.x);
    dh = min(dh, 6.0f - dh);
    float ds = abs(hsb.y - skinHSB.y);
    float db = hsb.z - skinHSB.z;
    return max(0.0f, 1.0f - dh * tolerance.z) * max(0.0f, 1.0f - ds * tolerance.w)
         * max(0.0f, 1.0f - db * db * tolerance.y);
}
