#version 450
// Places the corners of each dab of a stroke, at 100 % in the vertex data, at the render scale. The dab's radii leave in
// texture units of its square, in which the outer circle touches the square's sides.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    float uScaleFactor;
};
layout(location = 0) in vec2 vVertexAttrib;
layout(location = 1) in vec2 vTexCoordAttrib;
layout(location = 2) in vec2 vCenterPtAttrib;
layout(location = 3) in float vInnerRadiusAttrib;
layout(location = 4) in float vOuterRadiusAttrib;
layout(location = 5) in vec4 vInnerColorAttrib;
layout(location = 6) in vec4 vOuterColorAttrib;

layout(location = 0) out vec2 vTexCoords;
layout(location = 1) out vec2 vCenterInPixels;
layout(location = 2) out float vInnerRadius;
layout(location = 3) out float vOuterRadius;
layout(location = 4) out vec4 vInnerColor;
layout(location = 5) out vec4 vOuterColor;

void main()
{
    gl_Position = mvpMatrix * vec4(vVertexAttrib * uScaleFactor, 0.0, 1.0);
    vTexCoords = vTexCoordAttrib;
    vCenterInPixels = vCenterPtAttrib * uScaleFactor;
    vInnerRadius = 0.5 * vInnerRadiusAttrib / vOuterRadiusAttrib;
    vOuterRadius = 0.5;
    vInnerColor = vInnerColorAttrib;
    vOuterColor = vOuterColorAttrib;
}
