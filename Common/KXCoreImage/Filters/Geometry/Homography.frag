#version 450
// Samples the input at H⁻¹ of each output position: the unit-square coordinate goes to the output position over the
// input's size, through the inverse homography in those coordinates, and on to the input texture's coordinates.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    mat4 uTransformMatrix;
    mat4 uV2IMatrix;
    mat4 uI2TMatrix;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 t = vec4(fTexCoord, 0.0, 1.0);
    t = uV2IMatrix * t;
    t = uTransformMatrix * t;
    t = uI2TMatrix * t;
    outPixel = texture(uInputImage, t.xy / t.w);
}
