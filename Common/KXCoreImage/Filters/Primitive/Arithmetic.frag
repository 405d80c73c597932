#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

// Each input is fetched at the texel of its own texture that lies under the pixel, so that the inputs may be laid out
// differently, as the tiles of a render lay them out.
UNIFORMS {
    int uOpType;
};
INPUT(0) sampler2D uInputAImage;
INPUT(1) sampler2D uInputBImage;
TEXCOORD(1) fTexCoord1;

void main()
{
    vec4 a = texelFetch(uInputAImage, ivec2(fTexCoord * vec2(textureSize(uInputAImage, 0))), 0);
    vec4 b = texelFetch(uInputBImage, ivec2(fTexCoord1 * vec2(textureSize(uInputBImage, 0))), 0);
    if (uOpType == 0)
        outPixel = a - b;
    else if (uOpType == 1)
        outPixel = a + b;
    else if (uOpType == 2)
        outPixel = a * b;
    else
        outPixel = a / b;
    outPixel.a = a.a;
}
