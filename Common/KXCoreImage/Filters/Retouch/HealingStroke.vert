#version 450
// Places a vertex of the stroke's mesh at the destination and, in heal mode, sums its membrane: the weighted
// differences between destination and source along the border points that the atlas row lists.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec4 uROI;
    vec4 uDOD;
    vec4 uStrokeROI;
    vec2 uSourceOffset;
    vec2 uDestOffset;
    int uHealMode;
};
layout(binding = 2) uniform sampler2D uBaseImage;
layout(binding = 4) uniform sampler2D uBorderInfoAtlas;

layout(location = 0) in vec2 vVertex;
layout(location = 1) in float vBorderAtlasIndex;

layout(location = 0) out vec2 vTexCoordWorld;
layout(location = 1) out vec2 vTexCoordRelative;
layout(location = 2) out vec2 vStrokeCoordRelative;
layout(location = 3) out vec4 vMembrane;

void main()
{
    gl_Position = mvpMatrix * vec4(vVertex, 0.0, 1.0);
    vTexCoordWorld = vVertex;
    vTexCoordRelative = vVertex - uROI.xy;
    vStrokeCoordRelative = vVertex - uStrokeROI.xy;
    vMembrane = vec4(0.0);
    if (uHealMode != 0)
        return;
    int row = int(vBorderAtlasIndex);
    int count = min(int(texelFetch(uBorderInfoAtlas, ivec2(0, row), 0).r), 100);
    for (int i = 1; i <= count; ++i) {
        vec4 entry = texelFetch(uBorderInfoAtlas, ivec2(i, row), 0);
        vec2 p = entry.xy + uStrokeROI.xy - uROI.xy;
        vec4 source = texelFetch(uBaseImage, ivec2(p + uSourceOffset), 0);
        vec4 destination = texelFetch(uBaseImage, ivec2(p + uDestOffset), 0);
        vec2 q = entry.xy + uStrokeROI.xy + uDestOffset - uDOD.xy;
        if (abs(q.x) < 3.0 || abs(q.x - uDOD.z) < 3.0 || abs(q.y) < 3.0 || abs(q.y - uDOD.w) < 3.0)
            destination = source;
        vMembrane += entry.z * (destination - source);
    }
}
