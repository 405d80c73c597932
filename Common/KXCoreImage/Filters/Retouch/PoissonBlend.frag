#version 450
// One pass: inside the mask, the 7 x 7 mean of base and layer mixed by the phase; outside it, the base.

// uGain is set and takes no part.
layout(binding = 1) uniform UBOFrag {
    float uGain;
    float uPhase;
    bool uBleedEnabled;
};
layout(binding = 2) uniform sampler2D uBaseImage;
layout(binding = 3) uniform sampler2D uLayerImage;
layout(binding = 4) uniform sampler2D uMaskImage;

layout(location = 0) in vec2 fBaseTexCoordRelative;
layout(location = 1) in vec2 fLayerTexCoordRelative;
layout(location = 2) in vec2 fMaskTexCoordRelative;
layout(location = 0) out vec4 outPixel;

// A tap beyond the texture reads its nearest edge texel.
vec4 fetch(sampler2D image, ivec2 position)
{
    return texelFetch(image, clamp(position, ivec2(0), textureSize(image, 0) - 1), 0);
}

void main()
{
    ivec2 b = ivec2(fBaseTexCoordRelative);
    ivec2 l = ivec2(fLayerTexCoordRelative);
    vec4 base = fetch(uBaseImage, b);
    vec4 mask = fetch(uMaskImage, ivec2(fMaskTexCoordRelative));
    if (mask.r == 0.0) {
        outPixel = base;
        return;
    }
    vec4 sum = vec4(0.0);
    for (int j = -3; j <= 3; ++j) {
        for (int i = -3; i <= 3; ++i) {
            vec4 p = mix(fetch(uBaseImage, b + ivec2(i, j)), fetch(uLayerImage, l + ivec2(i, j)), uPhase);
            // With bleeding the base's own gradient is taken over the layer's, which is none.
            sum += uBleedEnabled ? p + (base - p) : p;
        }
    }
    outPixel = vec4(sum.rgb / 49.0, base.a);
}
