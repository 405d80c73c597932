#version 450
// Places each point of the set through its transform, as a point of the set's size. fTexCoord is the point itself.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    float uPointSize;
    mat4 uPointMat;
};
layout(location = 0) in vec2 vVertex;
layout(location = 0) out vec2 vPixelCoord;

void main()
{
    gl_Position = mvpMatrix * uPointMat * vec4(vVertex, 0.0, 1.0);
    gl_PointSize = uPointSize;
    vPixelCoord = vVertex;
}
