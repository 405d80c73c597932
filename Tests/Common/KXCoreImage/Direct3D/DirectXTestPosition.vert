#version 450

// Hands the position on: the layout of the Direct3D test's hand-made vertex kernel.
layout(location = 0) in vec4 position;

void main()
{
    gl_Position = position;
}
