#version 450

// Fills an image with one colour: the layout of the Direct3D test's hand-made image kernel.
layout(local_size_x = 1, local_size_y = 1) in;
layout(binding = 0) uniform Uniforms
{
    vec4 color;
};
layout(binding = 1, rgba8) uniform writeonly image2D target;

void main()
{
    imageStore(target, ivec2(gl_GlobalInvocationID.xy), color);
}
