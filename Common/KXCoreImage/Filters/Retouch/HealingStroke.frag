#version 450
// Composes the source, corrected by the interpolated membrane, with the destination through the stroke's mask.

layout(binding = 1) uniform UBOFrag {
    vec2 uSourceOffset;
    vec2 uDestOffset;
    float uOpacity;
    vec4 uDOD;
    int uMode;
};
layout(binding = 2) uniform sampler2D uBaseImage;
layout(binding = 3) uniform sampler2D uStrokeImage;

layout(location = 0) in vec2 vTexCoordWorld;
layout(location = 1) in vec2 vTexCoordRelative;
layout(location = 2) in vec2 vStrokeCoordRelative;
layout(location = 3) in vec4 vMembrane;
layout(location = 0) out vec4 outPixel;

void main()
{
    vec4 source = texelFetch(uBaseImage, ivec2(vTexCoordRelative + uSourceOffset - uDestOffset), 0);
    vec4 destination = texelFetch(uBaseImage, ivec2(vTexCoordRelative), 0);
    vec4 mask = texelFetch(uStrokeImage, ivec2(vStrokeCoordRelative - uDestOffset), 0);
    float x = vTexCoordWorld.x;
    float y = vTexCoordWorld.y;
    if (abs(x - uDOD.x) < 3.0 || abs(x - (uDOD.x + uDOD.z)) < 3.0 || abs(y - uDOD.y) < 3.0
        || abs(y - (uDOD.y + uDOD.w)) < 3.0)
        destination = source;
    source += vMembrane;
    if (uMode == 0) {
        outPixel = mix(destination, source, mask.r * uOpacity);
        outPixel.a = source.a;
    } else if (uMode == 1) {
        outPixel = source;
    } else if (uMode == 2) {
        outPixel = destination;
    }
}
