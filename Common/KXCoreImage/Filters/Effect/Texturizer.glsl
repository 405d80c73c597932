// The texturizer's kernel; each blend mode's file defines TEXTURE_BLEND as a function of KXEffectsBlendModes.glsl and
// includes it. The texture is addressed from the pixel's place in the photo, through the same transform as on the
// CPU; beyond its extent its edge repeats.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsBlendModes.glsl"
#include "Platform/Effects/KXEffectsTexture.glsl"

UNIFORMS {
    vec4 uToTexture;      // From the photo's coordinates to the texture's: a 2 by 2 matrix, row by row...
    vec2 uToTextureShift; // ...then the translation.
    vec4 uTextureTexels;  // The part of the texture that its GPU texture holds.
    vec3 uHSB;
    vec3 uColorizeColor;
    float uColorizeAmount;
    float uInvert;
    float uOpacity;
    float uFill;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uTextureImage;
TEXCOORD(1) fPosition;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    vec2 q = vec2(dot(uToTexture.xy, fPosition), dot(uToTexture.zw, fPosition)) + uToTextureShift;
    vec4 t = texture(uTextureImage, (q - uTextureTexels.xy) / uTextureTexels.zw);
    vec3 c = texturizeLayer(t.rgb, uHSB, uColorizeColor, uColorizeAmount, uInvert);
    float alpha = mix(t.a, 1.0, uFill);
    outPixel = blendComposite(c, alpha * uOpacity, p.rgb, p.a, TEXTURE_BLEND(p.rgb, c));
}
