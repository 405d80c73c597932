// The colour and tone functions that kernels share. Platform/Effects/KXColorMath.h is their twin for the CPU paths:
// change both together.

float maxChannel(vec3 rgb)
{
    return max(max(rgb.r, rgb.g), rgb.b);
}

float minChannel(vec3 rgb)
{
    return min(min(rgb.r, rgb.g), rgb.b);
}

// Not clamped.
float smootherstep(float x)
{
    return ((6.0 * x - 15.0) * x + 10.0) * x * x * x;
}

// Multiplies dark values by `exposure` and rolls off towards white. Within a stop either way, white stays white.
float Exposure(float x, float exposure)
{
    float shoulder = min(min(1.0, 0.875 + 0.25 * exposure), 0.875 + 0.25 / exposure);
    return clamp(exposure * x / (1.0 + (exposure - 1.0) * shoulder * x), 0.0, 1.0);
}

// Sends the largest and the smallest channel through the curve, and keeps the hue.
vec3 Exposure(vec3 rgb, float exposure)
{
    float high = maxChannel(rgb);
    float low = minChannel(rgb);
    float newHigh = Exposure(high, exposure);
    if (!(high > low))
        return vec3(newHigh);

    // Dark colours keep their chroma, so that their noise isn't amplified.
    float lightness = min(1.0, smootherstep(5.0 * (high + low)));
    float newLow = mix(newHigh - (high - low), Exposure(low, exposure), lightness);
    return newLow + (rgb - low) * ((newHigh - newLow) / (high - low));
}
