#version 450
// Marks in green the pixels whose mean difference from their 5 x 5 window is large in any channel.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS
{
    vec4 uTexRect;
    float uThreshold;
    int uWindowRadius;
};
INPUT(0) sampler2D uInputImage;
TEXCOORD(1) fTexCoordRelative;

void main()
{
    vec4 o = texture(uInputImage, fTexCoord);
    // The pixel's place inside the texture; the window would leave the texture along its edges.
    vec2 q = fTexCoordRelative;
    if (q.x <= 2.0 || q.x >= uTexRect.z - 2.0 || q.y <= 2.0 || q.y >= uTexRect.w - 2.0) {
        outPixel = o;
        return;
    }
    int n = 2 * uWindowRadius + 1;
    vec3 sum = vec3(0.0);
    for (int row = 0; row < n; ++row) {
        for (int col = 0; col < n; ++col) {
            ivec2 at = ivec2(q.x + float(row - uWindowRadius), q.y + float(col - uWindowRadius));
            sum += abs(o.rgb - texelFetch(uInputImage, at, 0).rgb);
        }
    }
    sum /= float(n * n);
    float v = max(sum.r, max(sum.g, sum.b));
    // A mean that meets the threshold is marked.
    outPixel = v < uThreshold ? o : mix(o, vec4(0.0, 1.0, 0.0, 1.0), 0.9);
}
