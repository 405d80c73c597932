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
void vote(ivec2 p, ivec2 q, uint weight)
{
    if (imageLoad(source_mask, p).r != 0u)
        return;
    // The votes cover the new target, which has the size of the (finer) known image.
    const ivec2 grid = imageSize(source_image);
    const uvec3 colour = imageLoad(source_image, p).rgb;
    for (int c = 0; c < 3; ++c)
        target_voteAdd(grid, 4, q, c, colour[c] * weight);
    target_voteAdd(grid, 4, q, 3, weight);
}

// Lets the patch of one field entry vote its known colours, weighed by its similarity, into the new target.
void main()
{
    const ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    const ivec2 size = imageSize(source_field);
    if (!pmInside(position, size))
        return;
    const ivec4 entry = imageLoad(source_field, position);
    const int d = entry.z;
    const float w = imageLoad(similarity_table, ivec2(d & 255, d >> 8)).r;
    if (w <= 0.0)
        return;
    const uint weight = uint(w * kPMWeightScale + 0.5);
    const int r = ubo.patch_size;
    for (int di = -r; di <= r; ++di) {
        for (int dj = -r; dj <= r; ++dj) {
            const ivec2 own = position + ivec2(dj, di);
            const ivec2 match = ivec2(entry.y + dj, entry.x + di);
            if (!pmInside(own, size) || !pmInside(match, size))
                continue;
            const ivec2 p = ubo.source2target == 1u ? own : match;
            const ivec2 q = ubo.source2target == 1u ? match : own;
            if (ubo.upscaled != 0u) {
                for (int uy = 0; uy <= 1; ++uy)
                    for (int ux = 0; ux <= 1; ++ux)
                        vote(2 * p + ivec2(ux, uy), 2 * q + ivec2(ux, uy), weight);
            } else {
                vote(p, q, weight);
            }
        }
    }
}
