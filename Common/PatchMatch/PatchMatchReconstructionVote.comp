#version 450
#include "Common/PatchMatch/PatchMatch.glsl"

PM_GROUP;

layout(binding = 0) uniform UBOComp
{
    int sourceToTarget;
    int patchSize;
    int padding0;
    int padding1;
}
ubo;

layout(binding = 1, r32f) readonly uniform image2D distanceToSimilarity;
layout(binding = 2, rgba16f) readonly uniform image2D sourcePatch;
layout(binding = 3, r8ui) readonly uniform uimage2D sourceMask;
layout(binding = 4, rgba32i) readonly uniform iimage2D sourceField;
layout(binding = 5, r32i) uniform iimage2D rgbVote;
layout(binding = 6, r32i) uniform iimage2D alphaVote;

PM_DEFINE_VOTE_ADD(rgbVote)
PM_DEFINE_VOTE_ADD(alphaVote)

// Lets the patch of one final field entry vote the reference's pixels into the result.
void main()
{
    const ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    const ivec2 size = imageSize(sourceField);
    if (!pmInside(position, size))
        return;
    const ivec4 entry = imageLoad(sourceField, position);
    const int d = entry.z;
    const float w = imageLoad(distanceToSimilarity, ivec2(d & 255, d >> 8)).r;
    if (w <= 0.0)
        return;
    const uvec2 weight = pmWeight(w);
    const ivec2 patchSize = imageSize(sourcePatch);
    const int r = ubo.patchSize;
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            const ivec2 own = position + ivec2(dx, dy);
            const ivec2 match = ivec2(entry.y + dx, entry.x + dy);
            const ivec2 p = ubo.sourceToTarget == 1 ? own : match;
            const ivec2 q = ubo.sourceToTarget == 1 ? match : own;
            if (!pmInside(p, patchSize) || !pmInside(q, patchSize) || imageLoad(sourceMask, p).r != 0u)
                continue;
            const vec4 colour = imageLoad(sourcePatch, p);
            for (int c = 0; c < 3; ++c)
                rgbVoteAdd(patchSize, 4, q, c, pmSignedVote(colour[c], weight));
            rgbVoteAdd(patchSize, 4, q, 3, uvec3(weight, 0u));
            alphaVoteAdd(patchSize, 2, q, 0, pmSignedVote(colour.a, weight));
            alphaVoteAdd(patchSize, 2, q, 1, uvec3(weight, 0u));
        }
    }
}
