#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS
{
    int uNumInputImages;
    int uInputLevel;
    float uSimplify;
    float uA;
};
INPUT(0) sampler2D uInputImage0;
INPUT(1) sampler2D uInputImage1;
INPUT(2) sampler2D uInputImage2;
INPUT(3) sampler2D uInputImage3;
INPUT(4) sampler2D uInputImage4;
INPUT(5) sampler2D uInputImage5;
INPUT(6) sampler2D uInputImage6;
INPUT(7) sampler2D uInputImage7;
INPUT(8) sampler2D uInputImage8;
INPUT(9) sampler2D uInputImage9;
INPUT(10) sampler2D uInputImage10;
INPUT(11) sampler2D uInputImage11;
INPUT(12) sampler2D uInputImage12;
INPUT(13) sampler2D uInputImage13;

vec4 bestFit = vec4(-1.0, -1.0, 0.0, 0.0); // value, index

float calcLocalContrast(sampler2D image, ivec2 pixel)
{
    const ivec2 last = textureSize(image, 0) - 1;
    float lowest = 1000.0;
    float highest = -1.0;
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 5; ++col) {
            const vec3 rgb = texelFetch(image, clamp(pixel + ivec2(row - 2, col - 2), ivec2(0), last), 0).rgb;
            const float luma = dot(rgb, vec3(0.299, 0.587, 0.114));
            lowest = min(lowest, luma);
            highest = max(highest, luma);
        }
    return highest - lowest;
}

void getBestFitSoFar(sampler2D image, int k, ivec2 pixel, bool inLL)
{
    const vec3 rgb = texelFetch(image, pixel, 0).rgb;
    float activity = (rgb.r + rgb.g + rgb.b) / 3.0;
    if (inLL && calcLocalContrast(image, pixel) < uA * 0.07)
        activity = 0.0;
    if (k < uNumInputImages && activity > bestFit.x)
        bestFit = vec4(activity, float(k), 0.0, 0.0);
}

void main()
{
    const ivec2 pixel = ivec2(fTexCoord * vec2(textureSize(uInputImage0, 0)));
    const ivec2 levelSize = ivec2(vec2(textureSize(uInputImage0, 0)) / exp2(float(uInputLevel - 1)));
    const ivec2 halfSize = ivec2(vec2(levelSize) * 0.5);
    const bool inLL = pixel.x < halfSize.x && pixel.y < halfSize.y;
    getBestFitSoFar(uInputImage0, 0, pixel, inLL);
    getBestFitSoFar(uInputImage1, 1, pixel, inLL);
    getBestFitSoFar(uInputImage2, 2, pixel, inLL);
    getBestFitSoFar(uInputImage3, 3, pixel, inLL);
    getBestFitSoFar(uInputImage4, 4, pixel, inLL);
    getBestFitSoFar(uInputImage5, 5, pixel, inLL);
    getBestFitSoFar(uInputImage6, 6, pixel, inLL);
    getBestFitSoFar(uInputImage7, 7, pixel, inLL);
    getBestFitSoFar(uInputImage8, 8, pixel, inLL);
    getBestFitSoFar(uInputImage9, 9, pixel, inLL);
    getBestFitSoFar(uInputImage10, 10, pixel, inLL);
    getBestFitSoFar(uInputImage11, 11, pixel, inLL);
    getBestFitSoFar(uInputImage12, 12, pixel, inLL);
    getBestFitSoFar(uInputImage13, 13, pixel, inLL);
    const int index = int(bestFit.y);
    const float level = index >= 0 && index < 14 ? float(index) / float(uNumInputImages) : 0.0;
    outPixel = vec4(vec3(level), 1.0);
}
