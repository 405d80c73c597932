#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec2 grainScale;
    vec2 grainOffset;
    float grainAmount;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uGrainTile;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    float g = texture(uGrainTile, fTexCoord * grainScale + grainOffset).r;
    vec3 b = pixel.rgb;
    vec3 grained = 2.0 * g * b + step(vec3(0.5), b) * (2.0 * (g + b) - 4.0 * g * b - 1.0);
    outPixel = vec4(mix(b, grained, grainAmount), pixel.a);
}
