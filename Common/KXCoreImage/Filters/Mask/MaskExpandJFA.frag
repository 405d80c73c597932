#version 450
// One jump-flooding pass: the nearest seed among this pixel's and those of the eight pixels a jump away.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec4 uDistTexExtent;
    int uJumpDistance;
};
INPUT(0) sampler2D uDistImage;

void main()
{
    vec2 n = floor(uDistTexExtent.xy + fTexCoord * uDistTexExtent.zw + 0.5);
    vec4 best = vec4(0.0);
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) {
            vec2 offset = float(uJumpDistance) * vec2(i, j);
            vec4 s = texture(uDistImage, ((n + offset) - uDistTexExtent.xy - 0.5) / uDistTexExtent.zw);
            if (s.a < 1.0)
                continue;
            float dist = distance(n, s.xy);
            if (dist < best.z || best.a < 1.0)
                best = vec4(s.xy, dist, 1.0);
        }
    }
    outPixel = best;
}
