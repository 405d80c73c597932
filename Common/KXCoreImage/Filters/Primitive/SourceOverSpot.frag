#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec4 uBelowColor;
    float uAboveImageOpacity;
};
INPUT(0) sampler2D uAboveImage;

void main()
{
    vec4 above = texture(uAboveImage, fTexCoord);
    float a = above.a * uAboveImageOpacity;
    vec4 spot = vec4(uBelowColor.rgb * uBelowColor.a, uBelowColor.a);
    outPixel = spot * (1.0 - a) + vec4(above.rgb * a, a) * a;
}
