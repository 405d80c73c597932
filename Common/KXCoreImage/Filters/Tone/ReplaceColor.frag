#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uSourceColorRange;
    vec3 uSourceColor;
    vec3 uDestColor;
};
INPUT(0) sampler2D uInputImage;

// How close in hue a colour must come, at a range of 1. The hue distance doesn't wrap around the circle.
const float kMagicNumber = 0.35;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    float fussiness = kMagicNumber * 0.5 * uSourceColorRange;
    vec3 source = RGB2HSB(uSourceColor);
    vec3 hsb = RGB2HSB(pixel.rgb);
    vec3 target = RGB2HSB(uDestColor);
    float d = fussiness > 0.0 ? abs(hsb.x - source.x) / fussiness : 2.0;
    float v = d < 1.0 ? 1.0 - SafeSmoothstep(0.0, 1.0, d) : 0.0;
    outPixel = vec4(HSB2RGB(vec3(mix(hsb.x, target.x, v), mix(hsb.y, target.y, v), hsb.z)), pixel.a);
}
