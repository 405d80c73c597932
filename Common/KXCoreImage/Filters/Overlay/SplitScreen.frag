#version 450
// A hard split: a column at the separator belongs to the right image.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

TEXCOORD(1) fRightTexCoord;
TEXCOORD(2) fSplitCoords;

UNIFORMS
{
    vec2 uPixelStep;
    float uSeparatorRadius;
    float uSeparatorPos;
};
INPUT(0) sampler2D uLeftInputImage;
INPUT(1) sampler2D uRightInputImage;

void main()
{
    vec4 left = texture(uLeftInputImage, fTexCoord);
    vec4 right = texture(uRightInputImage, fRightTexCoord);
    outPixel = fSplitCoords.x >= uSeparatorPos ? right : left;
}
