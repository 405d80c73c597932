#version 450
// Sharpens the luma of YCbCr with a high-pass above a threshold, holds the overshoot near the range of the three by
// three block, pales the chroma on strong edges to the palest around, and gives RGB.

layout(binding = 1) uniform UBOFrag {
    float Sharpness;
    float Threshold;
    int LowLevelDefringe;
    int MajorProcessVersion;
    float SharpnessLimiter;
    vec2 uPixelStep;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

vec3 at(int dx, int dy)
{
    return texture(InputTexture, textureCoord + uPixelStep * vec2(dx, dy)).rgb;
}

vec2 paler(vec2 first, vec2 second)
{
    return vec2(abs(second.x) < abs(first.x) ? second.x : first.x, abs(second.y) < abs(first.y) ? second.y : first.y);
}

float limitSharpened(float original, float low, float high, float sum, float sharpened, float limiter)
{
    float allowance = max(1.0 - 3.0 * limiter, 0.0);
    float bound = clamp(sharpened, low, high);
    float overshoot = (sharpened - bound) * (sharpened - bound);
    float kept = overshoot / max(overshoot + 0.05 * allowance, 1e-20) * 1.05 * allowance;
    float held = mix(bound, sharpened, kept);
    float mean = sum / 9.0;
    float softened = mix(held, mean, min(1.0, (sum - held) * 8.0) * clamp((mean - 0.5) / 0.5, 0.0, 1.0));
    return held < original ? softened : held;
}

void main()
{
    vec3 c = at(0, 0);
    vec3 n = at(0, -1), s = at(0, 1), w = at(-1, 0), e = at(1, 0);
    vec3 nw = at(-1, -1), ne = at(1, -1), sw = at(-1, 1), se = at(1, 1);
    float sides = n.x + w.x + e.x + s.x;
    float corners = nw.x + ne.x + sw.x + se.x;
    float low = min(min(min(c.x, min(n.x, s.x)), min(min(w.x, e.x), min(nw.x, ne.x))), min(sw.x, se.x));
    float high = max(max(max(c.x, max(n.x, s.x)), max(max(w.x, e.x), max(nw.x, ne.x))), max(sw.x, se.x));

    float k = Threshold * 0.005;
    float detail = (12.0 * c.x + sides - 4.0 * corners) * 0.125 * 0.35 * Sharpness;
    float gated = detail * detail * detail / max(k + detail * detail, 1e-20) * (k + 1.0);
    float y = max(c.x + (abs(detail) > 0.0001 ? gated : 0.0), 0.0);
    if (LowLevelDefringe == 1 && MajorProcessVersion >= 2)
        y = limitSharpened(c.x, low, high, c.x + sides + corners, y, SharpnessLimiter);

    vec2 chroma = c.yz;
    if (LowLevelDefringe == 1) {
        vec2 sidesChroma = paler(paler(n.yz, w.yz), paler(e.yz, s.yz));
        vec2 cornersChroma = paler(paler(sw.yz, ne.yz), paler(nw.yz, se.yz));
        chroma = mix(c.yz, paler(paler(c.yz, sidesChroma), cornersChroma), min(1.0, 3.0 * (high - low)));
    }
    vec3 rgb = vec3(y + 1.402 * chroma.y, y - 0.34414 * chroma.x - 0.71414 * chroma.y, y + 1.772 * chroma.x);
    outPixel = vec4(max(rgb, 0.0), 1.0);
}
