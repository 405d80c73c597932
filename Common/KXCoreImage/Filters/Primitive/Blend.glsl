// The kernel of the blend filter. Each BlendMode.frag defines BLEND_MODE as a function of blend modes in
// Platform/Effects/KXEffectsBlendModes.glsl and includes this, so that each mode has a program of its own.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsBlendModes.glsl"

UNIFORMS {
    float aboveImageOpacity;
    float reverseBlend;
    bool hasMaskImage;
    bool hasCustomBorderColor;
    vec4 customBorderColor;
};
INPUT(0) sampler2D uAboveImage;
INPUT(1) sampler2D uBelowImage;
INPUT(2) sampler2D uMaskImage;
TEXCOORD(1) fTexCoord1;
TEXCOORD(2) fTexCoord2;

vec4 sampleWithBorder(sampler2D image, vec2 position)
{
    if (hasCustomBorderColor
        && (position.x > 1.0 || position.x < 0.0 || position.y > 1.0 || position.y < 0.0))
        return customBorderColor;
    return texture(image, position);
}

void main()
{
    vec4 above = sampleWithBorder(uAboveImage, fTexCoord);
    vec4 below = sampleWithBorder(uBelowImage, fTexCoord1);
    float aboveAlpha = above.a;
    if (hasMaskImage)
        aboveAlpha *= texture(uMaskImage, fTexCoord2).r;
    vec3 blended = reverseBlend != 0.0 ? BLEND_MODE(above.rgb, below.rgb) : BLEND_MODE(below.rgb, above.rgb);
    outPixel = blendComposite(above.rgb, aboveImageOpacity * aboveAlpha, below.rgb, below.a, blended);
}
