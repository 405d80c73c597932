// The vignette's shape and its blend, written once for the kernels and the CPU path: the kernels include this file as
// GLSL, and KXEffectsVignette.cpp includes it as C++ over glm (see KXEffectsBlendModes.glsl for what both share).

// An out parameter: in GLSL `out T`, in C++ a reference.
#ifndef KX_OUT
#define KX_OUT(T) out T
#endif

// The shape's constants, the same for every pixel: the radii's inverse, a flat core on each axis, the feather constant.
void vignetteShape(vec2 imageSize, float midpoint, float feather, float roundness, KX_OUT(vec2) sizeInv,
                   KX_OUT(vec2) innerSize, KX_OUT(float) featherConstant)
{
    vec2 halfSize = imageSize * 0.5f;
    vec2 vigSize = halfSize * (midpoint + 0.5f);
    if (roundness >= 0.0f) {
        float s = sqrt((vigSize.x * vigSize.x + vigSize.y * vigSize.y) * 0.5f);
        vigSize = mix(vigSize, vec2(s, s), roundness);
        innerSize = vec2(0.0f, 0.0f);
    } else {
        float minBorder = min(halfSize.x - vigSize.x, halfSize.y - vigSize.y);
        vigSize = mix(vigSize, halfSize - vec2(minBorder, minBorder), -roundness);
        float q = max(vigSize.x, vigSize.y) * (1.0f + roundness);
        innerSize = max(vec2(0.0f, 0.0f), vigSize - vec2(q, q));
        vigSize = max(vec2(1.0f, 1.0f), vigSize - innerSize);
    }
    sizeInv = vec2(1.0f / vigSize.x, 1.0f / vigSize.y);
    float minFeather = 1.0f / min(vigSize.x, vigSize.y);
    featherConstant = 0.5f / max(feather, minFeather);
}

float vignetteProfile(float x)
{
    return x * x * x * (x * (6.0f * x - 15.0f) + 10.0f);
}

// How strongly the vignette covers a pixel at `offset` from its centre, with `strength` its tint's alpha.
float vignetteAmount(vec2 offset, float strength, float featherConstant, vec2 sizeInv, vec2 innerSize)
{
    vec2 vigCoord = max(abs(offset) - innerSize, vec2(0.0f, 0.0f)) * sizeInv;
    float r = length(vigCoord);
    float v = (r - 1.0f) * featherConstant + 0.5f;
    return clamp(vignetteProfile(v), 0.0f, 1.0f) * strength;
}

// The pixel's colour under a vignette of amount `vig` (mode 1 normal, 2 overlay, 3 soft light).
vec4 vignetteBlend(vec4 pixel, float vig, vec4 tint, int mode, float highlights)
{
    vec3 hilites = clamp(vec3(1.0f, 1.0f, 1.0f) - (vec3(pixel) - vec3(0.7f, 0.7f, 0.7f)) * 3.3333333f, 0.0f, 1.0f);
    vec3 vignette = mix(vec3(vig, vig, vig), hilites * vig, highlights);
    vec3 a = vec3(tint);
    vec3 b = vec3(pixel);
    vec3 target = a;
    if (mode == 2)
        target = 2.0f * a * b + step(vec3(0.5f, 0.5f, 0.5f), b) * (2.0f * (a + b) - 4.0f * a * b - 1.0f);
    else if (mode == 3)
        target = b * (b + 2.0f * a * (1.0f - b));
    return vec4(mix(b, target, vignette), pixel.a);
}

// The pixel's colour under the vignette: `offset` from the vignette's centre, `tint` its colour and strength.
vec4 vignettePixel(vec4 pixel, vec2 offset, vec4 tint, float featherConstant, vec2 sizeInv, vec2 innerSize, int mode,
                   float highlights)
{
    if (mode <= 0)
        return pixel;
    return vignetteBlend(pixel, vignetteAmount(offset, tint.a, featherConstant, sizeInv, innerSize), tint, mode,
                         highlights);
}
