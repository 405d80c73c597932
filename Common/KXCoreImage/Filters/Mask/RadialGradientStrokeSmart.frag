#version 450
// One dab of an edge-aware stroke: the dab's coverage times exp(-max(0, (d - threshold) * transition)), d the distance
// between the pixel's colour and the anchor's through the chroma table.

layout(binding = 1) uniform UBOFrag {
    float uSmartBrushThreshold;
    float uSmartBrushTransition;
    bool uHasBrushImage;
    float uFlow;
};
layout(binding = 2) uniform sampler2D uChromaImage;
layout(binding = 3) uniform sampler2D uChromaLut;
layout(binding = 4) uniform sampler2D uBrushImage;
layout(location = 0) in vec2 vTexCoords;
layout(location = 1) in float vInnerRadius;
layout(location = 2) in float vOuterRadius;
layout(location = 3) in vec4 vInnerColor;
layout(location = 4) in vec4 vOuterColor;
layout(location = 5) in vec2 vChromaCoord;
layout(location = 6) in vec2 vAnchorCoord;
layout(location = 0) out vec4 outPixel;

vec3 throughLut(vec3 c)
{
    return vec3(texture(uChromaLut, vec2(c.r, 0.0)).r, texture(uChromaLut, vec2(c.g, 0.0)).r,
                texture(uChromaLut, vec2(c.b, 0.0)).r);
}

float brushProfile(float t)
{
    return ((6.0 * t - 15.0) * t + 10.0) * t * t * t;
}

void main()
{
    float dist = distance(vTexCoords, vec2(0.5));
    vec3 a = throughLut(texture(uChromaImage, vAnchorCoord).rgb);
    vec3 p = throughLut(texture(uChromaImage, vChromaCoord).rgb);
    float k = exp(-max(0.0, (length(a - p) - uSmartBrushThreshold) * uSmartBrushTransition));
    float m;
    if (uHasBrushImage)
        m = k * texture(uBrushImage, vTexCoords).r;
    else if (vInnerRadius < vOuterRadius)
        m = k * brushProfile(clamp((vOuterRadius - dist) / (vOuterRadius - vInnerRadius), 0.0, 1.0));
    else
        m = k * (dist <= vInnerRadius ? 1.0 : 0.0);
    outPixel = mix(vOuterColor, vInnerColor, m) * uFlow;
}
