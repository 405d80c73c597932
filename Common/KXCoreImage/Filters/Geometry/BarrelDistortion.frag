#version 450
// Each output position at radius r about the centre, in coordinates where the extent's edges lie at ±1, shows the
// input at radius r^a.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    float uAmount;
    mat4 uMatV2I;
    mat4 uMatI2T;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec2 c = (uMatV2I * vec4(fTexCoord, 0.0, 1.0)).xy;
    vec2 d = 2.0 * c - vec2(1.0);
    float theta = atan(d.y, d.x);
    float rho = pow(length(d), uAmount);
    vec2 moved = (vec2(rho * cos(theta), rho * sin(theta)) + vec2(1.0)) * 0.5;
    outPixel = texture(uInputImage, (uMatI2T * vec4(moved, 0.0, 1.0)).xy);
}
