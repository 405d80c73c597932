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
}
ubo;

layout(binding = 5, rgba32i) readonly uniform iimage2D source_field;
layout(binding = 6, rgba32i) writeonly uniform iimage2D target_field;

// One PatchMatch step for a pixel: propagation from the row and the column before it, then a random search around
// its match at radii shrinking by a factor of 8. Only a strictly smaller distance replaces the entry.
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

    if (p.y - s >= 0 && p.y - s < size.y) {
        ivec4 candidate = imageLoad(source_field, ivec2(p.x, p.y - s));
        candidate.x += s;
        if (candidate.x >= 0 && candidate.x < targetSize.y) {
            candidate.z = pmDistance(p, candidate.yx);
            if (candidate.z < entry.z)
                entry = candidate;
        }
    }
    if (p.x - s >= 0 && p.x - s < size.x) {
        ivec4 candidate = imageLoad(source_field, ivec2(p.x - s, p.y));
        candidate.y += s;
        if (candidate.y >= 0 && candidate.y < targetSize.x) {
            candidate.z = pmDistance(p, candidate.yx);
            if (candidate.z < entry.z)
                entry = candidate;
        }
    }

    for (int radius = (min(size.x, size.y) - 1) / 2; radius > 0; radius /= 8) {
        const uint n = uint(p.y * size.x + p.x + radius);
        const int row = clamp(entry.x + pmRand(2u * n) % (2 * radius + 1) - radius, 0, targetSize.y - 1);
        const int column = clamp(entry.y + pmRand(2u * n + 1u) % (2 * radius + 1) - radius, 0, targetSize.x - 1);
        const int d = pmDistance(p, ivec2(column, row));
        if (d < entry.z)
            entry.xyz = ivec3(row, column, d);
    }
    imageStore(target_field, p, entry);
}
