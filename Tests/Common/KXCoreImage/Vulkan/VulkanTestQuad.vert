#version 450

layout(binding = 0) uniform VertexUniforms { vec2 shift; };
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 coordinate;
layout(location = 0) out vec2 uv;

void main()
{
    uv = coordinate;
    gl_Position = vec4(position + shift, 0, 1);
}
