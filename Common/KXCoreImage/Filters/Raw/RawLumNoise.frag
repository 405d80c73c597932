#version 450
// The passes of the luminance noise reduction, by "Step":
//   0  A, the luma's mean over nine by nine pixels;
//   1  B, its mean over three by three;
//   2  C, how textured B is around each pixel: its mean deviation over three by three, 0 where it is flat;
//   3  a search along a row ("Dir" 1) or a column ("Dir" 0): each pixel's luma is averaged with those of the pixels
//      around it, in a block and along the line, whose A and B look like its own, the less so the more textured it
//      is, and B − A, a band of the luma's detail, is added back in proportion. The chroma is the unfiltered image's.

layout(binding = 1) uniform UBOFrag {
    vec2 uPixelStep;
    int Dir;
    int Step;
    vec4 Scaling;
    float Noise;
    float ChromaNoise;
    float LumNoise;
    float Range;
    float LumRange;
    float Strength;
    float Detail;
    float Contrast;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(binding = 3) uniform sampler2D AvgATexture;
layout(binding = 4) uniform sampler2D AvgBTexture;
layout(binding = 5) uniform sampler2D VarTexture;
layout(binding = 6) uniform sampler2D OrgTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 1) in vec2 avgACoord;
layout(location = 2) in vec2 avgBCoord;
layout(location = 3) in vec2 varCoord;
layout(location = 4) in vec2 orgCoord;
layout(location = 0) out vec4 outPixel;

const int kWideReach = 4;
const int kBlockReach = 3;
const int kLongestLineReach = 12;
// The pixel's own luma counts with this weight beside its neighbours'.
const float kCenterWeight = 0.1;
// Below this strength the search would change nothing.
const float kLeastStrength = 0.05;

float luma(vec2 offset)
{
    return texture(InputTexture, textureCoord + uPixelStep * offset).r;
}

float wideMean()
{
    float sum = 0.0;
    for (int y = -kWideReach; y <= kWideReach; ++y) {
        for (int x = -kWideReach; x <= kWideReach; ++x)
            sum += luma(vec2(x, y));
    }
    float share = 1.0 / float(2 * kWideReach + 1);
    return sum * share * share;
}

float narrowMean()
{
    float sum = 0.0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x)
            sum += luma(vec2(x, y));
    }
    return sum / 9.0;
}

float deviation()
{
    float narrow[9];
    float mean = 0.0;
    for (int i = 0; i < 9; ++i) {
        narrow[i] = luma(vec2(i % 3 - 1, i / 3 - 1));
        mean += narrow[i] / 3.0 / 3.0;
    }
    float sum = 0.0;
    for (int i = 0; i < 9; ++i)
        sum += abs(narrow[i] - mean) / 9.0;
    return sum;
}

float gAvgA;
float gAvgB;
float gSum = 0.0;
float gTotal = 0.0;

void addNeighbor(vec2 offset, float inverseA, float inverseB)
{
    vec2 step = uPixelStep * offset;
    float a = texture(AvgATexture, avgACoord + step).r;
    float b = texture(AvgBTexture, avgBCoord + step).r;
    float share = max(1.0 - abs(a - gAvgA) * inverseA, 0.0) + max(1.0 - abs(b - gAvgB) * inverseB, 0.0);
    gSum += luma(offset) * share;
    gTotal += share;
}

// A threshold of the search, in 8-bit levels, from the smooth end to the detailed one.
float inverseThreshold(float plain, float detailed)
{
    return 255.0 / (plain + (detailed - plain) * Detail);
}

float search()
{
    gAvgA = texture(AvgATexture, avgACoord).r;
    gAvgB = texture(AvgBTexture, avgBCoord).r;
    // How textured the pixel is, the deviation raised to the strength: 0 where it is flat.
    float spread = texture(VarTexture, varCoord).r;
    float textured = spread > 0.0 ? pow(spread, Strength) : 0.0;
    float base = luma(vec2(0.0));

    float blockA = inverseThreshold(15.101, 2.101);
    float blockB = 255.0 / 10.101;
    for (int y = -kBlockReach; y <= kBlockReach; ++y) {
        for (int x = -kBlockReach; x <= kBlockReach; ++x)
            addNeighbor(vec2(x, y), blockA, blockB);
    }
    float lineA = inverseThreshold(25.101, 2.101);
    float lineB = 255.0 / 40.101;
    vec2 direction = Dir == 1 ? vec2(1.0, 0.0) : vec2(0.0, 1.0);
    int size = min(kLongestLineReach, int(Range));
    for (int k = -size; k <= size; ++k)
        addNeighbor(direction * float(k), lineA, lineB);

    float mean = (gSum + base * kCenterWeight) / (gTotal + kCenterWeight);
    float smoothed = mix(mean, base, sqrt(textured));
    return clamp(smoothed + (gAvgB - gAvgA) * Contrast * textured, 0.0, 1.0);
}

void main()
{
    if (Step == 0) {
        outPixel = vec4(wideMean(), 0.0, 0.0, 0.0);
    } else if (Step == 1) {
        outPixel = vec4(narrowMean(), 0.0, 0.0, 0.0);
    } else if (Step == 2) {
        outPixel = vec4(deviation(), 0.0, 0.0, 0.0);
    } else {
        vec4 org = texture(OrgTexture, orgCoord);
        outPixel = vec4(Strength > kLeastStrength ? search() : org.r, org.gb, 0.0);
    }
}
