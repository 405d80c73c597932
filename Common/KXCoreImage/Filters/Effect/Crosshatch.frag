#version 450
// Hatch lines on white where the colour's length falls below each family's threshold. The lines are placed by the
// pixel's position in the whole input, not in this tile's texture.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Platform/Effects/KXEffectsCrosshatch.glsl"

UNIFORMS {
    float uAmount1;
    float uAmount2;
    float uAmount3;
    float uAmount4;
    float uAmount5;
    float uUseCustomColors;
    vec4 uLayout;
};
INPUT(0) sampler2D uInputImage;
layout(location = 1) in vec2 fPosition;

void main()
{
    vec2 uv = (fPosition - uLayout.xy) / uLayout.zw;
    vec4 p = texture(uInputImage, fTexCoord);
    outPixel = crosshatch(p, length(p.rgb), uv, vec4(uAmount1, uAmount2, uAmount3, uAmount4), uAmount5,
                          uUseCustomColors);
}
