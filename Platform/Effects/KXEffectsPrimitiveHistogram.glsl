// How the histogram picture colours a pixel, written once for its kernel and its CPU twin, which includes it as C++
// over glm (see KXEffectsBlendModes.glsl). All vectors hold red, green, blue and luma.
//
// h, hL and hR are the curves' heights at the pixel's column and one pixel to the left and right, as fractions of the
// picture's height; f is the pixel's height, and pt the height of a pixel. `shown` is 1 for each colour shown.

vec4 histogramColor(vec4 h, vec4 hL, vec4 hR, float f, float pt, vec3 shown, bool filterStyle, float lineWidth,
                    vec4 channelColors[8], vec4 lineColors[3])
{
    // The signed distance in pixels from the curve, positive below it, kept within the heights around it.
    vec4 slope = (hR - hL) * 0.5f / pt;
    vec4 d = (h - vec4(f)) / (vec4(pt) * sqrt(vec4(1.0f) + slope * slope));
    d = clamp(d, (min(h, min(hL, hR)) - vec4(f)) / pt, (max(h, max(hL, hR)) - vec4(f)) / pt);
    vec4 c = clamp(d + vec4(0.5f), vec4(0.0f), vec4(1.0f));

    if (filterStyle) {
        if (shown.x * shown.y * shown.z > 0.0f)
            return vec4(1.0f, 1.0f, 1.0f, c.w);
        return vec4(1.0f, 1.0f, 1.0f, 0.4f * max(c.x * shown.x, max(c.y * shown.y, c.z * shown.z)));
    }

    // Each combination of covering curves has a colour of its own.
    vec3 k = vec3(c.x, c.y, c.z) * shown;
    vec4 fill = vec4(0.0f);
    for (int mask = 1; mask < 8; ++mask) {
        float weight = 1.0f;
        for (int channel = 0; channel < 3; ++channel)
            weight *= ((mask >> channel) & 1) != 0 ? k[channel] : 1.0f - k[channel];
        vec4 color = channelColors[mask];
        fill += vec4(vec3(color) * color.w, color.w) * weight;
    }

    float halfWidth = 0.5f * lineWidth;
    vec4 line = vec4(0.0f);
    float largest = 0.0f;
    float sum = 0.0f;
    for (int channel = 0; channel < 3; ++channel) {
        float coverage = clamp(min(d[channel] + 0.5f, halfWidth) - max(d[channel] - 0.5f, -halfWidth), 0.0f, 1.0f)
                       * clamp(h[channel] / pt, 0.0f, 1.0f) * shown[channel];
        vec4 color = lineColors[channel];
        line += vec4(vec3(color) * color.w, color.w) * coverage;
        largest = max(largest, coverage);
        sum += coverage;
    }
    line *= largest / max(sum, 0.000001f);

    vec4 result = line + fill * (1.0f - line.w);
    return vec4(vec3(result) / max(result.w, 0.000001f), result.w);
}
