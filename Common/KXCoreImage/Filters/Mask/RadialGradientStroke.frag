#version 450
// One round dab: the inner colour within the inner radius, falling off by the quintic smooth step to the outer colour at
// the outer radius, times the flow.

layout(binding = 1) uniform UBOFrag {
    float uFlow;
};
layout(location = 0) in vec2 vTexCoords;
layout(location = 1) in vec2 vCenterInPixels;
layout(location = 2) in float vInnerRadius;
layout(location = 3) in float vOuterRadius;
layout(location = 4) in vec4 vInnerColor;
layout(location = 5) in vec4 vOuterColor;
layout(location = 0) out vec4 outPixel;

float brushProfile(float t)
{
    return ((6.0 * t - 15.0) * t + 10.0) * t * t * t;
}

void main()
{
    float d = distance(vTexCoords, vec2(0.5));
    vec4 color = vOuterColor;
    if (d <= vInnerRadius) {
        color = vInnerColor;
    } else if (d < vOuterRadius) {
        float t = clamp((d - vInnerRadius) / (vOuterRadius - vInnerRadius), 0.0, 1.0);
        color = mix(vInnerColor, vOuterColor, brushProfile(t));
    }
    outPixel = color * uFlow;
}
