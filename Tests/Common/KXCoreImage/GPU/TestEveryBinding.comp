#version 450

// Declares a resource of every kind, out of order. It is only reflected.

layout(local_size_x = 1) in;

layout(std430, binding = 6) readonly buffer Weights { float weights[]; };
layout(std430, binding = 1) buffer Totals { float totals[]; };
layout(binding = 5) uniform sampler2D second;
layout(binding = 2) uniform sampler2D first;
layout(binding = 4, r32f) readonly uniform image2D before;
layout(binding = 3, r32f) writeonly uniform image2D after;

void main()
{
    totals[0] += weights[0];
    imageStore(after, ivec2(0), imageLoad(before, ivec2(0)) + texelFetch(first, ivec2(0), 0) + texelFetch(second, ivec2(0), 0));
}
