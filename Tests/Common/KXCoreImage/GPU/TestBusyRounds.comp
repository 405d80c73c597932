#version 450

// Keeps the GPU busy for a number of rounds per pixel, and writes what it worked out.

layout(local_size_x = 8, local_size_y = 8) in;

layout(std140, binding = 0) uniform Work {
    int rounds;
} u;

layout(binding = 1, r32f) writeonly uniform image2D target;

void main()
{
    float value = float(gl_GlobalInvocationID.x) / 7.0;
    for (int round = 0; round < u.rounds; ++round)
        value = fract(value * 1.618 + 0.1);
    imageStore(target, ivec2(gl_GlobalInvocationID.xy), vec4(value));
}
