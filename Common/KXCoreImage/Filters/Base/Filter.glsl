// What the fragment kernels of filters share:
//
//     UNIFORMS { float uAmount; };
//     INPUT(0) sampler2D uInputImage;
//     INPUT(1) sampler2D uMaskImage;
//     TEXCOORD(1) fTexCoordMask; // With TwoInputs.vert.
//
// An input's texture covers only the part of the image that the tile needs, and a different part for each input. So
// address each through its own coordinate, and never through gl_FragCoord.

#define UNIFORMS layout(binding = 1) uniform UBOFrag
#define INPUT(index) layout(binding = 2 + index) uniform
#define TEXCOORD(index) layout(location = index) in vec2

TEXCOORD(0) fTexCoord;
layout(location = 0) out vec4 outPixel;

// The step of the texture coordinate from one pixel to the next.
vec2 pixelStep(sampler2D image)
{
    return 1.0 / vec2(textureSize(image, 0));
}
