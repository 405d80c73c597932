#version 450
// The vignette's shape, the same for every pixel, and each vertex's offset from its centre in the fit rectangle's frame.
#include "Platform/Effects/KXEffectsVignette.glsl"

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec2 uImageSize;
    vec2 uImageOrigin;
    mat2 uRotation;
    vec2 uRotationOffset;
    float uVigBrightness;
    float uVigMidpoint;
    float uVigFeather;
    float uVigRoundness;
    vec2 uVigCenter;
};
layout(location = 0) in vec2 vVertex;
layout(location = 1) in vec2 vTexCoords;
layout(location = 0) out vec2 fTexCoord;
layout(location = 1) out vec2 fVigCoord;
layout(location = 2) out vec4 fVigColor;
layout(location = 3) out float fVigFeather;
layout(location = 4) out vec2 fVigSizeInv;
layout(location = 5) out vec2 fVigInnerSize;

void main()
{
    fTexCoord = vTexCoords;
    gl_Position = mvpMatrix * vec4(vVertex, 0.0, 1.0);
    vec2 imageCoord = uRotation * vVertex + uRotationOffset;
    fVigCoord = imageCoord - uVigCenter * uImageSize - uImageOrigin;
    vignetteShape(uImageSize, uVigMidpoint, uVigFeather, uVigRoundness, fVigSizeInv, fVigInnerSize, fVigFeather);
    float c = step(0.0, uVigBrightness);
    fVigColor = vec4(c, c, c, abs(uVigBrightness));
}
