// What the effects that lay a texture over the photo share, written once for their kernels and their CPU paths (see
// KXEffectsBlendModes.glsl for what GLSL and C++ over glm share).

// Shifts the hue, scales the saturation and bends the value of a colour; (0, 0, 0) gives it back.
vec3 textureHueSaturationBrightness(vec3 c, vec3 hsb)
{
    vec4 k = vec4(0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f);
    vec4 p = mix(vec4(c.b, c.g, k.w, k.z), vec4(c.g, c.b, k.x, k.y), step(c.b, c.g));
    vec4 q = mix(vec4(p.x, p.y, p.w, c.r), vec4(c.r, p.y, p.z, p.x), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float hue = abs(q.z + (q.w - q.y) / (6.0f * d + 1e-10f));
    float saturation = d / (q.x + 1e-10f);
    float value = q.x;
    hue = fract(hue + hsb.x + 1.0f);
    saturation = min(1.0f, saturation * (1.0f + hsb.y));
    float b2 = 2.0f * hsb.z;
    float a = b2 > 0.0f ? 1.0f / (1.0f + b2) : 1.0f - b2;
    value = value / (a + (1.0f - a) * value);
    vec3 h = abs(fract(vec3(hue + 1.0f, hue + 2.0f / 3.0f, hue + 1.0f / 3.0f)) * 6.0f - vec3(3.0f, 3.0f, 3.0f))
           - vec3(1.0f, 1.0f, 1.0f);
    return value * mix(vec3(1.0f, 1.0f, 1.0f), clamp(h, vec3(0.0f, 0.0f, 0.0f), vec3(1.0f, 1.0f, 1.0f)), saturation);
}

// The texturizer's recolouring of its texture: hue, saturation and brightness, then a tint by a colour, then the
// complement when `invert` is 1.
vec3 texturizeLayer(vec3 c, vec3 hsb, vec3 colorizeColor, float colorizeAmount, float invert)
{
    vec3 shifted = textureHueSaturationBrightness(c, hsb);
    vec3 tinted = mix(shifted, colorizeColor * shifted, colorizeAmount);
    return (vec3(1.0f, 1.0f, 1.0f) - tinted) * invert + tinted * (1.0f - invert);
}
