#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uAboveImage;
INPUT(1) sampler2D uBelowImage;
TEXCOORD(1) fBelowTexCoords;

void main()
{
    bool inside = all(greaterThanEqual(fTexCoord, vec2(0.0))) && all(lessThanEqual(fTexCoord, vec2(1.0)));
    outPixel = vec4(inside ? texture(uAboveImage, fTexCoord).r : texture(uBelowImage, fBelowTexCoords).r);
}
