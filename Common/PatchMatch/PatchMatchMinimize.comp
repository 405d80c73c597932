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
    int direction;
    int pass;
}
ubo;

layout(binding = 5, rgba32i) readonly uniform iimage2D source_field;
layout(binding = 6, rgba32i) writeonly uniform iimage2D target_field;

// One PatchMatch step for a pixel: propagation from the rows and columns before it, then a random search around its
// match. Only a strictly smaller distance replaces the entry.
void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    const ivec2 size = imageSize(source_field);
    if (!pmInside(p, size))
        return;
    ivec4 entry = imageLoad(source_field, p);
    if (entry.z == 0) {
        imageStore(target_field, p, entry);
        return;
    }
    const int s = ubo.direction;
    const ivec2 targetSize = imageSize(target_image);

    // Propagation from the row and the column before, and from rows and columns 2, 4, 8 ... before, so that a good
    // match reaches across a level in a few passes although each pass reads only the field of the one before.
    for (int step = 1; step < max(size.x, size.y); step *= 2) {
        const int d = s * step;
        if (p.y - d >= 0 && p.y - d < size.y) {
            ivec4 candidate = imageLoad(source_field, ivec2(p.x, p.y - d));
            candidate.x += d;
            if (candidate.x >= 0 && candidate.x < targetSize.y) {
                candidate.z = pmDistance(p, candidate.yx);
                if (candidate.z < entry.z)
                    entry = candidate;
            }
        }
        if (p.x - d >= 0 && p.x - d < size.x) {
            ivec4 candidate = imageLoad(source_field, ivec2(p.x - d, p.y));
            candidate.y += d;
            if (candidate.y >= 0 && candidate.y < targetSize.x) {
                candidate.z = pmDistance(p, candidate.yx);
                if (candidate.z < entry.z)
                    entry = candidate;
            }
        }
    }

    // Random search around the match at radii that halve down to 1. Each radius of each pass draws its own pair of
    // numbers.
    uint k = 0u;
    for (int radius = (min(size.x, size.y) - 1) / 2; radius > 0; radius /= 2, ++k) {
        const uint n = pmMix(uint(p.y * size.x + p.x) * 64u + k, uint(ubo.pass));
        const int row = clamp(entry.x + pmRand(2u * n) % (2 * radius + 1) - radius, 0, targetSize.y - 1);
        const int column = clamp(entry.y + pmRand(2u * n + 1u) % (2 * radius + 1) - radius, 0, targetSize.x - 1);
        const int d = pmDistance(p, ivec2(column, row));
        if (d < entry.z)
            entry.xyz = ivec3(row, column, d);
    }
    imageStore(target_field, p, entry);
}
