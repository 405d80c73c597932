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
    // Only a weight of (nearly) zero, at the horizon of an extreme perspective, is held off zero: a small term added to
    // every weight would shift the whole picture towards its origin, by a fifth of a pixel at the far side of a photo
    // 2000 pixels wide, where the CPU draws it in place.
    float w = abs(pt.w) < 0.0001 ? 0.0001 : pt.w;
    outPixel = texture(uInputImage, pt.xy / w);
}
