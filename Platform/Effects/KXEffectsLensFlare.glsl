// The sun spot and the lens flare over one pixel, written once for the kernel and the CPU path (see
// KXEffectsBlendModes.glsl for what GLSL and C++ over glm share). P is the pixel's place as a fraction of the filtered
// image.

#include "Platform/Effects/KXEffectsPi.glsl"

vec3 flareBloom(vec3 c, float amount)
{
    vec3 o = c * amount * 10.0f;
    float k = c.r < 0.3f ? 0.012f : (c.r < 0.5f ? 0.009f : 0.0075f);
    return o * o * k + c;
}

vec3 flareShadowFade(vec3 c, float amount)
{
    float y = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    float cb = -0.168736f * c.r - 0.331264f * c.g + 0.5f * c.b;
    float cr = 0.5f * c.r - 0.418688f * c.g - 0.081312f * c.b;
    float f = amount * 0.5f;
    y = y * (1.0f - f) + f;
    return vec3(y + 1.402f * cr, y - 0.344136f * cb - 0.714136f * cr, y + 1.772f * cb);
}

// Where the distance reaches 1 the divisor would pass through 0; it is kept a little away from it, on its own side.
float flareTerm(vec2 p, float d, float intensity)
{
    float divisor = 1.0f - d;
    divisor = divisor >= 0.0f ? max(divisor, 0.001f) : min(divisor, -0.001f);
    return (intensity * 0.25f) * cos(p.x + p.y) / divisor;
}

vec3 sunSpot(vec3 c, vec2 P, vec2 sun, float lobes, float intensity)
{
    vec2 d = sun - P;
    float l = length(d);
    vec2 direction = l > 0.0f ? d / l : vec2(0.0f, 0.0f);
    float v = flareTerm(direction * lobes * 0.8f, l, intensity);
    for (int i = 0; i < 3; ++i)
        v += flareTerm(d * float(i), l, intensity);
    return c + abs(vec3(1.0f, 0.88f, 0.79f) * v);
}

vec3 lensFlare(vec3 c, vec2 P, vec2 imageSize, vec2 sun, vec2 camera, float size, float intensity, bool rings,
               bool effectOnly)
{
    float scale = 6.0f * (1.0f - size) + 1.0f;
    vec2 aspect = vec2(imageSize.x / imageSize.y, 1.0f);
    vec2 uv = (P - vec2(0.5f, 0.5f)) * aspect * scale;
    vec2 sunOffset = (sun - vec2(0.5f, 0.5f)) * aspect * scale;
    vec2 q = uv - sunOffset;
    vec3 target = vec3(camera.x - 0.5f, camera.y - 0.5f, -1.0f);
    vec3 forward = normalize(target);
    vec3 side = normalize(cross(forward, vec3(0.0f, 1.0f, 0.0f)));
    vec3 up = cross(side, forward);
    vec3 base = effectOnly ? vec3(0.0f, 0.0f, 0.0f) : c;
    float bri = pow(0.75f * (1.0f + intensity * 0.2f), 7.0f) * 0.8f;
    float glare = 1.4f * max(0.0f, dot(normalize(side * q.x + up * q.y + forward), vec3(0.0f, 0.0f, -1.0f)));
    vec3 g = side * q.x + up * q.y - forward;
    vec2 g2 = vec2(g.x, g.y);
    vec2 t = vec2(target.x, target.y);
    float showRings = rings ? 1.0f : 0.0f;
    float ring1 = showRings * max(sin(smoothstep(0.4f, 0.7f, 1.5f * length(t - g2 * 0.5f)) * kPi), 0.0f);
    float spot = max(1.0f - length(t - q * 2.1f), 0.0f);
    float ring2 = showRings * max(sin(smoothstep(-0.05f, 0.4f, length(t + q * 2.5f)) * kPi), 0.0f);
    return base + vec3(1.0f, 0.0f, 0.0f) * bri * pow(glare, 12.5f) * 0.07f +
           vec3(0.0f, 1.0f, 1.0f) * bri * ring1 * ring1 * ring1 * 0.5f +
           vec3(1.0f, 1.0f, 0.0f) * bri * spot * spot * spot * 4.0f +
           vec3(0.5f, 1.0f, 1.0f) * bri * pow(ring2, 33.9f) * 0.7f;
}

vec4 lensFlarePixel(vec4 px, vec2 P, vec2 imageSize, int style, float lobes, vec2 sun, vec2 camera, float size,
                    float intensity, float bloom, float shadowFade, bool rings, bool effectOnly)
{
    vec3 c = vec3(px);
    if (bloom > 0.0f)
        c = flareBloom(c, bloom);
    if (style == 0)
        c = sunSpot(c, P, sun, lobes, intensity);
    else
        c = lensFlare(c, P, imageSize, sun, camera, size, intensity, rings, effectOnly);
    c = flareShadowFade(c, shadowFade);
    return clamp(vec4(c, px.a), 0.0f, 1.0f);
}
