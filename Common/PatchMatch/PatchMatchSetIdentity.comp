#version 450
#include "Common/PatchMatch/PatchMatch.glsl"

PM_GROUP;

layout(binding = 0, r8ui) readonly uniform uimage2D source_mask;
layout(binding = 1, rgba32i) uniform iimage2D source_field;
layout(binding = 2, rgba32i) uniform iimage2D target_field;

// Matches every patch that holds no hole pixel with itself, in both fields.
void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (!pmInside(p, imageSize(source_field)))
        return;
    const ivec2 maskSize = imageSize(source_mask);
    for (int dy = -kPMRadius; dy <= kPMRadius; ++dy) {
        for (int dx = -kPMRadius; dx <= kPMRadius; ++dx) {
            const ivec2 q = p + ivec2(dx, dy);
            if (pmInside(q, maskSize) && imageLoad(source_mask, q).r != 0u)
                return;
        }
    }
    imageStore(source_field, p, ivec4(p.y, p.x, 0, 0));
    imageStore(target_field, p, ivec4(p.y, p.x, 0, 0));
}
