#version 450
// fTexCoord is the pixel's centre in drawing-space pixels. Each pixel takes the colour with its alpha scaled by the
// coverage of the nearest line.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS
{
    float uSpacing;
    float uInvThickness;
    vec4 uColor;
};

void main()
{
    if (uSpacing == 0.0 || uInvThickness == 0.0) {
        outPixel = vec4(0.0);
        return;
    }
    vec2 q = mod(fTexCoord + uSpacing * 0.5, uSpacing) - uSpacing * 0.5;
    vec2 dist = abs(q);
    float coverage = clamp(1.0 - min(dist.x, dist.y) * uInvThickness, 0.0, 1.0);
    outPixel = vec4(uColor.rgb, uColor.a * coverage);
}
