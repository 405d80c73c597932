// The sky replacement's kernel; each blend mode's file defines SKY_BLEND_MODE and includes it. Every input is
// addressed from the pixel's place in the photo, so that the texture's placement is the same transform as on the CPU.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Effect/SkyPixel.glsl"

UNIFORMS {
    vec2 uTextureScale; // From the photo's coordinates to the texture's: (p - uTextureShift) * uTextureScale.
    vec2 uTextureShift;
    vec4 uTextureRect; // The part of each input that its texture holds: x, y, width, height.
    vec4 uSkyRect;     // The extent of the texture.
    vec4 uSkyMaskRect;
    vec4 uMaskRect;
    vec3 uHSB;
    vec3 uLightingColor;
    float uOpacity;
    float uHorizon;
    float uDistance;
    float uFeatherHeight;
    float uFeatherTopOnly;
    float uLightingMode;
    float uLightingAmount;
    float uLightingEdges;
    float uLightingEdgesStrength;
    bool uHasSkyMask;
    bool uHasMaskImage;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uTextureImage;
INPUT(2) sampler2D uSkyMask;
INPUT(3) sampler2D uMaskImage;
TEXCOORD(1) fPosition;

void main()
{
    vec4 pix = texture(uInputImage, fTexCoord);
    vec2 q = (fPosition - uTextureShift) * uTextureScale;
    vec4 tex = texture(uTextureImage, (q - uTextureRect.xy) / uTextureRect.zw);
    vec2 skyCoord = (q - uSkyRect.xy) / uSkyRect.zw;
    float sky = uHasSkyMask ? texture(uSkyMask, (fPosition - uSkyMaskRect.xy) / uSkyMaskRect.zw).r : 0.0;
    float mask = uHasMaskImage ? texture(uMaskImage, (fPosition - uMaskRect.xy) / uMaskRect.zw).r : 1.0;
    outPixel = skyPixel(SKY_BLEND_MODE, pix, tex, skyCoord, sky, mask, fPosition.y, uOpacity, uHSB, uFeatherHeight,
                        uFeatherTopOnly, uHorizon, uDistance, uLightingColor, uLightingMode, uLightingAmount,
                        uLightingEdges, uLightingEdgesStrength);
}
