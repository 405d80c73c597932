#version 450

// Lays the slices of a three-dimensional table one below the other.

layout(local_size_x = 1) in;

layout(binding = 0) uniform sampler3D table;
layout(binding = 1, rgba32f) writeonly uniform image2D slices;

void main()
{
    ivec3 position = ivec3(gl_GlobalInvocationID);
    int row = position.z * textureSize(table, 0).y + position.y;
    imageStore(slices, ivec2(position.x, row), texelFetch(table, position, 0));
}
