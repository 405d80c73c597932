#version 450
// Marks in half-strength red where the mask exceeds a tenth; where the mask doesn't reach, the image is unchanged.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uMaskImage;
TEXCOORD(1) fTexCoordMask;
TEXCOORD(2) fPosition;

UNIFORMS
{
    vec4 uMaskExtent;
};

void main()
{
    vec4 c = texture(uInputImage, fTexCoord);
    outPixel = c;
    // Outside the mask's own extent, whatever part of it the tile's texture holds.
    vec2 inMask = (fPosition - uMaskExtent.xy) / max(uMaskExtent.zw, vec2(1e-6));
    if (any(lessThan(inMask, vec2(0.0))) || any(greaterThan(inMask, vec2(1.0))))
        return;
    float m = texture(uMaskImage, fTexCoordMask).r;
    if (m > 0.100000001)
        outPixel = vec4(mix(c.rgb, vec3(1.0, 0.0, 0.0), 0.5), c.a);
}
