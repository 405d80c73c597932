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
}
ubo;

layout(binding = 5, rgba32i) readonly uniform iimage2D other_field;
layout(binding = 6, rgba32i) writeonly uniform iimage2D this_field;

// Starts a field from the field of the coarser level, scaled to this size, and retries at random where that fails.
void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    const ivec2 size = imageSize(this_field);
    if (!pmInside(p, size))
        return;
    const ivec2 otherSize = imageSize(other_field);
    const ivec2 coarse = p * otherSize / size;
    const ivec4 other = imageLoad(other_field, coarse);
    // The pixel keeps its place within the coarse pixel that it comes from, so that the four pixels of a coarse
    // pixel match four neighbouring patches, not one patch four times.
    const ivec2 within = p - coarse * size / otherSize;
    const int row = clamp(other.x * size.y / otherSize.y + within.y, 0, imageSize(target_image).y - 1);
    const int column = clamp(other.y * size.x / otherSize.x + within.x, 0, imageSize(target_image).x - 1);
    ivec4 entry = ivec4(row, column, pmDistance(p, ivec2(column, row)), other.w);
    if (entry.z >= kPMNoMatch)
        entry.xyz = pmRandomMatch(p, size, imageSize(target_image), ubo.max_retry, entry.xyz);
    imageStore(this_field, p, entry);
}
