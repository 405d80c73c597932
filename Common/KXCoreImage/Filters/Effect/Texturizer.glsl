// The texturizer's kernel; each blend mode's file defines TEXTURE_BLEND as a function of KXEffectsBlendModes.glsl and
// includes it. Texturizer.vert places the texture; beyond its extent its edge repeats.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsBlendModes.glsl"
#include "Platform/Effects/KXEffectsTexture.glsl"

UNIFORMS {
    float uOpacity;
    vec3 uHSB;
    vec3 uColorizeColor;
    float uColorizeAmount;
    float uInvert;
    float uFill; // 1 where the filter treats its texture as opaque.
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uTextureImage;
TEXCOORD(1) fTextureCoord;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    vec4 t = texture(uTextureImage, fTextureCoord);
    vec3 c = texturizeLayer(t.rgb, uHSB, uColorizeColor, uColorizeAmount, uInvert);
    float alpha = mix(t.a, 1.0, uFill);
    outPixel = blendComposite(c, alpha * uOpacity, p.rgb, p.a, TEXTURE_BLEND(p.rgb, c));
}
