// The sky replacement's per-pixel steps, shared by its eight kernels. The CPU path composes the same steps from the
// effects library's operations. The blend modes are numbered as kKXEffectsSkyBlend... in KXEffectsSky.h.

vec3 skyTempAndTint(vec3 rgb, float temp, float tint)
{
    float t = temp * 0.25f;
    float g = tint * 0.25f;
    vec3 a = vec3(0.5f, 0.5f, 0.5f) - vec3(0.32352942f, 0.25686276f, 0.009803922f) * max(0.0f, t)
           - vec3(0.21372549f, 0.20196079f, 0.48431373f) * max(0.0f, -t);
    vec3 b = vec3(0.5f, 0.5f, 0.5f) - vec3(0.11176471f, 0.005882353f, 0.31960785f) * max(0.0f, g)
           - vec3(0.056862745f, 0.2529412f, 0.009803922f) * max(0.0f, -g);
    vec3 k = vec3(1.0f, 1.0f, 1.0f) - 2.0f * a * b;
    return k * rgb / ((vec3(1.0f, 1.0f, 1.0f) - k) + (2.0f * k - vec3(1.0f, 1.0f, 1.0f)) * rgb);
}

// Keeps a colour whose largest channel is at most 1 at 0, and never pushes the largest channel past 1.
vec3 skyBrightness(vec3 rgb, float brightness)
{
    float mx = max(rgb.r, max(rgb.g, rgb.b));
    if (!(mx > 0.0f))
        return rgb;
    float b2 = 2.0f * brightness;
    float s = b2 > 0.0f ? 1.0f / (1.0f + b2) : 1.0f - b2;
    float y = mx / (s + (1.0f - s) * mx);
    return rgb * min(y / mx, 1.0f / mx);
}

vec3 skyHaze(vec3 rgb, float haze)
{
    return mix(rgb, vec3(1.0f, 1.0f, 1.0f), haze);
}

// Never pushes the smallest channel below 0.
vec3 skySaturation(vec3 rgb, float saturation)
{
    float mn = min(rgb.r, min(rgb.g, rgb.b));
    float mx = max(rgb.r, max(rgb.g, rgb.b));
    if (!(mx > mn))
        return rgb;
    float r = min(1.0f + saturation, mx / (mx - mn));
    return vec3(mx - mx * r, mx - mx * r, mx - mx * r) + rgb * r;
}

vec3 skyAdjust(vec3 rgb, vec3 hsb)
{
    vec3 c = skyTempAndTint(rgb, hsb.x, 0.0f);
    c = skyBrightness(c, hsb.z);
    c = skyHaze(c, max(0.0f, hsb.y));
    return skySaturation(c, max(0.0f, -hsb.y));
}

float skyOverlayChannel(float b, float l)
{
    return b < 0.5f ? 2.0f * b * l : 2.0f * (b + l - b * l) - 1.0f;
}

float skyBlendChannel(int mode, float b, float l)
{
    if (mode == 1)
        return l * b;
    if (mode == 2)
        return 1.0f - (1.0f - b) * (1.0f - l);
    if (mode == 3)
        return b * (b + 2.0f * l * (1.0f - b));
    if (mode == 4)
        return l > b ? l : b;
    if (mode == 5)
        return l > b ? b : l;
    if (mode == 6)
        return skyOverlayChannel(b, l);
    if (mode == 7)
        return skyOverlayChannel(l, b);
    return l;
}

// The texture's alpha at its edges: it fades in over `featherHeight` of its height at the top and the bottom (the top
// cut hard when `topOnly` is 1), and is cut off left and right. (x, y) runs from 0 to 1 across the texture.
float skyFeather(vec2 skyCoord, float featherHeight, float topOnly)
{
    float top = mix(smoothstep(0.0f, featherHeight, skyCoord.y), step(0.0f, skyCoord.y), topOnly);
    return top * smoothstep(0.0f, featherHeight, 1.0f - skyCoord.y) * step(0.0f, skyCoord.x) * step(skyCoord.x, 1.0f);
}

// Lights the photo towards the lighting colour: multiply at mode 0, screen at mode 1. `fade` is 1 at and above the
// horizon line and 0 far enough below it; `sky` is the sky mask.
vec3 skyLight(vec3 pix, vec3 color, float mode, float amount, float edges, float edgesStrength, float sky, float fade)
{
    vec3 lit = mix(color * pix, color + pix - color * pix, mode);
    float w = max(amount, min(1.0f, edgesStrength * sky) * edges) * fade;
    return mix(pix, lit, w);
}

// The texture over the photo with an opacity, in a blend mode.
vec4 skyComposite(int mode, vec4 tex, float opacity, vec4 pix)
{
    vec3 d = vec3(skyBlendChannel(mode, pix.r, tex.r), skyBlendChannel(mode, pix.g, tex.g),
                  skyBlendChannel(mode, pix.b, tex.b));
    float u = tex.a * opacity;
    float v = pix.a;
    float t = u + v - u * v;
    if (!(t > 0.0f))
        return vec4(pix.r, pix.g, pix.b, t);
    vec3 c = (vec3(tex) * (u * (1.0f - v)) + d * (u * v) + vec3(pix) * ((1.0f - u) * v)) / t;
    return vec4(c.r, c.g, c.b, t);
}

// One pixel: the placed texture `tex` (with `skyCoord` its place across the texture) over the photo `pix` at height
// `y`, with the sky mask `sky` and the reflection mask `mask`.
vec4 skyPixel(int mode, vec4 pix, vec4 tex, vec2 skyCoord, float sky, float mask, float y, float opacity, vec3 hsb,
              float featherHeight, float topOnly, float horizon, float distance, vec3 lightColor, float lightMode,
              float lightAmount, float lightEdges, float edgesStrength)
{
    float a = tex.a * skyFeather(skyCoord, featherHeight, topOnly);
    vec3 c = skyAdjust(vec3(tex), hsb);
    float fade = clamp(1.0f - (y - horizon) / distance, 0.0f, 1.0f);
    vec3 p = skyLight(vec3(pix), lightColor, lightMode, lightAmount, lightEdges, edgesStrength, sky, fade);
    return skyComposite(mode, vec4(c.r, c.g, c.b, a), opacity * mask, vec4(p.r, p.g, p.b, pix.a));
}
