#version 450
#include "Common/PatchMatch/PatchMatch.glsl"

PM_GROUP;

layout(binding = 0, rgba8ui) readonly uniform uimage2D source_image;
layout(binding = 1, r8ui) readonly uniform uimage2D source_mask;
layout(binding = 2, rgba8ui) writeonly uniform uimage2D target_image;
layout(binding = 3, r8ui) writeonly uniform uimage2D target_mask;

// Halves a level with a 6 x 6 binomial filter over its known pixels.
void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (!pmInside(p, imageSize(target_image)))
        return;
    const uint w[6] = uint[6](1u, 5u, 10u, 10u, 5u, 1u);
    const ivec2 sourceSize = imageSize(source_image);
    uvec4 sum = uvec4(0u);
    for (int dy = -2; dy <= 3; ++dy) {
        for (int dx = -2; dx <= 3; ++dx) {
            const ivec2 s = 2 * p + ivec2(dx, dy);
            if (!pmInside(s, sourceSize) || imageLoad(source_mask, s).r != 0u)
                continue;
            const uint k = w[dy + 2] * w[dx + 2];
            sum += k * uvec4(imageLoad(source_image, s).rgb, 1u);
        }
    }
    const uvec4 mean = sum / max(sum.a, 1u);
    imageStore(target_mask, p, uvec4(sum.a == 0u ? 1u : 0u));
    imageStore(target_image, p, uvec4(mean.rgb, 0u));
}
