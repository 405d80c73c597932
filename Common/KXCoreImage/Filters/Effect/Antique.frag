#version 450
// The antique pass: brightness, saturation, haze and a split tone.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsCrossProcess.glsl"
#include "Platform/Effects/KXEffectsAntique.glsl"

UNIFORMS {
    vec3 shadowColor;
    vec3 hiliteColor;
    float brightness;
    float saturation;
    float haze;
    float shadowAmount;
    float hiliteAmount;
    float balance;
};
INPUT(0) sampler2D uInputImage;

vec3 antiqueLook(vec3 c, float brightness, float saturation, float haze, vec3 shadowColor, vec3 hiliteColor,
                 float shadowAmount, float hiliteAmount, float balance)
{
    float mx = max(c.r, max(c.g, c.b));
    if (mx > 0.0f) {
        float y = antiqueBrightness4(mx, brightness);
        c = c * min(y / mx, 1.0f / mx);
    }
    c = lookSaturation(c, saturation);
    c = mix(c, vec3(1.0f, 1.0f, 1.0f), haze);
    float luma = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    float w = antiqueBrightness4(luma, 2.0f * balance - 1.0f);
    float strength = w * hiliteAmount + (1.0f - w) * shadowAmount;
    vec3 tone = mix(shadowColor, hiliteColor, w);
    return mix(c, tone, strength);
}

void main()
{
    vec4 c = texture(uInputImage, fTexCoord);
    outPixel = vec4(antiqueLook(c.rgb, brightness, saturation, haze, shadowColor, hiliteColor, shadowAmount,
                                hiliteAmount, balance),
                    c.a);
}
