#version 450
// fTexCoord is the output position in image coordinates; the matrix takes it back through the correction to the
// input texture's coordinates.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    mat4 uTransformMatrix;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pt = uTransformMatrix * vec4(fTexCoord, 0.0, 1.0);
    // Only a weight next to zero, at the horizon of an extreme perspective, is kept from dividing by zero; adding a
    // constant to every weight would shift the picture against the CPU's.
    float w = abs(pt.w) < 1e-6 ? 1e-6 : pt.w;
    outPixel = texture(uInputImage, pt.xy / w);
}
