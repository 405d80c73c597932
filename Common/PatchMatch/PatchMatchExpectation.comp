#version 450
#include "Common/PatchMatch/PatchMatch.glsl"

PM_GROUP;

layout(binding = 0) uniform UBOComp
{
    uint source2target;
    uint upscaled;
    int patch_size;
}
ubo;

layout(binding = 1, r32f) readonly uniform image2D similarity_table;
layout(binding = 2, rgba8ui) readonly uniform uimage2D source_image;
layout(binding = 3, r8ui) readonly uniform uimage2D source_mask;
layout(binding = 4, rgba32i) readonly uniform iimage2D source_field;
layout(binding = 5, r32i) uniform iimage2D target_vote;

PM_DEFINE_VOTE_ADD(target_vote)

// Known pixels of the source never vote.
void vote(ivec2 p, ivec2 q, uvec2 weight)
{
    if (imageLoad(source_mask, p).r != 0u)
        return;
    // The votes cover the new target, which has the size of the (finer) known image.
    const ivec2 grid = imageSize(source_image);
    const uvec3 colour = imageLoad(source_image, p).rgb;
    for (int c = 0; c < 3; ++c)
        target_voteAdd(grid, 4, q, c, pmProduct(colour[c], weight));
    target_voteAdd(grid, 4, q, 3, uvec3(weight, 0u));
}

// Each field entry lets its patch vote its known colours, weighed by its similarity, into the new target. The
// source-to-target field sends its votes to the positions it matches, so they are added one by one; the
// target-to-source field's votes all go to the entries' own positions, so each invocation gathers the votes that its
// own pixel gets from the entries around it and adds their sums once. The sums are exact either way.
void main()
{
    const ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    const ivec2 size = imageSize(source_field);
    if (!pmInside(position, size))
        return;
    const int r = ubo.patch_size;
    const bool upscaled = ubo.upscaled != 0u;
    if (ubo.source2target == 1u) {
        const ivec4 entry = imageLoad(source_field, position);
        const int d = entry.z;
        const float w = imageLoad(similarity_table, ivec2(d & 255, d >> 8)).r;
        if (w <= 0.0)
            return;
        const uvec2 weight = pmWeight(w);
        for (int di = -r; di <= r; ++di) {
            for (int dj = -r; dj <= r; ++dj) {
                const ivec2 p = position + ivec2(dj, di);
                const ivec2 q = ivec2(entry.y + dj, entry.x + di);
                if (!pmInside(p, size) || !pmInside(q, size))
                    continue;
                if (upscaled) {
                    for (int uy = 0; uy <= 1; ++uy)
                        for (int ux = 0; ux <= 1; ++ux)
                            vote(2 * p + ivec2(ux, uy), 2 * q + ivec2(ux, uy), weight);
                } else {
                    vote(p, q, weight);
                }
            }
        }
        return;
    }

    // The pixel's votes: four channels for each of its one or four pixels in the new target.
    const int pixels = upscaled ? 4 : 1;
    uvec3 sums[16];
    for (int k = 0; k < 16; ++k)
        sums[k] = uvec3(0u);
    for (int di = -r; di <= r; ++di) {
        for (int dj = -r; dj <= r; ++dj) {
            const ivec2 from = position - ivec2(dj, di);
            if (!pmInside(from, size))
                continue;
            const ivec4 entry = imageLoad(source_field, from);
            const ivec2 p = ivec2(entry.y + dj, entry.x + di);
            if (!pmInside(p, size))
                continue;
            const int d = entry.z;
            const float w = imageLoad(similarity_table, ivec2(d & 255, d >> 8)).r;
            if (w <= 0.0)
                continue;
            const uvec2 weight = pmWeight(w);
            for (int k = 0; k < pixels; ++k) {
                const ivec2 known = upscaled ? 2 * p + ivec2(k & 1, k >> 1) : p;
                if (imageLoad(source_mask, known).r != 0u)
                    continue;
                const uvec3 colour = imageLoad(source_image, known).rgb;
                for (int c = 0; c < 3; ++c)
                    sums[4 * k + c] = pmAdd(sums[4 * k + c], pmProduct(colour[c], weight));
                sums[4 * k + 3] = pmAdd(sums[4 * k + 3], uvec3(weight, 0u));
            }
        }
    }
    const ivec2 grid = imageSize(source_image);
    for (int k = 0; k < pixels; ++k) {
        if (sums[4 * k + 3] == uvec3(0u))
            continue;
        const ivec2 q = upscaled ? 2 * position + ivec2(k & 1, k >> 1) : position;
        for (int c = 0; c < 4; ++c)
            target_voteAdd(grid, 4, q, c, sums[4 * k + c]);
    }
}
