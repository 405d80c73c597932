#version 450
#include "Common/PatchMatch/PatchMatch.glsl"

PM_GROUP;

layout(binding = 0, rgba16f) readonly uniform image2D sourcePatch;
layout(binding = 1, r8ui) readonly uniform uimage2D sourceMask;
layout(binding = 2, rgba32i) readonly uniform iimage2D targetToSourceField;
layout(binding = 3, rgba32f) readonly uniform image2D rgbVote;
layout(binding = 4, rg32f) readonly uniform image2D alphaVote;
layout(binding = 5, rgba16f) writeonly uniform image2D destinationPatch;

// The reference's votes averaged; a hole pixel without votes takes the reference pixel that its match names.
void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (!pmInside(p, imageSize(destinationPatch)))
        return;
    vec4 result = imageLoad(sourcePatch, p);
    if (imageLoad(sourceMask, p).r != 0u) {
        const ivec4 entry = imageLoad(targetToSourceField, p);
        result = imageLoad(sourcePatch, entry.yx);
    }
    const vec4 colour = imageLoad(rgbVote, p);
    if (colour.a > 0.0)
        result.rgb = colour.rgb / colour.a;
    const vec2 alpha = imageLoad(alphaVote, p).rg;
    if (alpha.g > 0.0)
        result.a = alpha.r / alpha.g;
    imageStore(destinationPatch, p, result);
}
