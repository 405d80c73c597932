// How the blending options judge a colour of the image below, written once for the kernels and the CPU paths, which
// include it as C++ over glm (see KXEffectsBlendModes.glsl). Each weight is 1 for a colour that is wholly selected.

// 1 inside the band (x, y, z, w) of a value, rising smoothly from x to y and falling from z to w.
float selectBand(float v, vec4 band)
{
    return smoothstep(band.x, band.y, v) * smoothstep(-band.w, -band.z, -v);
}

// Hue, saturation and brightness, each in 0..1.
vec3 selectHSB(vec3 c)
{
    vec4 K = vec4(0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f);
    vec4 p = mix(vec4(c.b, c.g, K.w, K.z), vec4(c.g, c.b, K.x, K.y), step(c.b, c.g));
    vec4 q = mix(vec4(p.x, p.y, p.w, c.r), vec4(c.r, p.y, p.z, p.x), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0f * d + 1e-10f)), d / (q.x + 1e-10f), q.x);
}

// Falls with the distance from a target's hue, saturation and brightness, by the weights w; w = 0 selects all.
float selectColorWeight(vec3 hsb, vec3 target, vec3 w)
{
    vec3 d = abs(hsb - target);
    float dh = min(d.x, 1.0f - d.x);
    return max(0.0f, 1.0f - dh * w.x) * max(0.0f, 1.0f - d.y * w.y) * max(0.0f, 1.0f - d.z * d.z * w.z);
}

vec3 selectYCbCr(vec3 c)
{
    return vec3(0.299f * c.r + 0.587f * c.g + 0.114f * c.b, -0.168736f * c.r - 0.331264f * c.g + 0.5f * c.b,
                0.5f * c.r - 0.418688f * c.g - 0.081312f * c.b);
}

// 1 at the middle of the skin tones, falling to 0 at the tolerance; an inverse tolerance of 0 selects all.
float selectFleshWeight(vec3 c, vec3 fleshColor, vec3 inverseTolerance)
{
    vec3 f = selectYCbCr(c) - fleshColor;
    return smoothstep(-1.0f, 0.0f, -length(f * inverseTolerance));
}
