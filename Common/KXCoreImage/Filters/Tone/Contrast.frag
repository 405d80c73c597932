#version 450
#include "Common/KXCoreImage/Filters/Base/ColorMath.glsl"
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uContrast;
    float uBlackPoint;
    float uBlackAndWhiteSlope;
    float uExposure;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    vec3 rgb = clamp((pixel.rgb - uBlackPoint) * uBlackAndWhiteSlope, 0.0, 1.0);
    rgb = Exposure(rgb, uExposure);
    outPixel = vec4(MidtoneContrast(rgb, uContrast), pixel.a);
}
