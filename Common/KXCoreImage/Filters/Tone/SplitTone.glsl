// The split tone kernel. Each blend mode has its own file, which defines BLEND(base, layer) and includes this one.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    vec3 uShadowColor;
    vec3 uHiliteColor;
    float uShadowAmount;
    float uHiliteAmount;
    float uBalance;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    float luma = dot(vec3(0.299, 0.587, 0.114), pixel.rgb);
    float white = Brightness(luma, 2.0 * uBalance - 1.0);
    float amount = white * uHiliteAmount + (1.0 - white) * uShadowAmount;
    vec3 color = mix(uShadowColor, uHiliteColor, white);
    outPixel = vec4(mix(pixel.rgb, BLEND(pixel.rgb, color), amount), pixel.a);
}
