#version 450
// Places the corners of each dab of a liquify stroke, at 100 % in the vertex data, at the render scale, and passes on
// the dab's radius at 100 %, its strength and its direction of travel.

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
layout(location = 7) in vec2 vDirectionAttrib;

layout(location = 0) out vec2 vTexCoords;
layout(location = 1) out float vRadius;
layout(location = 2) out vec4 vInnerColor;
layout(location = 3) out vec2 vDirection;

void main()
{
    gl_Position = mvpMatrix * vec4(vVertexAttrib * uScaleFactor, 0.0, 1.0);
    vTexCoords = vTexCoordAttrib;
    vRadius = vOuterRadiusAttrib;
    vInnerColor = vInnerColorAttrib;
    vDirection = vDirectionAttrib;
}
