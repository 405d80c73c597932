// The colour and tone curves that the kernels of tone and colour filters share, so that a parameter means the same in
// every filter that has it. Platform/Effects/KXEffectsColorMath.h is their twin for the CPU paths: change both
// together. Nothing here clamps its input.

#include "Platform/Effects/KXEffectsLumaChromaHue.glsl"

// An S-curve about (0.5, 0.5) with slope 1 at both ends and slope k at the middle.
float MidtoneContrast(float x, float contrast)
{
    float k = contrast >= 0.0 ? 1.0 + contrast : 1.0 / (1.0 - contrast);
    float a = 4.0 * (k - 1.0);
    float b = 2.0 * (1.0 - k);
    float s = step(0.5, x);
    float y = x + s * (1.0 - 2.0 * x);
    float v = y * (a * y * y + b * y + 1.0);
    return v + s * (1.0 - 2.0 * v);
}

vec3 MidtoneContrast(vec3 x, float contrast)
{
    return vec3(MidtoneContrast(x.r, contrast), MidtoneContrast(x.g, contrast), MidtoneContrast(x.b, contrast));
}

// Keeps the largest channel, and never pushes the smallest below 0.
vec3 Saturation(vec3 rgb, float saturation)
{
    float mn = min(min(rgb.r, rgb.g), rgb.b);
    float mx = max(max(rgb.r, rgb.g), rgb.b);
    if (!(mx > mn))
        return rgb;
    float f = min(1.0 + saturation, mx / (mx - mn));
    return (mx - mx * f) + rgb * f;
}

// Changes weak colours most, and keeps the channel sum without letting the largest channel pass 1.
vec3 Vibrance(vec3 rgb, float vibrance)
{
    const float kTiny = 2.32830644e-10;
    float mn = min(rgb.r, min(rgb.g, rgb.b));
    float mx = max(rgb.r, max(rgb.g, rgb.b));
    float sum0 = rgb.r + rgb.g + rgb.b;
    float s0 = (mx - mn) / max(mx, kTiny);
    float f = (1.0 + vibrance) - vibrance * s0;
    vec3 c = rgb * f + mx * (1.0 - f);
    float sum1 = c.r + c.g + c.b;
    float mx1 = max(c.r, max(c.g, c.b));
    return c * min(sum0 / max(sum1, kTiny), 1.0 / max(mx1, kTiny));
}

// A per-channel bend that keeps 0 and 1; temperature and tint each pull it through a colour of their own.
vec3 TempAndTint(vec3 rgb, float temp, float tint)
{
    const vec3 kWarm = vec3(0.323529422, 0.25686276, 0.00980392192);
    const vec3 kCool = vec3(0.213725492, 0.201960787, 0.484313726);
    const vec3 kMagenta = vec3(0.111764707, 0.00588235306, 0.319607854);
    const vec3 kGreen = vec3(0.0568627454, 0.252941191, 0.00980392192);
    float t = 0.25 * temp;
    float u = 0.25 * tint;
    vec3 a = 0.5 - kWarm * max(0.0, t) - kCool * max(0.0, -t);
    vec3 b = 0.5 - kMagenta * max(0.0, u) - kGreen * max(0.0, -u);
    vec3 m = 1.0 - 2.0 * a * b;
    return m * rgb / ((1.0 - m) + (2.0 * m - 1.0) * rgb);
}

float Brightness4(float x, float brightness)
{
    float b = 2.0 * brightness;
    float a = b > 0.0 ? 1.0 / (1.0 + b) : 1.0 - b;
    return x / (a + (1.0 - a) * x);
}

vec3 Brightness4(vec3 x, float brightness)
{
    float b = 2.0 * brightness;
    float a = b > 0.0 ? 1.0 / (1.0 + b) : 1.0 - b;
    return x / (a + (1.0 - a) * x);
}

// A parabola that darkens, and its inverse that brightens.
float Brightness(float x, float brightness)
{
    float b = 1.0 / (1.0 + abs(brightness));
    float a = 1.0 - b;
    if (brightness <= 0.0)
        return a * x * x + b * x;
    return (sqrt(b * b + 4.0 * a * x) - b) / (2.0 * a);
}

// Scales the colour so that its largest channel follows Brightness4, keeping the channels' ratios.
vec3 Brightness(vec3 rgb, float brightness)
{
    float mx = max(rgb.r, max(rgb.g, rgb.b));
    if (!(mx > 0.0))
        return rgb;
    float inv = 1.0 / mx;
    float f = Brightness4(mx, brightness) * inv;
    return rgb * min(f, inv);
}

// The base's luma (weights 0.299, 0.587, 0.114) with the layer's chroma and hue, as effects blend a colour.
vec3 ColorBlend601(vec3 base, vec3 layer)
{
    float luma = dot(vec3(0.299, 0.587, 0.114), base);
    float chroma = max(max(layer.r, layer.g), layer.b) - min(min(layer.r, layer.g), layer.b);
    return LumaChromaHuetoRGB(vec3(luma, chroma, RGB2HSB(layer).x));
}

// An S-curve of parabolas about (0.5, 0.5): positive contrast darkens below the middle and brightens above it.
vec3 Contrast(vec3 x, float contrast)
{
    vec3 s = step(vec3(0.5), x);
    vec3 folded = mix(x, 1.0 - x, s);
    float a = 2.0 * abs(contrast);
    float b = 1.0 - abs(contrast);
    vec3 y = contrast >= 0.0 ? a * folded * folded + b * folded : (sqrt(b * b + 4.0 * a * folded) - b) / (2.0 * a);
    return mix(y, 1.0 - y, s);
}

// Full-range luma and chroma, without an offset on the chroma.
vec3 RGBtoYCbCr(vec3 rgb)
{
    return vec3(0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b, -0.168736 * rgb.r - 0.331264 * rgb.g + 0.5 * rgb.b,
                0.5 * rgb.r - 0.418688 * rgb.g - 0.081312 * rgb.b);
}

vec3 YCbCrtoRGB(vec3 ycc)
{
    return vec3(ycc.x + 1.402 * ycc.z, ycc.x - 0.344136 * ycc.y - 0.714136 * ycc.z, ycc.x + 1.772 * ycc.y);
}

// GLSL leaves smoothstep undefined when the edges meet; here a step at the edge takes over, as on the CPU.
float SafeSmoothstep(float edge0, float edge1, float x)
{
    if (!(edge1 > edge0))
        return x > edge0 ? 1.0 : 0.0;
    float t = clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// GLSL leaves pow undefined below 0, and at 0 for an exponent of 0 or less: those give 0, or 1 for an exponent of 0.
float SafePow(float x, float y)
{
    if (y == 0.0)
        return 1.0;
    return x > 0.0 ? pow(x, y) : 0.0;
}
