// Samples the input at M⁻¹ of each output position. The unit-square coordinate goes to the output position over the
// input's size, through the inverse transform in those coordinates, and on to the input texture's coordinates.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    mat4 uTransformMatrix;
    mat4 uV2IMatrix;
    mat4 uI2TMatrix;
    bool hasCustomBorderColor;
    vec4 customBorderColor;
};
INPUT(0) sampler2D uInputImage;

vec4 transformedSample()
{
    vec4 q = uI2TMatrix * uTransformMatrix * uV2IMatrix * vec4(fTexCoord, 0.0, 1.0);
    vec2 coordinate = q.xy / q.w;
    if (hasCustomBorderColor && (coordinate.x > 1.0 || coordinate.x < 0.0 || coordinate.y > 1.0 || coordinate.y < 0.0))
        return customBorderColor;
    return texture(uInputImage, coordinate);
}
