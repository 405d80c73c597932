// The sky replacement's kernel; each blend mode's file defines SKY_BLEND_MODE and includes it. The vertex stage
// gives each pixel its place in the photo's texture, in the texture's and across the texture's extent.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Effect/SkyPixel.glsl"

UNIFORMS {
    bool uHasMaskImage;
    float uOpacity;
    vec3 uHSB;
    float uHorizon;  // The horizon line in the photo's texture coordinates.
    float uDistance; // How far below it the lighting fades out, in the same units.
    float uFeatherHeight;
    float uLightingMode;
    float uLightingAmount;
    float uLightingEdges;
    float uLightingEdgesStrength;
    float uFeatherTopOnly;
    vec3 uLightingColor;
    bool uHasSkyMask;
    // Where each mask's texture lies in the photo's texture coordinates: x, y, width, height.
    vec4 uSkyMaskPlace;
    vec4 uMaskPlace;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uTextureImage;
INPUT(2) sampler2D uSkyMask;
INPUT(3) sampler2D uMaskImage;
#define fImageCoord fTexCoord
TEXCOORD(1) fTextureCoord;
TEXCOORD(2) fSkyCoord;

void main()
{
    vec4 pix = texture(uInputImage, fImageCoord);
    vec4 tex = texture(uTextureImage, fTextureCoord);
    // Without a sky mask there are no sky edges to light.
    float sky = uHasSkyMask ? texture(uSkyMask, (fImageCoord - uSkyMaskPlace.xy) / uSkyMaskPlace.zw).r : 0.0;
    float mask = uHasMaskImage ? texture(uMaskImage, (fImageCoord - uMaskPlace.xy) / uMaskPlace.zw).r : 1.0;
    outPixel = skyPixel(SKY_BLEND_MODE, pix, tex, fSkyCoord, sky, mask, fImageCoord.y, uOpacity, uHSB, uFeatherHeight,
                        uFeatherTopOnly, uHorizon, uDistance, uLightingColor, uLightingMode, uLightingAmount,
                        uLightingEdges, uLightingEdgesStrength);
}
