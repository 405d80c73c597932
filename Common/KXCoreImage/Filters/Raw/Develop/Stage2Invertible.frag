#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawColorSpaceStage.glsl"

UNIFORMS {
    mat3 uCamera2RGB;
    vec3 uWhiteBalanceGains;
    bool uToneCurve;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    vec3 c = clamp(uWhiteBalanceGains * pixel.rgb, 0.0, 1.0);
    c = uCamera2RGB * c;
    if (uToneCurve)
        c = vec3(cameraToneCurve(c.r), cameraToneCurve(c.g), cameraToneCurve(c.b));
    c = clamp(c, 0.0, 1.0);
    outPixel = vec4(encodeSRGB(c.r), encodeSRGB(c.g), encodeSRGB(c.b), pixel.a);
}
