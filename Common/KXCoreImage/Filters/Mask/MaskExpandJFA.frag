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
    // The pixel is found by flooring its centre, which interpolation gives only to within rounding: rounding the centre
    // instead would land on either side of a whole number and read the row or column before. Distances are measured
    // from the centre, where the pixel's own seed lies, so that no neighbour's seed ties with its own.
    vec2 n = floor(uDistTexExtent.xy + fTexCoord * uDistTexExtent.zw);
    vec2 centre = n + 0.5;
    vec4 best = vec4(0.0);
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) {
            vec2 offset = float(uJumpDistance) * vec2(i, j);
            vec4 s = texture(uDistImage, (centre + offset - uDistTexExtent.xy) / uDistTexExtent.zw);
            if (s.a < 1.0)
                continue;
            float dist = distance(centre, s.xy);
            if (dist < best.z || best.a < 1.0)
                best = vec4(s.xy, dist, 1.0);
        }
    }
    outPixel = best;
}
