#version 450
#include "Common/PatchMatch/PatchMatch.glsl"

PM_GROUP;

layout(binding = 0, rgba16f) readonly uniform image2D sourcePatch;
layout(binding = 1, r8ui) readonly uniform uimage2D sourceMask;
layout(binding = 2, rgba32i) readonly uniform iimage2D targetToSourceField;
layout(binding = 3, r32i) readonly uniform iimage2D rgbVote;
layout(binding = 4, r32i) readonly uniform iimage2D alphaVote;
layout(binding = 5, rgba16f) writeonly uniform image2D destinationPatch;

PM_DEFINE_VOTE_SUM(rgbVote)
PM_DEFINE_VOTE_SUM(alphaVote)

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
    const ivec2 grid = imageSize(destinationPatch);
    const float weights = rgbVoteSum(grid, 4, p, 3);
    if (weights > 0.0) {
        for (int c = 0; c < 3; ++c)
            result[c] = rgbVoteSum(grid, 4, p, c) / (weights * 65535.0);
    }
    const float alphaWeights = alphaVoteSum(grid, 2, p, 1);
    if (alphaWeights > 0.0)
        result.a = alphaVoteSum(grid, 2, p, 0) / (alphaWeights * 65535.0);
    imageStore(destinationPatch, p, result);
}
