#version 450
// The maximum (mode 0) or the minimum of the first channel over a disc. Texels beyond the input's texture repeat its
// edge; the texture holds the input up to the radius beyond the drawn pixels, so only the image's own edge repeats.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    int uMode;
    int uRadius;
    vec4 uTexRect;
};
INPUT(0) sampler2D uInputImage;
layout(location = 1) in vec2 fPosition;

void main()
{
    ivec2 last = textureSize(uInputImage, 0) - 1;
    ivec2 centre = ivec2(floor(fPosition - uTexRect.xy));
    int r = uRadius;
    float highest = 0.0;
    float lowest = 1000.0;
    for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
            if (dx * dx + dy * dy > r * r)
                continue;
            float s = texelFetch(uInputImage, clamp(centre + ivec2(dx, dy), ivec2(0), last), 0).r;
            highest = max(highest, s);
            lowest = min(lowest, s);
        }
    }
    float v = uMode == 0 ? highest : lowest;
    outPixel = vec4(v, v, v, 1.0);
}
