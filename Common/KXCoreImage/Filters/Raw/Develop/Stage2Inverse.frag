#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawColorSpaceStage.glsl"

UNIFORMS {
    mat3 uRGB2Camera;
    vec3 uInverseWhiteBalanceGains;
    bool uToneCurve;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    vec3 c = vec3(decodeSRGB(pixel.r), decodeSRGB(pixel.g), decodeSRGB(pixel.b));
    if (uToneCurve)
        c = vec3(inverseCameraToneCurve(c.r), inverseCameraToneCurve(c.g), inverseCameraToneCurve(c.b));
    c = clamp(c, 0.0, 1.0);
    c = uRGB2Camera * c;
    outPixel = vec4(uInverseWhiteBalanceGains * c, pixel.a);
}
