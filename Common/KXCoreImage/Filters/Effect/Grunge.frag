#version 450
// The grunge's own pass: the brightest channel bent, the others keeping their ratios, then the saturation.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float u_brightness;
    float u_saturation;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    outPixel = vec4(Saturation(Brightness(p.rgb, u_brightness), u_saturation), p.a);
}
