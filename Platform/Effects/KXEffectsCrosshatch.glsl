// The crosshatch of one pixel, written once for the kernel and the CPU path (see KXEffectsBlendModes.glsl for what
// GLSL and C++ over glm share). uv is the pixel's place in the input, 0 to 1.

float crosshatchMod(float x, float y)
{
    return x - y * floor(x / y);
}

// `lum` is the length of the colour as the kernel reads it.
vec4 crosshatch(vec4 p, float lum, vec2 uv, vec4 thresholds, float density, float blackLines)
{
    float halfStride = 0.001f * density;
    float stride = 2.0f * halfStride;
    vec4 line = vec4(0.0f, 0.0f, 0.0f, 1.0f) * blackLines + p * (1.0f - blackLines);
    vec4 result = vec4(1.0f, 1.0f, 1.0f, 1.0f);
    if (lum < thresholds.x && crosshatchMod(uv.x + uv.y, stride) <= 0.001f)
        result = line;
    if (lum < thresholds.y && crosshatchMod(uv.x - uv.y, stride) <= 0.001f)
        result = line;
    if (lum < thresholds.z && crosshatchMod(uv.x + uv.y - halfStride, stride) <= 0.001f)
        result = line;
    if (lum < thresholds.w && crosshatchMod(uv.x - uv.y - halfStride, stride) <= 0.001f)
        result = line;
    return result;
}
