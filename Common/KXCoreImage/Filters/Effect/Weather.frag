#version 450
// The weather texture screened over the photo at an opacity; Borders.vert places it, and beyond its extent its edge
// repeats.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsBlendModes.glsl"

UNIFORMS {
    float uOpacity;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uTextureImage;
TEXCOORD(1) fTextureCoord;

void main()
{
    vec4 l = texture(uInputImage, fTexCoord);
    vec4 b = texture(uTextureImage, fTextureCoord);
    outPixel = blendComposite(b.rgb, b.a * uOpacity, l.rgb, l.a, blendScreen(l.rgb, b.rgb));
}
