#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsFocusFusion.glsl"

UNIFORMS
{
    int uNumInputImages;
    int uMaskIndex;
};
INPUT(0) sampler2D uSegmentImage;
TEXCOORD(1) fPixelCoord;

void main()
{
    // The pixel's whole coordinates in the segment texture.
    const ivec2 texel = ivec2(fPixelCoord);
    const int bandIdx = FocusFusionLabel(texelFetch(uSegmentImage, texel, 0).r, uNumInputImages);
    outPixel = vec4(vec3(bandIdx == uMaskIndex ? 1.0 : 0.0), 1.0);
}
