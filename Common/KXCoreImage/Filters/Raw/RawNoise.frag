#version 450
// One pass of the range filter that smooths the noise of YCbCr: along columns, then along rows. A neighbour counts
// the less the further its value lies from the pixel's, and the result keeps a share of the pixel: a fifth of its
// luma, and of its chroma the more the brighter it is.
//
// The vertical pass gives the filtered Y, Cb and Cr and, in its fourth channel, the unfiltered Y that the horizontal
// pass keeps its share of. "LumRange" is negative when the luma is left to the luminance-noise stage.

layout(binding = 1) uniform UBOFrag {
    int Vertical;
    vec4 Scaling; // The red, green and blue channel scales, and 0.
    float Noise;
    float ChromaNoise;
    float LumNoise;
    float Range;
    float LumRange;
    vec2 uPixelStep;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

// The centre is counted as a tap of its own and as the sum's start.
const float kCenterWeight = 2.0;
const float kLumaKept = 0.2;
// As the RAW library's noise stage has them.
const float kSmallestThreshold = 0.001;
const float kHorizontalThresholdScale = 0.75;

vec4 at(int d)
{
    vec2 step = Vertical == 1 ? vec2(0.0, uPixelStep.y) : vec2(uPixelStep.x, 0.0);
    return texture(InputTexture, textureCoord + step * float(d));
}

float inverseThreshold(float threshold)
{
    float passScale = Vertical == 1 ? 1.0 : kHorizontalThresholdScale;
    return 1.0 / (max(threshold, kSmallestThreshold) * passScale);
}

// The filtered value of channel `c`, blended with `kept` by `share`.
float rangeFilter(int c, int range, float inverseThreshold, bool lumaWeights, float kept, float share)
{
    float v = at(0)[c];
    float sum = v * kCenterWeight;
    float total = kCenterWeight;
    for (int d = 1; d <= range; ++d) {
        float weight = 1.0;
        if (lumaWeights) {
            float x = 2.0 * float(d) / float(range);
            weight = exp2(-x * x);
        }
        float before = at(-d)[c];
        float after = at(d)[c];
        float beforeShare = max(1.0 - abs(before - v) * inverseThreshold, 0.0);
        float afterShare = max(1.0 - abs(after - v) * inverseThreshold, 0.0);
        sum += (before * beforeShare + after * afterShare) * weight;
        total += (beforeShare + afterShare) * weight;
    }
    return mix(sum / total, kept, share);
}

void main()
{
    vec4 center = at(0);
    // The unfiltered luma: the input's own in the vertical pass, what that pass kept in the horizontal one.
    float original = Vertical == 1 ? center.x : center.w;
    float chroma = 4.0 / 255.0 * Noise * ChromaNoise;
    float y = LumRange >= 0.0 ? rangeFilter(0, int(LumRange), inverseThreshold((1.0 + Noise * LumNoise) / 255.0),
                                            true, original, kLumaKept)
                              : original;
    float cb = rangeFilter(1, int(Range), inverseThreshold(chroma * Scaling.z), false, center.y, y);
    float cr = rangeFilter(2, int(Range), inverseThreshold(chroma * Scaling.x), false, center.z, y);
    outPixel = vec4(y, cb, cr, Vertical == 1 ? original : 0.0);
}
