#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

// Column k holds range k's target chroma in y and z and its mix factor in w; column 3 holds the luma factors.
UNIFORMS {
    mat4 uSettings;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    vec3 ycc = RGBtoYCbCr(pixel.rgb);
    // Squares rather than pow, which is undefined below 0.
    float dark = (1.0 - ycc.x) * (1.0 - ycc.x);
    float bright = ycc.x * ycc.x;
    vec3 weights = vec3(bright, 1.0 - bright - dark, dark);
    float luma = ycc.x * dot(weights, uSettings[3].xyz);
    vec2 chroma = ycc.yz;
    vec2 mixed = vec2(0.0);
    for (int range = 0; range < 3; ++range)
        mixed += weights[range] * mix(chroma, uSettings[range].yz, uSettings[range].w);
    outPixel = vec4(clamp(YCbCrtoRGB(vec3(luma, mixed)), 0.0, 1.0), pixel.a);
}
