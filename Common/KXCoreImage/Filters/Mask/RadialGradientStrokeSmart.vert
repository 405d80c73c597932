#version 450
// Places the corners of each dab of an edge-aware stroke, already at the render scale, and gives the fragment kernel
// the places of the pixel and of the dab's anchor in the chroma image.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
};
layout(location = 0) in vec2 vVertexAttrib;
layout(location = 1) in float vInnerRadiusAttrib;
layout(location = 2) in float vOuterRadiusAttrib;
layout(location = 3) in vec4 vInnerColorAttrib;
layout(location = 4) in vec4 vOuterColorAttrib;
layout(location = 5) in vec2 vTexCoordAttrib;
layout(location = 6) in vec2 vChromaCoordAttrib;
layout(location = 7) in vec2 vAnchorCoordAttrib;
layout(location = 8) in vec2 vCenterAttrib;

layout(location = 0) out vec2 vTexCoords;
layout(location = 1) out float vInnerRadius;
layout(location = 2) out float vOuterRadius;
layout(location = 3) out vec4 vInnerColor;
layout(location = 4) out vec4 vOuterColor;
layout(location = 5) out vec2 vChromaCoord;
layout(location = 6) out vec2 vAnchorCoord;
layout(location = 7) out vec2 vCenter;

void main()
{
    gl_Position = mvpMatrix * vec4(vVertexAttrib, 0.0, 1.0);
    vTexCoords = vTexCoordAttrib;
    vInnerRadius = 0.5 * vInnerRadiusAttrib / vOuterRadiusAttrib;
    vOuterRadius = 0.5;
    vInnerColor = vInnerColorAttrib;
    vOuterColor = vOuterColorAttrib;
    vChromaCoord = vChromaCoordAttrib;
    vAnchorCoord = vAnchorCoordAttrib;
    vCenter = vCenterAttrib;
}
