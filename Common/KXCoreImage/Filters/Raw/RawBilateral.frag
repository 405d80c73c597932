#version 450
// Smooths the luminance map while keeping its edges: a sample counts less the further its gamma-encoded value lies
// from the pixel's. The old filter works along one axis per pass, on every third pixel; the new one passes the
// horizontal pass through and samples a disc of points in the vertical pass.

layout(binding = 1) uniform UBOFrag {
    int Vertical;
    float Threshold;
    vec2 uPixelStep;
    float Min;
    float Max;
    int range;
    int Samples;
    int OldVersion;
    vec2 uTextureOrigin;
    vec2 uTextureSize;
    vec2 uMapSize;
    vec4 uPoints[48]; // The table of points: dx and dy in pixels, and the weight.
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

const float kLog2Of128 = 7.0;

ivec2 gPixel;
ivec2 gOrigin;

float encoded(float v)
{
    return pow(max(v, 0.0), 0.45454547);
}

float weightOf(float v, float center)
{
    float d = encoded(v) - encoded(center);
    return exp2(-kLog2Of128 * Threshold * d * d);
}

void main()
{
    gPixel = ivec2(floor(textureCoord * uTextureSize + uTextureOrigin));
    gOrigin = ivec2(round(uTextureOrigin));
    ivec2 last = ivec2(uMapSize) - 1;
    float c = texelFetch(InputTexture, gPixel - gOrigin, 0).r;
    float sum = c;
    float count = 1.0;
    if (OldVersion == 1) {
        int halfRange = range / 2;
        float scale = 1.0 / float(halfRange);
        for (int i = 0; i < range; ++i) {
            int k = i - halfRange;
            ivec2 p = gPixel + (Vertical == 1 ? ivec2(0, 3 * k) : ivec2(3 * k, 0));
            // Points beyond the map are left out.
            if (any(lessThan(p, ivec2(0))) || any(greaterThan(p, last)))
                continue;
            float v = texelFetch(InputTexture, p - gOrigin, 0).r;
            float g = float(k) * scale;
            float n = weightOf(v, c) * exp2(-kLog2Of128 * g * g);
            sum += n * v;
            count += n;
        }
    } else if (Vertical == 1) {
        for (int i = 0; i < min(Samples, 48); ++i) {
            vec3 point = uPoints[i].xyz;
            // The map's edge repeats.
            ivec2 p = clamp(gPixel + ivec2(round(point.xy)), ivec2(0), last);
            float v = texelFetch(InputTexture, p - gOrigin, 0).r;
            float n = weightOf(v, c) * point.z;
            sum += n * v;
            count += n;
        }
    }
    outPixel = vec4(sum / count, 0.0, 0.0, 1.0);
}
