#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

// fPosition is in image coordinates; uOrigin is where the squares start.
UNIFORMS {
    vec3 uCheckerColor1;
    float uCheckerSize;
    vec3 uCheckerColor2;
    vec2 uOrigin;
};
INPUT(0) sampler2D uAboveImage;
layout(location = 1) in vec2 fPosition;

void main()
{
    vec4 above = texelFetch(uAboveImage, ivec2(fTexCoord * vec2(textureSize(uAboveImage, 0))), 0);
    vec2 p = fPosition - uOrigin;
    bool xEven = mod(floor(p.x / uCheckerSize), 2.0) == 0.0;
    bool yEven = mod(floor(p.y / uCheckerSize), 2.0) == 0.0;
    vec4 checker = vec4(xEven == yEven ? uCheckerColor2 : uCheckerColor1, 1.0);
    outPixel = checker * (1.0 - above.a) + vec4(above.rgb * above.a, above.a) * above.a;
}
