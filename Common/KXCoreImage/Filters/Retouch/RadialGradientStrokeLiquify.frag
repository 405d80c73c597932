#version 450
// One dab of a liquify stroke: the bloat or pucker field r^(w b) toward or away from the centre and the push field
// against the direction of travel, in pixels at 100 %, and the dab's coverage; the blend sums the dabs.

layout(binding = 1) uniform UBOFrag {
    float uBloat;
    float uPush;
};
layout(location = 0) in vec2 vTexCoords;
layout(location = 1) in float vRadius;
layout(location = 2) in vec4 vInnerColor;
layout(location = 3) in vec2 vDirection;
layout(location = 0) out vec4 outPixel;

void main()
{
    vec2 x = vTexCoords - vec2(0.5);
    float l = 2.0 * length(x);
    float r = min(1.0, l);
    // At the very centre the field is 0; pow(0, e) is left undefined there.
    float s = r > 0.0 ? pow(r, vInnerColor.x * uBloat) : 1.0;
    vec2 y = (vDirection * ((r - 1.0) * uPush) + (x * s - x)) * vRadius;
    outPixel = vec4(y.x, y.y, l <= 1.0 ? 1.0 : 0.0, 0.0);
}
