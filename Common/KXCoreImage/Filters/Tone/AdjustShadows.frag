#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    float uTonalWidth;
    vec3 uContrast;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    float u = max(max(pixel.r, pixel.g), pixel.b);
    float f = (uContrast.x * u + uContrast.y) * u + uContrast.z;
    outPixel = vec4(pixel.rgb * mix(1.0, f, u < uTonalWidth ? 1.0 : 0.0), pixel.a);
}
