#version 450
#define PM_PATCH_IMAGES
layout(binding = 1, rgba8ui) readonly uniform uimage2D source_image;
layout(binding = 2, r8ui) readonly uniform uimage2D source_mask;
layout(binding = 3, rgba8ui) readonly uniform uimage2D target_image;
layout(binding = 4, r8ui) readonly uniform uimage2D target_mask;
#include "Common/PatchMatch/PatchMatch.glsl"

PM_GROUP;

layout(binding = 0) uniform UBOComp
{
    int max_retry;
    uint reset;
}
ubo;

layout(binding = 5, rgba32i) readonly uniform iimage2D source_field;
layout(binding = 6, rgba32i) writeonly uniform iimage2D target_field;

// Gives every entry without a usable match a random one.
void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    const ivec2 size = imageSize(source_field);
    if (!pmInside(p, size))
        return;
    ivec4 entry = imageLoad(source_field, p);
    const int d = ubo.reset != 0u ? kPMNoMatch : entry.z;
    if (d >= kPMNoMatch)
        entry.xyz = pmRandomMatch(p, size, imageSize(target_image), ubo.max_retry, ivec3(0, 0, kPMNoMatch));
    imageStore(target_field, p, entry);
}
