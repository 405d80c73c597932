#version 450
// A search pass of the luminance noise reduction: each pixel's luma is averaged with those of the pixels around it,
// in a block and along a line, whose wide and narrow means look like its own, less so where it is textured. The
// last pass, along columns, takes the chroma of the chain's image (input 1) back.
#include "Common/KXCoreImage/Filters/Raw/RawSites.glsl"

layout(binding = 1) uniform UBOFrag {
    RAW_SITE_UNIFORMS
    vec2 Direction;
    int LineReach;
    int Last;
    float BlockWide;
    float BlockNarrow;
    float LineWide;
    float LineNarrow;
    float Contrast;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(binding = 3) uniform sampler2D ChromaTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

const int kBlockReach = 3;
const float kCenterWeight = 0.1;

vec4 gCenter;
float gSum = 0.0;
float gTotal = 0.0;

void addNeighbor(vec2 offset, float wideTolerance, float narrowTolerance)
{
    vec4 n = texture(InputTexture, textureCoord + uPixelStep * offset);
    float share = max(1.0 - abs(n.g - gCenter.g) * wideTolerance, 0.0)
                + max(1.0 - abs(n.b - gCenter.b) * narrowTolerance, 0.0);
    gSum += n.r * share;
    gTotal += share;
}

void main()
{
    gCenter = texture(InputTexture, textureCoord);
    for (int y = -kBlockReach; y <= kBlockReach; ++y) {
        for (int x = -kBlockReach; x <= kBlockReach; ++x)
            addNeighbor(vec2(x, y), BlockWide, BlockNarrow);
    }
    for (int step = -LineReach; step <= LineReach; ++step)
        addNeighbor(Direction * float(step), LineWide, LineNarrow);

    float textured = gCenter.a;
    float mean = (gSum + gCenter.r * kCenterWeight) / (gTotal + kCenterWeight);
    float smoothed = mix(mean, gCenter.r, sqrt(textured));
    float y = clamp(smoothed + (gCenter.b - gCenter.g) * Contrast * textured, 0.0, 1.0);
    if (Last == 1)
    {
        vec2 pixel = floor(textureCoord * uTextureSize + uTextureOrigin);
        outPixel = vec4(y, texelFetch(ChromaTexture, ivec2(pixel - uTextureOrigin1), 0).gb, 1.0);
    }
    else
        outPixel = vec4(y, gCenter.gba);
}
