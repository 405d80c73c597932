#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    vec2 uOrigin;
    float uSaturationAmount;
    float uPolarizeAmount;
    float uColor1Amount;
    float uColor2Amount;
    vec3 uColor1;
    vec3 uColor2;
    float uAngleOrSize;
    vec3 uR;
    int uBlendMode;
};
INPUT(0) sampler2D uInputImage;
TEXCOORD(1) fPosition;

vec3 blend(vec3 b, vec3 a)
{
    if (uBlendMode == 0)
        return 2.0 * a * b + step(vec3(0.5), b) * (2.0 * (a + b) - 4.0 * a * b - 1.0);
    if (uBlendMode == 1)
        return b * (b + 2.0 * a * (1.0 - b));
    if (uBlendMode == 2)
        return ColorBlend601(b, a);
    if (uBlendMode == 3)
        return a * b;
    return a;
}

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    vec3 rgb = Saturation(pixel.rgb, uSaturationAmount);
    float q = uPolarizeAmount;
    rgb = rgb * ((1.0 - q) + rgb * (3.0 * q - rgb * 2.0 * q));
    vec2 offset = fPosition - uOrigin;
    float d = dot(offset, uR.xy) + uR.z * (length(offset) - uAngleOrSize);
    float m = clamp(0.5 + 0.5 * d, 0.0, 1.0);
    vec3 color = mix(uColor2, uColor1, m);
    float amount = mix(uColor2Amount, uColor1Amount, m);
    outPixel = vec4(mix(rgb, blend(rgb, color), amount), pixel.a);
}
