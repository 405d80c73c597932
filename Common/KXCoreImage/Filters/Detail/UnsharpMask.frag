#version 450
// Moves each channel away from its blur by the part of the difference beyond the threshold.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    float uAmount;
    float uThreshold;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uBlurredImage;
TEXCOORD(1) fBlurredCoord;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    vec3 d = p.rgb - texture(uBlurredImage, fBlurredCoord).rgb;
    vec3 e = max(abs(d) - uThreshold, 0.0);
    outPixel = vec4(clamp(p.rgb + sign(d) * uAmount * e, 0.0, 1.0), p.a);
}
