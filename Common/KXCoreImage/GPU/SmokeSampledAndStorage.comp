#version 450

layout(local_size_x = 1) in;

layout(std140, binding = 0) uniform ComputeParams {
    int addValue;
} params;

layout(binding = 1) uniform usampler2D inputImage;
layout(binding = 2, rgba8ui) writeonly uniform uimage2D outputImage;

void main()
{
    ivec2 position = ivec2(gl_GlobalInvocationID.xy);
    imageStore(outputImage, position, texelFetch(inputImage, position, 0) + uint(params.addValue) * uvec4(1, 2, 3, 0));
}
