#version 450

layout(binding = 1) uniform FragmentUniforms { float addend; float level; };
layout(binding = 2) uniform sampler2D source;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 color;

void main()
{
    color = textureLod(source, uv, level) + addend;
}
