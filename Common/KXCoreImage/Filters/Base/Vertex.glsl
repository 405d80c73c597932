// What the vertex kernels of filters share. The texture coordinates of input i arrive at location i + 1.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
};

// A corner of the drawn rectangle, in image coordinates.
layout(location = 0) in vec2 vVertex;

vec4 projectedVertex()
{
    return mvpMatrix * vec4(vVertex, 0.0, 1.0);
}
