#version 450

// Writes each invocation's index times a scale plus an offset: the layout of the Direct3D test's hand-made kernel.
layout(local_size_x = 1) in;
layout(binding = 0) uniform Uniforms
{
    int scale;
    int offset;
};
layout(binding = 1) buffer Values { int values[]; };

void main()
{
    const uint i = gl_GlobalInvocationID.x;
    values[i] = int(i) * scale + offset;
}
