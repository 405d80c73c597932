#version 450
// Gives the fragment kernel each input's texel position of the drawn pixel.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec4 uBaseTexRect;
    vec4 uLayerTexRect;
    vec4 uMaskTexRect;
};
layout(location = 0) in vec2 vVertex;
layout(location = 0) out vec2 fBaseTexCoordRelative;
layout(location = 1) out vec2 fLayerTexCoordRelative;
layout(location = 2) out vec2 fMaskTexCoordRelative;

void main()
{
    fBaseTexCoordRelative = vVertex - uBaseTexRect.xy;
    fLayerTexCoordRelative = vVertex - uLayerTexRect.xy;
    fMaskTexCoordRelative = vVertex - uMaskTexRect.xy;
    gl_Position = mvpMatrix * vec4(vVertex, 0.0, 1.0);
}
