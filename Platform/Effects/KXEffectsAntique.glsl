// The brightness curve of the film looks and the passes built on it, written once for their kernels and CPU paths
// (see KXEffectsBlendModes.glsl for what GLSL and C++ over glm share). Needs KXEffectsCrossProcess.glsl for the
// saturation step.

// Keeps 0 and 1, and bends the values between up for a positive v and down for a negative one.
float antiqueBrightness4(float x, float v)
{
    float b = 2.0f * v;
    float a = b > 0.0f ? 1.0f / (1.0f + b) : 1.0f - b;
    return x / (a + (1.0f - a) * x);
}

// The bleach bypass pass's midtone contrast of one channel: keeps 0, 0.5 and 1, with slope 1 + c (or 1 / (1 - c)) at
// the middle and 1 at the ends.
float bleachContrast(float x, float c)
{
    float k = c >= 0.0f ? 1.0f + c : 1.0f / (1.0f - c);
    float a = 4.0f * (k - 1.0f);
    float b = 2.0f * (1.0f - k);
    float y = x < 0.5f ? x : 1.0f - x;
    float v = y * (a * y * y + b * y + 1.0f);
    return x < 0.5f ? v : 1.0f - v;
}

vec3 bleachBypassPass(vec3 c, float contrast, float brightness, float saturation)
{
    c = vec3(bleachContrast(c.r, contrast), bleachContrast(c.g, contrast), bleachContrast(c.b, contrast));
    float mx = max(c.r, max(c.g, c.b));
    if (mx > 0.0f) {
        float y = antiqueBrightness4(mx, brightness);
        c = c * min(y / mx, 1.0f / mx);
    }
    return lookSaturation(c, saturation);
}

// The sunshine pass: a fade that lifts the blacks, a warmth that bends each channel by its own amount, and saturation.
// The warmth curve with no tint: 0 leaves the colour as it is, positive warms and negative cools.
vec3 warmthCurve(vec3 c, float warmth)
{
    float t = warmth * 0.25f;
    vec3 a = vec3(0.5f, 0.5f, 0.5f) - vec3(82.5f, 65.5f, 2.5f) / 255.0f * max(0.0f, t) -
             vec3(54.5f, 51.5f, 123.5f) / 255.0f * max(0.0f, -t);
    vec3 m = vec3(1.0f, 1.0f, 1.0f) - a;
    return m * c / ((vec3(1.0f, 1.0f, 1.0f) - m) + (2.0f * m - vec3(1.0f, 1.0f, 1.0f)) * c);
}

// `slope` is 1 / (1 + fade), which keeps white at 1.
vec3 sunshinePass(vec3 c, float warmth, float saturation, float fade, float slope)
{
    c = clamp((c + vec3(fade, fade, fade)) * slope, 0.0f, 1.0f);
    return lookSaturation(warmthCurve(c, warmth), saturation);
}

// Depth lighting of one colour at depth d (1 near, 0 far), the depth already bent by its exponent.
vec4 depthLightingPixel(vec4 p, float d, bool visualize, float nearBrightness, float farBrightness, float nearTemp,
                        float farTemp)
{
    if (visualize)
        return vec4(d, d, d, 1.0f);
    float temp = nearTemp * d + farTemp * (1.0f - d);
    float brightness = nearBrightness * d + farBrightness * (1.0f - d);
    vec3 c = vec3(p);
    float m = max(c.r, max(c.g, c.b));
    if (m > 0.0f)
        c = c * min(antiqueBrightness4(m, brightness) / m, 1.0f / m);
    // The colour as it is, values above 1 too.
    return vec4(warmthCurve(c, temp), p.a);
}
