#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uBrightness;
    float uMidtoneContrast;
    float uContrast;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    vec3 rgb = Brightness4(pixel.rgb, uBrightness);
    rgb = MidtoneContrast(rgb, uMidtoneContrast);
    outPixel = vec4(Contrast(rgb, uContrast), pixel.a);
}
