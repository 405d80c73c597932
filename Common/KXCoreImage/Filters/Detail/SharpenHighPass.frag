#version 450
// Lays the high pass over the image with the overlay rule, mixed in by the amount.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    float uAmount;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uBlurredImage;
TEXCOORD(1) fTexCoordBlurred;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    vec3 h = p.rgb - texture(uBlurredImage, fTexCoordBlurred).rgb + 0.5;
    vec3 o = mix(2.0 * p.rgb * h, 1.0 - 2.0 * (1.0 - p.rgb) * (1.0 - h), step(0.5, p.rgb));
    outPixel = vec4(clamp(p.rgb + uAmount * (o - p.rgb), 0.0, 1.0), p.a);
}
