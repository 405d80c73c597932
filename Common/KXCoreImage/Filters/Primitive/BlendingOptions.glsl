// The kernel of the blending options. Each BlendingOptionsMode.frag defines BLEND_MODE as a function of blend modes
// in Platform/Effects/KXEffectsBlendModes.glsl and includes this.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsBlendModes.glsl"
#include "Platform/Effects/KXEffectsBlendSelection.glsl"

UNIFORMS {
    float u_layerOpacity;
    bool u_ignoreLayerMask;
    vec3 u_fleshColor;
    vec3 u_applyToFleshColorsInvTolerance;
    vec4 u_applyToLuminosity;
    vec4 u_applyToSaturation;
    vec3 u_applyToColor;
    vec3 u_color;
    vec4 u_protectLuminosity;
    vec3 u_protectFleshColorsInvTolerance;
    float u_protectFleshColorsAmount;
    bool u_hasCustomBorderColor;
    vec4 u_customBorderColor;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uBelowImage;
INPUT(2) sampler2D uMaskImage;
TEXCOORD(1) fTexCoord1;
TEXCOORD(2) fTexCoord2;

vec4 sampleWithBorder(sampler2D image, vec2 position)
{
    if (u_hasCustomBorderColor
        && (position.x > 1.0 || position.x < 0.0 || position.y > 1.0 || position.y < 0.0))
        return u_customBorderColor;
    return texture(image, position);
}

// How much of the layer the colour below lets through.
float BlendingOptions(vec3 c)
{
    vec3 hsb = selectHSB(c);
    float m = selectBand(hsb.y, u_applyToSaturation);
    m *= selectColorWeight(hsb, selectHSB(u_color), u_applyToColor);
    m *= selectFleshWeight(c, u_fleshColor, u_applyToFleshColorsInvTolerance);
    float luma = selectYCbCr(c).x;
    m *= selectBand(luma, u_applyToLuminosity) * selectBand(luma, u_protectLuminosity);
    m *= 1.0 - selectFleshWeight(c, u_fleshColor, u_protectFleshColorsInvTolerance) * u_protectFleshColorsAmount;
    return m;
}

void main()
{
    vec4 base = sampleWithBorder(uBelowImage, fTexCoord1);
    vec4 layer = sampleWithBorder(uInputImage, fTexCoord);
    float mask = u_ignoreLayerMask ? 1.0 : texture(uMaskImage, fTexCoord2).r;
    mask *= BlendingOptions(clamp(base.rgb, 0.0, 1.0));

    float aA = u_layerOpacity * layer.a * mask;
    float aB = base.a;
    float aF = aA + aB - aA * aB;
    vec3 blended = BLEND_MODE(base.rgb, layer.rgb);
    vec3 color = layer.rgb * aA * (1.0 - aB) + blended * aA * aB + base.rgb * (1.0 - aA) * aB;
    outPixel = vec4(color / max(aF, kBlendEpsilon), aF);
}
