#version 450
#include "Common/PatchMatch/PatchMatch.glsl"

PM_GROUP;

layout(binding = 0, r32i) readonly uniform iimage2D rgbSums;
layout(binding = 1, r32i) readonly uniform iimage2D alphaSums;
layout(binding = 2, rgba32f) writeonly uniform image2D rgbVote;
layout(binding = 3, rg32f) writeonly uniform image2D alphaVote;

PM_DEFINE_VOTE_SUM(rgbSums)
PM_DEFINE_VOTE_SUM(alphaSums)

// Turns the exact sums of the reference's votes into float vote images: the weighted sums of the colour channels and
// the weight sum, and the weighted sum of alpha and the weight sum.
void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    const ivec2 grid = imageSize(rgbVote);
    if (!pmInside(p, grid))
        return;
    const float valueScale = 1.0 / kPMValueScale;
    const float weightScale = 1.0 / kPMWeightScale;
    vec4 colour;
    for (int c = 0; c < 3; ++c)
        colour[c] = rgbSumsSum(grid, 4, p, c) * valueScale * weightScale;
    colour.a = rgbSumsSum(grid, 4, p, 3) * weightScale;
    imageStore(rgbVote, p, colour);
    imageStore(alphaVote, p,
               vec4(alphaSumsSum(grid, 2, p, 0) * valueScale * weightScale, alphaSumsSum(grid, 2, p, 1) * weightScale,
                    0.0, 0.0));
}
