#version 450
// Adds the luma's unsharp mask where the blur's gradients stay below the threshold, the more the flatter.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uAmount;
    float uThreshold;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uBlurredImage;
INPUT(2) sampler2D uEdgeImage;
TEXCOORD(1) fBlurredCoord;
TEXCOORD(2) fEdgeCoord;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    vec4 b = texture(uBlurredImage, fBlurredCoord);
    vec4 g = texture(uEdgeImage, fEdgeCoord);
    vec3 ycc = RGBtoYCbCr(p.rgb);
    float blurredLuma = RGBtoYCbCr(b.rgb).x;
    float k = uAmount * max(uThreshold - max(g.r, max(g.g, g.b)), 0.0);
    ycc.x = clamp(ycc.x + (ycc.x - blurredLuma) * k, 0.0, 1.0);
    outPixel = vec4(clamp(YCbCrtoRGB(ycc), 0.0, 1.0), p.a);
}
