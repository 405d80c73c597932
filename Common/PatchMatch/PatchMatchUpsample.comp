#version 450
#include "Common/PatchMatch/PatchMatch.glsl"

PM_GROUP;

layout(binding = 0, rgba8ui) readonly uniform uimage2D source_image;
layout(binding = 1, r8ui) readonly uniform uimage2D source_mask;
layout(binding = 2, rgba8ui) writeonly uniform uimage2D target_image;
layout(binding = 3, r8ui) writeonly uniform uimage2D target_mask;

// Brings a level to another size by taking the nearest pixel; hole pixels stay holes, with colour 0.
void main()
{
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    const ivec2 targetSize = imageSize(target_image);
    if (!pmInside(p, targetSize))
        return;
    const ivec2 s = p * imageSize(source_image) / targetSize;
    if (imageLoad(source_mask, s).r != 0u) {
        imageStore(target_image, p, uvec4(0u));
        imageStore(target_mask, p, uvec4(1u));
    } else {
        imageStore(target_image, p, imageLoad(source_image, s));
        imageStore(target_mask, p, uvec4(0u));
    }
}
