#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

// The whole segment map (input 0) and the table of selected values (input 1) are bound, each from its origin, as
// unsigned integer textures.
UNIFORMS
{
    vec4 uOutsideColor;
    vec4 uSelectionColor;
    vec4 uActiveSelectionColor;
    vec4 uROI;
    float uScale;
    int uSelectionCount;
};
INPUT(0) usampler2D uInputImage;
INPUT(1) usampler2D uSelectionImage;
layout(location = 1) in vec2 fPosition;

void main()
{
    const ivec2 place = ivec2(floor((fPosition - uROI.xy) * uScale));
    const ivec2 size = textureSize(uInputImage, 0);
    if (place.x < 0 || place.y < 0 || place.x >= size.x || place.y >= size.y) {
        outPixel = vec4(0.0);
        return;
    }
    const uint value = texelFetch(uInputImage, place, 0).r;
    vec4 colour = uOutsideColor;
    for (int i = 0; i < uSelectionCount; ++i) {
        const uvec4 entry = texelFetch(uSelectionImage, ivec2(0, i), 0);
        if (entry.r == value) {
            colour = entry.g == 1u ? uSelectionColor : uActiveSelectionColor;
            break;
        }
    }
    outPixel = colour;
}
