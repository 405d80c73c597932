#version 450
// One dab of a custom brush: the brush image's red channel, scaled into the dab's square, mixes the outer colour with the
// inner one; times the flow.

layout(binding = 1) uniform UBOFrag {
    float uFlow;
};
layout(binding = 2) uniform sampler2D uBrushImage;
layout(location = 0) in vec2 vTexCoords;
layout(location = 1) in vec2 vCenterInPixels;
layout(location = 2) in float vInnerRadius;
layout(location = 3) in float vOuterRadius;
layout(location = 4) in vec4 vInnerColor;
layout(location = 5) in vec4 vOuterColor;
layout(location = 0) out vec4 outPixel;

void main()
{
    outPixel = mix(vOuterColor, vInnerColor, texture(uBrushImage, vTexCoords).r) * uFlow;
}
