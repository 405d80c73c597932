#version 450
// The vignette's blend of each pixel, from the shape that the vertex stage worked out.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsVignette.glsl"

UNIFORMS {
    int uVigBlendMode;
    float uHighlights;
};
INPUT(0) sampler2D uInputImage;
layout(location = 1) in vec2 fVigCoord;
layout(location = 2) in vec4 fVigColor;
layout(location = 3) in float fVigFeather;
layout(location = 4) in vec2 fVigSizeInv;
layout(location = 5) in vec2 fVigInnerSize;

void main()
{
    outPixel = vignettePixel(texture(uInputImage, fTexCoord), fVigCoord, fVigColor, fVigFeather, fVigSizeInv,
                             fVigInnerSize, uVigBlendMode, uHighlights);
}
