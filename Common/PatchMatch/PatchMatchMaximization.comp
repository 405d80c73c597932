#version 450
#include "Common/PatchMatch/PatchMatch.glsl"

PM_GROUP;

layout(binding = 0, r32i) readonly uniform iimage2D source_vote;
layout(binding = 1, rgba8ui) readonly uniform uimage2D source_image;
layout(binding = 2, r8ui) readonly uniform uimage2D source_mask;
layout(binding = 3, rgba8ui) writeonly uniform uimage2D target_image;
layout(binding = 4, r8ui) writeonly uniform uimage2D target_mask;

PM_DEFINE_VOTE_SUM(source_vote)

// Turns the votes into colours. A pixel without votes keeps its colour and becomes known either way.
void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (!pmInside(p, imageSize(target_image)))
        return;
    uvec4 pixel = imageLoad(source_image, p);
    uint mask = imageLoad(source_mask, p).r;
    const ivec2 grid = imageSize(target_image);
    const float weights = source_voteSum(grid, 4, p, 3);
    if (weights > 0.0) {
        for (int c = 0; c < 3; ++c)
            pixel[c] = uint(clamp(int(0.5 + source_voteSum(grid, 4, p, c) * (1.0 / weights)), 0, 255));
    } else {
        mask = 0u;
    }
    imageStore(target_image, p, pixel);
    imageStore(target_mask, p, uvec4(mask));
}
