#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float uTemp;
    float uTint;
    float uVibrance;
    float uSaturation;
    float uProtectSkin;
};
INPUT(0) sampler2D uInputImage;

// The centre of the flesh-colour box in luma and chroma, and the reciprocals of its sides.
const vec3 kFleshCenter = vec3(0.48039216, -0.14509805, 0.19411765);
const vec3 kFleshInverseSize = vec3(1.1434977, 3.4931507, 2.6020408);

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    vec3 v = Saturation(TempAndTint(pixel.rgb, uTemp, uTint), uSaturation);
    float distance = length((RGBtoYCbCr(v) - kFleshCenter) * kFleshInverseSize);
    float protect = uProtectSkin * (1.0 - SafeSmoothstep(0.0, 1.0, distance));
    outPixel = vec4(mix(Vibrance(v, uVibrance), v, protect), pixel.a);
}
