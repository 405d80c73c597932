#version 450

// Draws one colour: the layout of the Direct3D test's hand-made pixel kernel.
layout(binding = 0) uniform Uniforms
{
    vec4 color;
};
layout(location = 0) out vec4 fragColor;

void main()
{
    fragColor = color;
}
