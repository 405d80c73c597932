#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

// uPixelStep is the scale factor over the texture's size, so the neighbours lie one pixel of the filter's scale apart
// in whatever part of the input the tile's texture holds.
UNIFORMS {
    vec2 uPixelStep;
};
INPUT(0) sampler2D uInputImage;

const float kX[25] = float[](-1.0, -2.0, 0.0, 2.0, 1.0, -4.0, -8.0, 0.0, 8.0, 4.0, -6.0, -12.0, 0.0, 12.0, 6.0,
                             -4.0, -8.0, 0.0, 8.0, 4.0, -1.0, -2.0, 0.0, 2.0, 1.0);
const float kY[25] = float[](1.0, 4.0, 6.0, 4.0, 1.0, 2.0, 8.0, 12.0, 8.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                             -2.0, -8.0, -12.0, -8.0, -2.0, -1.0, -4.0, -6.0, -4.0, -1.0);

void main()
{
    outPixel = texture(uInputImage, fTexCoord);
    vec3 gx = vec3(0.0);
    vec3 gy = vec3(0.0);
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            vec3 c = texture(uInputImage, fTexCoord + vec2(dx, dy) * uPixelStep).rgb;
            int i = (dy + 2) * 5 + dx + 2;
            gx += c * kX[i];
            gy += c * kY[i];
        }
    }
    outPixel.rgb = sqrt(gx * gx + gy * gy);
}
