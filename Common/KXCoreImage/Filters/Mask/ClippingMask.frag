#version 450
// The clipping warning: blue below the shadow threshold, red above the highlight threshold, by luma.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec3 uOverThreshold;
    vec3 uUnderThreshold;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    float lum = 0.299 * p.r + 0.587 * p.g + 0.114 * p.b;
    vec3 color = lum < uUnderThreshold.x ? vec3(0.0, 0.0, 1.0) : p.rgb;
    if (lum > uOverThreshold.x)
        color = vec3(1.0, 0.0, 0.0);
    outPixel = vec4(color, p.a);
}
