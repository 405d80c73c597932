#version 450
// The lens blur's gather pass: the power mean of the neighbours inside the aperture that the pixel's own mask value
// selects, each neighbour weighted by its own mask value. Its CPU twin is KXEffectsLensBlurApply.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec2 uPixStep;
    vec2 uTableCenter;
    vec2 uTableStep;
    float uRadius;
    float uGamma;
    float uInvGamma;
    float uHasMask;
};
INPUT(0) sampler2D uInputImage;
INPUT(1) sampler3D uTable;
INPUT(2) sampler2D uMaskImage;

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    float m = clamp(mix(1.0, texture(uMaskImage, fTexCoord).r, uHasMask), 0.0, 1.0);
    int r = int(ceil(uRadius * m));
    vec3 sum = vec3(0.0);
    float total = 0.0;
    for (int y = -r; y <= r; ++y) {
        for (int x = -r; x <= r; ++x) {
            vec2 offset = vec2(float(x), float(y));
            float k = texture(uTable, vec3(uTableCenter + uTableStep * offset, m)).r;
            if (uHasMask > 0.5)
                k *= texture(uMaskImage, fTexCoord + uPixStep * offset).r;
            vec3 c = pow(max(texture(uInputImage, fTexCoord + uPixStep * offset).rgb, vec3(0.0)), vec3(uGamma));
            sum += c * k;
            total += k;
        }
    }
    float z = total <= 0.0 ? 1.0 : 0.0;
    vec3 rgb = mix(min(pow(sum / (total + z), vec3(uInvGamma)), vec3(1.0)), p.rgb, z);
    outPixel = vec4(rgb, p.a);
}
