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
    // The small term keeps a weight of zero, at the horizon of an extreme perspective, from dividing by zero.
    outPixel = texture(uInputImage, pt.xy / (pt.w + 0.0001));
}
