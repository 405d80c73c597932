#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    int uRadius;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 sum = vec4(0.0);
    for (int y = -uRadius; y <= uRadius; ++y) {
        for (int x = -uRadius; x <= uRadius; ++x)
            sum += texture(uInputImage, fTexCoord + vec2(x, y) * pixelStep(uInputImage));
    }
    outPixel = sum / float((2 * uRadius + 1) * (2 * uRadius + 1));
}
