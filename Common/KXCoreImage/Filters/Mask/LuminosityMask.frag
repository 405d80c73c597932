#version 450
// The luma of the input as grey (Rec. 601 weights), keeping alpha; or its alpha as an opaque grey.
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    bool uUseTransparency;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 pixel = texture(uInputImage, fTexCoord);
    if (uUseTransparency) {
        outPixel = vec4(pixel.aaa, 1.0);
        return;
    }
    float luma = dot(vec3(0.299, 0.587, 0.114), pixel.rgb);
    outPixel = vec4(vec3(luma), pixel.a);
}
