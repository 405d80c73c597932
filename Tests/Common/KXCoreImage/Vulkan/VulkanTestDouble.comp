#version 450

// Doubles an image and counts its pixels.
layout(local_size_x = 1) in;
layout(binding = 0) uniform Uniforms { int step; };
layout(binding = 1) uniform sampler2D source;
layout(binding = 2) buffer Counter { int count; };
layout(binding = 3, rgba32f) uniform writeonly image2D target;

void main()
{
    const ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    imageStore(target, pixel, 2 * texelFetch(source, pixel, 0));
    atomicAdd(count, step);
}
