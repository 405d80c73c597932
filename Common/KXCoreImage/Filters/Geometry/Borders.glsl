// What the nine borders kernels share; each defines BORDERS_MODE, the index of its blend mode, first.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsBorders.glsl"

INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uBorderImage;
TEXCOORD(1) fTextureCoord;

UNIFORMS
{
    float uOpacity;
    vec3 uHSB;
    vec3 uColorizeColor;
    float uColorizeAmount;
    float uInvert;
    float uImageSize;
    vec2 uImageCenter;
};

void main()
{
    // The photo shrinks about the canvas centre by the fit.
    vec2 p = (fTexCoord - uImageCenter) * uImageSize + uImageCenter;
    vec4 photo = texture(uInputImage, p);
    vec4 border = texture(uBorderImage, fTextureCoord);
    border.rgb = bordersRecolour(border.rgb, uHSB, uColorizeColor, uColorizeAmount, uInvert);
    outPixel = BlendPixels(border, uOpacity, photo, BlendFilter(BORDERS_MODE, photo.rgb, border.rgb));
}
