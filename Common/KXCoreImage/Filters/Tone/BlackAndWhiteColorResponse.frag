#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    vec3 uRGB;
    vec3 uYCM;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    float luma = dot(vec3(0.299, 0.587, 0.114), pixel.rgb);
    // Above its grey floor a colour has at most one primary and one secondary part.
    vec3 c = pixel.rgb - min(pixel.r, min(pixel.g, pixel.b));
    vec3 secondary = vec3(min(c.r, c.g), min(c.g, c.b), min(c.b, c.r));
    vec3 primary = c - vec3(max(secondary.x, secondary.z), max(secondary.y, secondary.x), max(secondary.z, secondary.y));
    float gray = clamp(luma + dot(uRGB, primary) + dot(uYCM, secondary), 0.0, 1.0);
    outPixel = vec4(vec3(gray), pixel.a);
}
