#version 450

layout(local_size_x = 1) in;

layout(binding = 0, rgba8ui) writeonly uniform uimage2D outputImage;

void main()
{
    uvec2 position = gl_GlobalInvocationID.xy;
    imageStore(outputImage, ivec2(position), uvec4(position.x + 1, position.y + 2, position.x + position.y + 3, 255));
}
