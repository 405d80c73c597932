#version 450
// Each bin is a point on the one pixel of the target.

layout(location = 0) in vec2 vVertex;
layout(location = 0) out vec2 fTexCoord;

void main()
{
    fTexCoord = vVertex;
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
    gl_PointSize = 1.5;
}
