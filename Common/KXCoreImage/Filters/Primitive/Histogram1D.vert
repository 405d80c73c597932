#version 450
// One point for each measured pixel, on the bin of its value.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec3 uChannelMask;
    vec2 uTexOrigin;
};
layout(binding = 1) uniform sampler2D uInputImage;
layout(location = 0) in vec2 vVertex;

void main()
{
    vec3 rgb = texelFetch(uInputImage, ivec2(floor(vVertex - uTexOrigin)), 0).rgb;
    float x = dot(uChannelMask, rgb) * 255.0 + 0.5;
    gl_Position = mvpMatrix * vec4(x, 0.5, 0.0, 1.0);
    gl_PointSize = 1.5;
}
