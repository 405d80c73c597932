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

// Each final field entry lets its patch vote the reference's pixels into the result. The source-to-target field's
// votes go to the positions it matches and are added one by one; the target-to-source field's votes all go to the
// entries' own positions, so each invocation gathers those of its own pixel and adds their sums once.
void main()
{
    const ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    const ivec2 size = imageSize(sourceField);
    const ivec2 patchSize = imageSize(sourcePatch);
    const int r = ubo.patchSize;
    if (ubo.sourceToTarget == 1) {
        if (!pmInside(position, size))
            return;
        const ivec4 entry = imageLoad(sourceField, position);
        const int d = entry.z;
        const float w = imageLoad(distanceToSimilarity, ivec2(d & 255, d >> 8)).r;
        if (w <= 0.0)
            return;
        const uvec2 weight = pmWeight(w);
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                const ivec2 p = position + ivec2(dx, dy);
                const ivec2 q = ivec2(entry.y + dx, entry.x + dy);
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
        return;
    }

    // A pixel of the result gathers from the entries around it that lie in the field.
    const ivec2 q = position;
    if (!pmInside(q, patchSize))
        return;
    // Channels 0 to 3 of the colour votes, then alpha and its weight.
    uvec3 sums[6];
    for (int k = 0; k < 6; ++k)
        sums[k] = uvec3(0u);
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            const ivec2 from = position - ivec2(dx, dy);
            if (!pmInside(from, size))
                continue;
            const ivec4 entry = imageLoad(sourceField, from);
            const ivec2 p = ivec2(entry.y + dx, entry.x + dy);
            if (!pmInside(p, patchSize) || imageLoad(sourceMask, p).r != 0u)
                continue;
            const int d = entry.z;
            const float w = imageLoad(distanceToSimilarity, ivec2(d & 255, d >> 8)).r;
            if (w <= 0.0)
                continue;
            const uvec2 weight = pmWeight(w);
            const vec4 colour = imageLoad(sourcePatch, p);
            for (int c = 0; c < 3; ++c)
                sums[c] = pmAdd(sums[c], pmSignedVote(colour[c], weight));
            sums[3] = pmAdd(sums[3], uvec3(weight, 0u));
            sums[4] = pmAdd(sums[4], pmSignedVote(colour.a, weight));
            sums[5] = pmAdd(sums[5], uvec3(weight, 0u));
        }
    }
    if (sums[3] == uvec3(0u))
        return;
    for (int c = 0; c < 4; ++c)
        rgbVoteAdd(patchSize, 4, q, c, sums[c]);
    alphaVoteAdd(patchSize, 2, q, 0, sums[4]);
    alphaVoteAdd(patchSize, 2, q, 1, sums[5]);
}
