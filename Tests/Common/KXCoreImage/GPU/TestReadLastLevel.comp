#version 450

layout(local_size_x = 1) in;

layout(binding = 0) uniform sampler2D source;
layout(binding = 1, rgba32f) writeonly uniform image2D target;

void main()
{
    imageStore(target, ivec2(0), texelFetch(source, ivec2(0), textureQueryLevels(source) - 1));
}
