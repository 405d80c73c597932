// The saturation, brightness and contrast steps of the cross-process and vintage looks, written once for the kernels
// and the CPU path (see KXEffectsBlendModes.glsl for what GLSL and C++ over glm share).

vec3 lookSaturation(vec3 c, float saturation)
{
    float mn = min(c.r, min(c.g, c.b));
    float mx = max(c.r, max(c.g, c.b));
    if (mx <= mn)
        return c;
    float k = min(1.0f + saturation, mx / (mx - mn));
    return vec3(mx - mx * k, mx - mx * k, mx - mx * k) + c * k;
}

// Keeps 0 and 1, and bends the middle up for a positive amount and down for a negative one.
vec3 lookBrightness(vec3 c, float b)
{
    float t = 2.0f * b;
    float a = t > 0.0f ? 1.0f / (1.0f + t) : 1.0f - t;
    return c / (vec3(a, a, a) + c * (1.0f - a));
}

// Keeps 0, 0.5 and 1; a positive amount steepens the middle and a negative one flattens it.
float lookContrastChannel(float x, float c)
{
    bool upper = x >= 0.5f;
    float folded = upper ? 1.0f - x : x;
    float a = 2.0f * abs(c);
    float b = 1.0f - abs(c);
    float y = folded;
    if (c > 0.0f)
        y = a * folded * folded + b * folded;
    else if (c < 0.0f)
        y = (sqrt(b * b + 4.0f * a * max(folded, 0.0f)) - b) / (2.0f * a);
    return upper ? 1.0f - y : y;
}

vec3 lookContrast(vec3 c, float contrast)
{
    return vec3(lookContrastChannel(c.r, contrast), lookContrastChannel(c.g, contrast),
                lookContrastChannel(c.b, contrast));
}

vec3 crossProcessTone(vec3 c, float saturation, float brightness, float contrast)
{
    c = lookSaturation(c, saturation);
    if (contrast > 0.0f)
        return lookContrast(lookBrightness(c, brightness), contrast);
    return lookBrightness(lookContrast(c, contrast), brightness);
}
